// The game's hourly file log: callers queue lines, one writer thread appends them to one file per local hour.
#pragma once
#include "platform/ProcessEnd.h"
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MYLog {
public:
    // Milliseconds since the epoch; tests hand in their own to cross hours without waiting.
    using Clock = std::function<int64_t()>;
    static int64_t systemClock();

    static constexpr size_t kBatchBytes = 4096;
    // Queued text (plus a per-entry overhead) beyond which new lines are dropped and counted.
    static constexpr size_t kDefaultQueueLimit = 32u * 1024 * 1024;
    static constexpr size_t kEntryOverhead = 64;

    // Queued lines are records in a chain of fixed-size blocks. Callers copy a
    // line into the last block under their own short lock and publish it with
    // one atomic store; the writer reads the chain from its head without ever
    // taking the callers' lock, and hands emptied blocks back through a
    // lock-free ring. A caller allocates nothing but a block when none is
    // spare, or one for a line longer than a block.
    static constexpr size_t kBlockBytes = 64 * 1024;
    static constexpr size_t kSpareRing = 64;
    // Emptied blocks the writer keeps ready in the ring (making them itself when
    // short), so that a caller who fills a block takes the next one without
    // allocating, and so without meeting the writer in the allocator.
    static constexpr size_t kReadyBlocks = 8;

    struct LogEntry {
        const char* text = nullptr;
        size_t length = 0;
        int64_t seconds = 0;
        int milliseconds = 0;
    };

    static MYLog* getInstance();

    explicit MYLog(Clock clock = &MYLog::systemClock);
    ~MYLog();
    MYLog(const MYLog&) = delete;
    MYLog& operator=(const MYLog&) = delete;

    void setLogSavePath(const std::string& path);
    std::string getLogSavePath() const;
    void setSyncInterval(int milliseconds);
    void setPaused(bool paused);
    bool isPaused() const { return _paused.load(); }

    // Queues one line; `seconds` below 1 means now. Never touches a file.
    void writeLog(const char* text, int length, int64_t seconds);
    void writeLog(const std::string& text, int64_t seconds = 0) {
        writeLog(text.data(), static_cast<int>(text.size()), seconds);
    }
    // Writes every queued line now, on the calling thread, each into the file of its own hour.
    void flush();
    // Lets the writer thread end; lines keep queueing and the next writeLog starts a new writer.
    void stopLogger();
    // Stops the writer thread and waits for it to end; queued lines stay queued (flush writes
    // them) and the next writeLog starts a new writer.
    void endWriter();
    // Deletes the log files older than `validityDays` (now = `nowSeconds`, or the clock when below 1).
    void cleanExpiredLog(int validityDays, int64_t nowSeconds = 0);

    std::string getFileNameByTimestamp(int64_t seconds) const;
    std::string logFilePathOf(int hourId) const;
    static int hourIdOf(int64_t seconds);

    void setQueueLimit(size_t bytes);
    size_t pendingCount() const;
    uint64_t droppedCount() const;
    bool isStarted() const { return _started.load(); }
    std::vector<int> indexSnapshot();

private:
    void startWriterThread();
    void writerLoop(uint64_t generation);
    struct Block;
    struct Cursor {
        Block* block = nullptr;
        size_t offset = 0;
    };
    // Appends one record to the chain, into the last block, a spare one or
    // `fresh`; false when none of them has room.
    bool appendLocked(const char* text, size_t length, int64_t seconds, int milliseconds, std::unique_ptr<Block>& fresh);
    void appendNoteOrLineLocked(const char* text, size_t length, int64_t seconds, int milliseconds,
                                std::unique_ptr<Block>& spare);
    void linkLocked(std::unique_ptr<Block> block);
    // Whether `bytes` of records fit in the last block or a spare one.
    bool hasRoomLocked(size_t bytes) const;
    // The consumer's side (under _fileMutex): reads published records from the
    // head of the chain, then lets go of what was written.
    bool nextRecord(Cursor& at, LogEntry& entry) const;
    void releaseWritten(const Cursor& upTo, size_t count, size_t bytes);
    void recycle(Block* block);
    // Under _fileMutex: tops the ring up to kReadyBlocks.
    void stockSpares();
    std::unique_ptr<Block> takeSpareLocked();
    bool spareAvailable() const;
    bool writePendingBatch(std::string& buffer);
    bool writeBatch(const char* bytes, size_t length, int hourId);
    void loadIndex();
    void saveIndex();
    void removeHourLocked(const std::string& dir, int hourId);
    std::string savePath() const;
    void signalWork();

    Clock _clock;

    std::atomic<bool> _started{false};
    std::atomic<bool> _paused{false};
    std::atomic<int> _syncInterval{2000};

    // Lock order: _fileMutex, then _queueMutex. _pathMutex and _wakeMutex are leaves.
    // Callers only ever take _queueMutex, and only to append: they never wait for the disk.
    std::mutex _fileMutex;
    int _currentHourId = -1;
    FILE* _file = nullptr;
    bool _indexLoaded = false;
    bool _indexDirty = false;
    std::vector<int> _index;
    int _failedHourId = -1;
    bool _indexSaveFailed = false;
    // The first unwritten record: the head of the chain and the offset in it.
    Cursor _head;

    mutable std::mutex _pathMutex;
    std::string _savePath;
    std::atomic<bool> _hasSavePath{false};  // lets writeLog skip copying the path

    // Taken by callers only, and only to append.
    mutable std::mutex _queueMutex;
    Block* _tail = nullptr;  // the block being filled; owned by the chain
    size_t _queueLimit = kDefaultQueueLimit;
    uint64_t _droppedSinceNote = 0;
    uint64_t _droppedTotal = 0;
    // Monotonic counts: callers add to the "appended" ones under their lock, the
    // consumer to the "written" ones; what is pending is their difference.
    std::atomic<uint64_t> _appendedLines{0};
    std::atomic<uint64_t> _appendedBytes{0};
    std::atomic<uint64_t> _writtenLines{0};
    std::atomic<uint64_t> _writtenBytes{0};
    // Emptied blocks on their way back to the callers: the consumer pushes at
    // _spareEnd, callers (under _queueMutex) pop at _spareBegin.
    std::atomic<Block*> _spareSlots[kSpareRing] = {};
    std::atomic<size_t> _spareBegin{0};
    std::atomic<size_t> _spareEnd{0};

    std::mutex _threadMutex;
    std::thread _writer;
    platform::ExitStepId _exitStep = 0; // the writer's end when the process ends
    std::atomic<uint64_t> _generation{0};
    std::mutex _wakeMutex;
    std::condition_variable _wake;
    std::atomic<bool> _workSignal{false};  // set under _wakeMutex; used when the sync interval is 0
    // The writer found nothing to write and waits for a signal; a writer that
    // is still busy looks again by itself, so callers don't pay for waking it.
    std::atomic<bool> _writerIdle{false};
};
