// The game's hourly file log: callers queue lines, one writer thread appends them to one file per local hour.
#pragma once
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

    // Queued lines are records in fixed-size blocks reused from pass to pass: a
    // caller copies its line in under a short lock and allocates nothing (but a
    // block when none is spare, or a line longer than a block).
    static constexpr size_t kBlockBytes = 64 * 1024;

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
        size_t block = 0;
        size_t offset = 0;
    };
    // Appends one record into the last block, a spare one or `fresh`; false
    // when none of them has room.
    bool appendLocked(const char* text, size_t length, int64_t seconds, int milliseconds, std::unique_ptr<Block>& fresh);
    void appendNoteOrLineLocked(const char* text, size_t length, int64_t seconds, int milliseconds,
                                std::unique_ptr<Block>& spare);
    // Whether `bytes` of records fit in the last block or a spare one.
    bool hasRoomLocked(size_t bytes) const;
    static constexpr size_t kListReserve = 256;
    void takeQueued();
    bool nextTaken(Cursor& at, LogEntry& entry) const;
    void releaseTaken(size_t count, size_t bytes);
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
    // Blocks moved out of the queue for writing; their lines stay here until their
    // write succeeds. _takenOffset is where the first unwritten line of the first block starts.
    std::deque<std::unique_ptr<Block>> _taken;
    size_t _takenOffset = 0;
    std::vector<std::unique_ptr<Block>> _takeSwap;  // empty between passes; swapped with the queue's
    std::vector<std::unique_ptr<Block>> _written;   // to hand back to the callers as spare blocks

    mutable std::mutex _pathMutex;
    std::string _savePath;
    std::atomic<bool> _hasSavePath{false};  // lets writeLog skip copying the path

    mutable std::mutex _queueMutex;
    std::vector<std::unique_ptr<Block>> _queue;  // the last block is the one being filled
    std::vector<std::unique_ptr<Block>> _spare;
    size_t _queuedCount = 0;
    // Of _queue and _taken together. Atomic, so that the writer gives back what it
    // wrote without taking the callers' lock.
    std::atomic<size_t> _queuedBytes{0};
    std::atomic<size_t> _takenCount{0};
    size_t _queueLimit = kDefaultQueueLimit;
    uint64_t _droppedSinceNote = 0;
    uint64_t _droppedTotal = 0;

    std::mutex _threadMutex;
    std::thread _writer;
    std::atomic<uint64_t> _generation{0};
    std::mutex _wakeMutex;
    std::condition_variable _wake;
    std::atomic<bool> _workSignal{false};  // set under _wakeMutex; used when the sync interval is 0
    // The writer found nothing to write and waits for a signal; a writer that
    // is still busy looks again by itself, so callers don't pay for waking it.
    std::atomic<bool> _writerIdle{false};
};
