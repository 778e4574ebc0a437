// The manifest-driven updater: a local manifest (bundled, or the one the last update stored in
// the storage folder) and a remote one, compared by version; the assets whose digest changed
// are downloaded (HTTP module's worker threads), written under a temporary name, verified,
// unpacked when compressed (on a worker thread) and renamed into place. Every step is reported
// as an EventAssetsManagerEx through the director's event dispatcher, on the main thread. The
// manifests are read by Manifest (engine/assets/Manifest.h).
#pragma once
#include "engine/scene/Event.h"
#include "engine/assets/AssetsStorage.h"
#include "engine/assets/Manifest.h"
#include "engine/network/HTTPRequest.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cc {
namespace extension {

class AssetsManagerEx;

class EventAssetsManagerEx : public EventCustom {
public:
    // The scripts' numbers of the event codes.
    enum EventCode {
        ERROR_NO_LOCAL_MANIFEST = 0,
        ERROR_DOWNLOAD_MANIFEST = 1,
        ERROR_PARSE_MANIFEST = 2,
        NEW_VERSION_FOUND = 3,
        ALREADY_UP_TO_DATE = 4,
        UPDATE_PROGRESSION = 5,
        ASSET_UPDATED = 6,
        ERROR_UPDATING = 7,
        UPDATE_FINISHED = 8,
        UPDATE_FAILED = 9,
        ERROR_DECOMPRESS = 10,
    };

    EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager, const EventCode& code,
                         float percent = 0, float percentByFile = 0, const std::string& assetId = "",
                         const std::string& message = "", int curleCode = 0, int curlmCode = 0);

    AssetsManagerEx* getAssetsManagerEx() const { return _manager; }
    EventCode getEventCode() const { return _code; }
    float getPercent() const { return _percent; }
    float getPercentByFile() const { return _percentByFile; }
    std::string getAssetId() const { return _assetId; }
    std::string getMessage() const { return _message; }
    int getCURLECode() const { return _curleCode; }
    int getCURLMCode() const { return _curlmCode; }

private:
    AssetsManagerEx* _manager;
    EventCode _code;
    float _percent, _percentByFile;
    std::string _assetId, _message;
    int _curleCode, _curlmCode;
};

class AssetsManagerEx : public Ref, private extra::HTTPRequestObserver {
public:
    enum class State {
        UNCHECKED = 0,
        DOWNLOADING_VERSION = 2,
        VERSION_LOADED = 3,
        DOWNLOADING_MANIFEST = 5,
        MANIFEST_LOADED = 6,
        NEED_UPDATE = 7,
        UPDATING = 8,
        UP_TO_DATE = 9,
        FAIL_TO_UPDATE = 10,
    };
    // (path of the downloaded file, its asset) -> keep it. Runs on the main thread.
    using VerifyCallback = std::function<bool(const std::string& path, ManifestAsset asset)>;
    // < 0, 0, > 0 as version a is older, the same, newer than b.
    using VersionCompare = std::function<int(const std::string& versionA, const std::string& versionB)>;

    // `manifestUrl`: the bundled local manifest (a file name the file utilities find);
    // `storagePath`: where updates go (relative: inside the writable folder); `downloadUrl`:
    // when not empty, the folder URL used in place of the manifest's package URL.
    AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath, const std::string& downloadUrl);
    ~AssetsManagerEx() override;
    static AssetsManagerEx* create(const std::string& manifestUrl, const std::string& storagePath,
                                   const std::string& downloadUrl = "");

    // Reads the remote version (and manifest) and reports NEW_VERSION_FOUND when it is above the
    // local one, else ALREADY_UP_TO_DATE (an older remote version is never installed).
    void checkUpdate();
    // Checks when needed, then downloads what changed; UPDATE_FINISHED or UPDATE_FAILED ends it.
    void update();
    // After UPDATE_FAILED: downloads the assets that failed again.
    void downloadFailedAssets();

    State getState() const { return _state; }
    const std::string& getStoragePath() const { return _storagePath; }
    // The storage file of an asset of the remote (else the local) manifest; "" for none.
    std::string getFileNameByAssetId(const std::string& assetId) const;
    void setDownloadUrl(const std::string& url) { _downloadUrl = url; }
    int getMaxConcurrentTask() const { return _maxConcurrentTask; }
    void setMaxConcurrentTask(int max) { _maxConcurrentTask = max < 1 ? 1 : max; }
    void setVerifyCallback(VerifyCallback callback) { _verify = std::move(callback); }
    // An empty function restores the number-by-number comparison.
    void setVersionCompareHandle(VersionCompare compare) { _compare = std::move(compare); }
    Manifest* getLocalManifest() const { return _local; }
    Manifest* getRemoteManifest() const { return _remote; }
    // The custom event name this manager's events carry (unique per manager).
    const std::string& getEventName() const { return _eventName; }
    // The number-by-number comparison ("1.10" is newer than "1.9").
    static int compareVersions(const std::string& a, const std::string& b);

