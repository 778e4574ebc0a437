// The package downloader: a node that fetches a version file and, when the version differs
// from the installed one and is not older, a zip package that it unpacks into its storage folder. Transfers run
// on the HTTP module's worker threads and the unpacking on a worker of its own; every report
// reaches the delegate and the callbacks on the main thread, at a frame.
#pragma once
#include "engine/scene/Node.h"
#include "engine/assets/AssetsStorage.h"
#include "engine/network/HTTPRequest.h"

#include <functional>
#include <string>

namespace cc {
namespace extension {

class AssetsManagerDelegateProtocol {
public:
    virtual ~AssetsManagerDelegateProtocol() = default;
    virtual void onError(int errorCode) {}
    virtual void onProgress(int percent) {}
    virtual void onSuccess() {}
};

class AssetsManager : public Node, private extra::HTTPRequestObserver {
public:
    // The scripts' numbers of the error reports.
    enum ErrorCode { CREATE_FILE = 0, NETWORK = 1, NO_NEW_VERSION = 2, UNCOMPRESS = 3 };
    using ErrorCallback = std::function<void(int errorCode)>;
    using ProgressCallback = std::function<void(int percent)>;
    using SuccessCallback = std::function<void()>;

    // Null strings leave the setting empty. A relative storage path is taken inside the
    // writable folder.
    explicit AssetsManager(const char* packageUrl = nullptr, const char* versionFileUrl = nullptr,
                           const char* storagePath = nullptr);
    ~AssetsManager() override;
    // Autoreleased; the callbacks (each may be empty) hear what the delegate hears.
    static AssetsManager* create(const char* packageUrl, const char* versionFileUrl, const char* storagePath,
                                 ErrorCallback errorCallback, ProgressCallback progressCallback,
                                 SuccessCallback successCallback);

    // Starts fetching the version file; true when a check started. Its outcome: an error
    // NO_NEW_VERSION when the version is the installed one or older, NETWORK when the file could not
    // be had, and nothing when a new version exists (update() then installs it).
    virtual bool checkUpdate();
    // Fetches the version file, then the package, unpacks it and records the version;
    // progress while the package arrives, then success, or one error. Ignored while busy.
    virtual void update();

    void setStoragePath(const char* storagePath);
    const char* getStoragePath() const { return _storagePath.c_str(); }
    void setPackageUrl(const char* packageUrl) { _packageUrl = packageUrl ? packageUrl : ""; }
    const char* getPackageUrl() const { return _packageUrl.c_str(); }
    void setVersionFileUrl(const char* url) { _versionFileUrl = url ? url : ""; }
    const char* getVersionFileUrl() const { return _versionFileUrl.c_str(); }
    // Seconds to wait for a connection (0: libcurl's own limit).
    void setConnectionTimeout(unsigned int timeout) { _connectionTimeout = timeout; }
    unsigned int getConnectionTimeout() const { return _connectionTimeout; }
    // The installed version ("" before the first update), kept in the user defaults per storage path.
    std::string getVersion() const;
    void deleteVersion();

    // The delegate is held while set when it is a Ref (so a script cannot free it under the
    // manager); any other delegate is the caller's to keep alive.
    void setDelegate(AssetsManagerDelegateProtocol* delegate);
    AssetsManagerDelegateProtocol* getDelegate() const { return _delegate; }
    bool isBusy() const { return _step != Step::Idle; }

private:
    enum class Step { Idle, CheckingVersion, FetchingVersion, Downloading, Unpacking };

    void onRequestCompleted(extra::HTTPRequest* request) override;
    void onRequestFailed(extra::HTTPRequest* request) override;
    bool startRequest(const std::string& url);
    void dropRequest();
    void poll();
    void startUnpacking();
    void finishUnpacking();
    std::string versionKey() const;
    void reportError(int code);
    void reportProgress(int percent);
    void reportSuccess();

    std::string _packageUrl;
    std::string _versionFileUrl;
    std::string _storagePath;
    std::string _remoteVersion;
    unsigned int _connectionTimeout = 0;
    AssetsManagerDelegateProtocol* _delegate = nullptr;
    ErrorCallback _errorCallback;
    ProgressCallback _progressCallback;
    SuccessCallback _successCallback;

    Step _step = Step::Idle;
    extra::HTTPRequest* _request = nullptr; // retained while it runs
    int _lastPercent = -1;
    WorkerTask _worker;
    std::atomic<bool> _cancel{false};
    UnpackResult _unpackResult = UnpackResult::Done; // written by the worker before it ends
    std::string _unpackDetail;
};

} // namespace extension
} // namespace cc
