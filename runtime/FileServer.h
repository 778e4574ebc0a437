// The development runtime's file-upload server: receives files from the development tool over TCP and writes them into its folder.
#pragma once
#include "runtime/Protos.pb.h"
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <rapidjson/document.h>
#include <set>
#include <string>
#include <thread>

namespace cc {
class Scheduler;
}

// Frames on the upload connection. A request is "RuntimeSend:", a 16-bit protocol
// number, a 16-bit header length H (both little-endian), H bytes of
// runtime::FileSendProtos and then the header's payload_size bytes of content.
// A result is "RuntimeSend:", two zero bytes, the protocol number 2, a 16-bit length L
// and L bytes of runtime::FileSendComplete.
namespace upload {

constexpr char kFrameTag[] = "RuntimeSend:";
constexpr std::size_t kFrameTagSize = 12;
constexpr uint16_t kResultProtocol = 2;

// The result frame for one file.
std::string resultFrame(const runtime::FileSendComplete& result);

// True when `name` may be written below the upload folder: not empty, relative, no
// zero byte, no ".." segment (with "/" or "\" as separators) and not naming a folder.
bool isSafeRelativeName(const std::string& name);

} // namespace upload

class FileServer {
public:
    // Results sent to the tool (runtime::FileSendComplete::outcome).
    enum Outcome { kSuccess = 0, kUncompressFailed = 2, kOpenFailed = 3, kWriteFailed = 4 };

    // Created on first use; creating it opens no socket and starts no thread.
    static FileServer* getInstance();
    // Stops the server, stops the file record's saving and deletes the instance.
    static void destroyInstance();

    // The engine's writable path followed by "debugruntime/", with "/" separators;
    // computed when the server is created.
    std::string writableDirectory() const { return _writableDirectory; }

    // Opens the upload port (0 picks a free one; see listeningPort) on the project's
    // bind address (ConfigJsonReader::bindAddress), or on 127.0.0.1 when none is
    // given, and starts the receive, write and response threads. False when the port
    // cannot be opened or the server already runs.
    bool startListening(int port);
    // The port the server listens on, or -1.
    int listeningPort() const { return _port; }

    // Sets the record of uploaded files' modification times from
    // "fileinfo_debug.json" in the folder, and from then on saves it every
    // kFileInfoSaveInterval seconds of `scheduler`'s time (the director's when null).
    // The scheduler is retained until destroyInstance.
    void loadFileInfo(cc::Scheduler* scheduler = nullptr);
    void removeFileInfo(const std::string& name);
    // Copies the record (file name -> modification time text) into the object `out`.
    void copyFileInfo(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator);
    void recordFileInfo(const std::string& name, uint64_t mtime);
    // Writes the record compactly; it replaces the file at once (written beside and renamed).
    void saveFileInfo();
    std::string fileInfoPath() const { return _writableDirectory + "fileinfo_debug.json"; }
    static constexpr float kFileInfoSaveInterval = 5.0f;

    // The name of the file being written, for display.
    std::string currentTransferText() const;

    // Ends the three threads and waits for them; queued packages and results are
    // dropped, half-received files are removed.
    void stopServer();

    // Creates every missing folder along `path`; false (after perror "mkdir error")
    // when one cannot be made.
    static bool makeDirectories(const std::string& path);

    // Limits, to set before startListening. A package whose content or decompressed
    // size exceeds the limit is refused before anything is allocated for it.
    void setPackageSizeLimit(uint64_t bytes) { _packageSizeLimit = bytes; }
    uint64_t packageSizeLimit() const { return _packageSizeLimit; }
    static constexpr uint64_t kDefaultPackageSizeLimit = 128ull << 20;
    // A result that cannot be sent within this time is dropped and its connection shut down.
    void setSendTimeoutMs(int ms) { _sendTimeoutMs = ms; }
    static constexpr int kDefaultSendTimeoutMs = 5000;

private:
    FileServer();
    ~FileServer();

    struct Connection;
    struct Package {
        runtime::FileSendProtos header;
        std::string content;
        std::shared_ptr<Connection> peer;
        // Set when the receive side refused the package: the result to send instead.
        int refusedOutcome = kSuccess;
        int refusedError = 0;
    };
    struct Result {
        runtime::FileSendComplete message;
        std::shared_ptr<Connection> peer;
    };
    // A file whose later packages are still to come: they go to a temporary file
    // beside the target, renamed over it once the last one is written.
    struct Upload {
        std::string temporaryPath;
        std::string finalPath;
        int fd = -1;
        int nextChunk = 2;
        uint64_t mtime = 0;
    };
    template <class T>
    class LockedQueue {
    public:
        void push(T item);
        // Waits for an item; false once `stop` is set.
        bool pop(T& item, const std::atomic<bool>& stop);
        void wake();
        void clear();

    private:
        std::mutex _mutex;
        std::condition_variable _ready;
        std::deque<T> _items;
    };

    void receiveLoop();
    void serveConnection(const std::shared_ptr<Connection>& peer);
    bool receiveAll(int fd, char* buffer, std::size_t length);
    bool discard(int fd, uint64_t length, std::string& buffer);
    void refuse(Package&& package, int outcome, int error, std::set<std::string>& failedFiles);
    void writeLoop();
    void writePackage(Package& package);
    bool openUpload(const std::string& name, Upload& upload, int& error);
    void abandonUpload(const std::string& name);
    void responseLoop();
    void queueResult(const std::string& name, int outcome, int error, const std::shared_ptr<Connection>& peer);
    bool sendAll(int fd, const std::string& bytes);

    std::string _writableDirectory;
    std::string _realDirectory; // the folder with every symlink resolved, once the server runs
    uint64_t _packageSizeLimit = kDefaultPackageSizeLimit;
    int _sendTimeoutMs = kDefaultSendTimeoutMs;

    int _listenFd = -1;
    int _wakeFd = -1; // an eventfd, readable once the server stops: ends every wait
    std::atomic<int> _port{-1};
    std::atomic<bool> _stopping{false};
    std::thread _receiveThread, _writeThread, _responseThread;

    LockedQueue<Package> _receiveQueue;
    LockedQueue<Result> _responseQueue;

    // Used by the write thread only.
    std::map<std::string, Upload> _uploads;
    std::set<std::string> _writeFailedFiles; // answered with a failure; their later packages are dropped
    uint64_t _temporaryCounter = 0;

    mutable std::mutex _transferMutex;
    std::string _transferText;

    std::mutex _fileInfoMutex;
    rapidjson::Document _fileInfo;
    cc::Scheduler* _saveScheduler = nullptr;
};