private:
    struct Job { // work on the worker thread, then its end on the main thread
        std::function<void()> work;
        std::function<void()> done;
    };
    enum class Fetch { None, Version, Manifest };

    void onRequestCompleted(extra::HTTPRequest* request) override;
    void onRequestFailed(extra::HTTPRequest* request) override;
    void loadLocalManifest(const std::string& manifestUrl);
    void startCheck(bool thenUpdate);
    void fetchManifest();
    void startFetch(Fetch fetch, State state, const std::string& url);
    void manifestArrived(const std::string& text);
    void startUpdate(const std::vector<std::string>& ids);
    void startDownloads();
    void assetArrived(const std::string& id, extra::HTTPRequest* request);
    void assetWritten(const std::string& id, const std::string& temp, bool written);
    void assetDone(const std::string& id, bool ok, EventAssetsManagerEx::EventCode failure, const std::string& message,
                   int curleCode);
    void finishUpdateIfDone();
    void addSearchPaths(const Manifest* manifest);
    void queueJob(Job job);
    void poll();
    void dispatch(EventAssetsManagerEx::EventCode code, const std::string& assetId = "",
                  const std::string& message = "", int curleCode = 0);
    int compare(const std::string& a, const std::string& b) const;
    // True when `remoteVersion` is above the local manifest's; an older one is logged.
    bool isNewer(const std::string& remoteVersion) const;
    void setRemote(Manifest* manifest);
    void cancelRequests();

    std::string _storagePath;
    std::string _downloadUrl;
    std::string _eventName;
    State _state = State::UNCHECKED;
    Manifest* _local = nullptr;
    Manifest* _remote = nullptr;
    std::string _remoteVersion; // from the version file
    bool _updateAfterCheck = false;
    int _maxConcurrentTask = 8;
    VerifyCallback _verify;
    VersionCompare _compare;

    Fetch _fetch = Fetch::None;
    extra::HTTPRequest* _fetchRequest = nullptr;
    std::map<extra::HTTPRequest*, std::string> _downloads; // retained requests -> asset id
    std::deque<std::string> _pending;
    std::map<std::string, ManifestAsset> _updating; // the assets of this update, with their states
    std::set<std::string> _failed;
    size_t _total = 0, _finished = 0;
    double _totalSize = 0, _finishedSize = 0;
    std::deque<Job> _jobs;
    Job _running;
    WorkerTask _worker;
    std::atomic<bool> _cancel{false};
};

// Hears the events of one manager.
class EventListenerAssetsManagerEx : public EventListenerCustom {
public:
    EventListenerAssetsManagerEx() = default;
    static EventListenerAssetsManagerEx* create(AssetsManagerEx* manager,
                                                const std::function<void(EventAssetsManagerEx*)>& callback);
    // False for a null manager; an empty callback leaves the listener unable to register.
    bool init(const AssetsManagerEx* manager, const std::function<void(EventAssetsManagerEx*)>& callback);
    EventListenerAssetsManagerEx* clone() override;

private:
    bool initWithName(const std::string& eventName, const std::function<void(EventAssetsManagerEx*)>& callback);
    std::function<void(EventAssetsManagerEx*)> _onAssetsManagerEvent;
};

} // namespace extension
} // namespace cc
