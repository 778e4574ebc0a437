// The hourly file log: the queue, the writer thread, the hour files and the "init.bin" index.
#include "host/MYLog.h"
#include "engine/base/Log.h"
#include "platform/Thread.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

constexpr size_t kPrefixBytes = 10;  // "MM:SS:mmm]"
constexpr int64_t kSecondsPerDay = 86400;

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Local time of one entry; consecutive entries share their second, so the last answer is kept.
struct LocalParts {
    int64_t seconds = INT64_MIN;
    int hourId = -1;
    int minute = 0;
    int second = 0;

    void at(int64_t s) {
        if (s == seconds) return;
        seconds = s;
        time_t t = static_cast<time_t>(s);
        struct tm tmv;
        if (!localtime_r(&t, &tmv)) {
            hourId = -1;
            minute = second = 0;
            return;
        }
        int64_t id = (static_cast<int64_t>(tmv.tm_year) + 1900) * 1000000 + (tmv.tm_mon + 1) * 10000 +
                     tmv.tm_mday * 100 + tmv.tm_hour;
        hourId = static_cast<int>(std::clamp<int64_t>(id, 0, INT_MAX));
        minute = tmv.tm_min;
        second = tmv.tm_sec;
    }
};

void renderLine(std::string& out, const MYLog::LogEntry& entry, const LocalParts& parts) {
    char prefix[32];
    int n = snprintf(prefix, sizeof prefix, "%02d:%02d:%03d]", parts.minute, parts.second, entry.milliseconds);
    out.append(prefix, static_cast<size_t>(n));
    out.append(entry.text, entry.length);
    out.push_back('\n');
}

// A queued line: this head, then its bytes, padded to the head's alignment.
struct RecordHead {
    int64_t seconds;
    int32_t milliseconds;
    uint32_t length;
};

size_t recordBytes(size_t length) {
    const size_t bytes = sizeof(RecordHead) + length;
    return (bytes + alignof(RecordHead) - 1) & ~(alignof(RecordHead) - 1);
}

// atoi on one field of "init.bin", bounded by the field's own length; values outside int are skipped.
bool parseIndexField(const char* p, size_t n, int* out) {
    size_t i = 0;
    while (i < n && (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) negative = (p[i++] == '-');
    int64_t value = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
        value = value * 10 + (p[i] - '0');
        if (value > static_cast<int64_t>(INT_MAX) + 1) return false;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return false;
    *out = static_cast<int>(value);
    return true;
}

std::string fileOf(const std::string& dir, int hourId) { return dir + "/" + std::to_string(hourId) + ".log"; }

bool fileExists(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    fclose(f);
    return true;
}

} // namespace

struct MYLog::Block {
    // `touch`: the pages are written once now, so that filling the block later
    // (under the callers' lock) takes no page fault.
    Block(size_t bytes, bool touch) : capacity(bytes), data(new char[bytes]) {
        if (touch) std::memset(data.get(), 0, bytes);
    }
    const size_t capacity;
    size_t used = 0;  // callers' side only
    std::unique_ptr<char[]> data;
    // Bytes the consumer may read: stored (release) after the record is in place.
    std::atomic<size_t> published{0};
    // Set once the callers moved on to a later block: this one gets nothing more.
    std::atomic<Block*> next{nullptr};

    size_t room() const { return capacity - used; }
    void put(const char* text, size_t length, int64_t seconds, int milliseconds) {
        char* at = data.get() + used;
        const RecordHead head{seconds, milliseconds, static_cast<uint32_t>(length)};
        std::memcpy(at, &head, sizeof head);
        if (length > 0) std::memcpy(at + sizeof head, text, length);
        used += recordBytes(length);
        published.store(used, std::memory_order_release);
    }
};

int64_t MYLog::systemClock() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

MYLog* MYLog::getInstance() {
    // Lives until the process ends: the writer thread may still be running then.
    static MYLog* instance = new MYLog();
    return instance;
}

MYLog::MYLog(Clock clock) : _clock(std::move(clock)) {
    // The chain always has a block to fill.
    _tail = new Block(kBlockBytes, true);
    _head.block = _tail;
}

MYLog::~MYLog() {
    platform::removeExitStep(_exitStep);
    endWriter();
    if (pendingCount() > 0 && !savePath().empty()) flush();
    std::lock_guard<std::mutex> lock(_fileMutex);
    if (_indexDirty) {
        _indexDirty = false;
        saveIndex();
    }
    if (_file) fclose(_file);
    _file = nullptr;
    for (Block* block = _head.block; block;) {
        Block* next = block->next.load();
        delete block;
        block = next;
    }
    for (auto& slot : _spareSlots) delete slot.load();
}

void MYLog::setLogSavePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(_pathMutex);
    _savePath = path;
    _hasSavePath.store(!path.empty());
}

std::string MYLog::getLogSavePath() const { return savePath(); }

std::string MYLog::savePath() const {
    std::lock_guard<std::mutex> lock(_pathMutex);
    return _savePath;
}

void MYLog::setSyncInterval(int milliseconds) { _syncInterval.store(std::max(0, milliseconds)); }

void MYLog::setPaused(bool paused) {
    _paused.store(paused);
    if (paused) return;
    {
        std::lock_guard<std::mutex> lock(_wakeMutex);
        _workSignal.store(true);
    }
    _wake.notify_all();
}

void MYLog::setQueueLimit(size_t bytes) {
    std::lock_guard<std::mutex> lock(_queueMutex);
    _queueLimit = bytes;
}

size_t MYLog::pendingCount() const {
    // Written first: what is appended afterwards only makes the difference larger.
    const uint64_t written = _writtenLines.load(std::memory_order_acquire);
    return static_cast<size_t>(_appendedLines.load(std::memory_order_acquire) - written);
}

uint64_t MYLog::droppedCount() const {
    std::lock_guard<std::mutex> lock(_queueMutex);
    return _droppedTotal;
}

std::vector<int> MYLog::indexSnapshot() {
    std::lock_guard<std::mutex> lock(_fileMutex);
    loadIndex();
    return _index;
}

int MYLog::hourIdOf(int64_t seconds) {
    LocalParts parts;
    parts.at(seconds);
    return parts.hourId;
}

std::string MYLog::logFilePathOf(int hourId) const { return fileOf(savePath(), hourId); }

std::string MYLog::getFileNameByTimestamp(int64_t seconds) const { return logFilePathOf(hourIdOf(seconds)); }

void MYLog::signalWork() {
    // Only the first line after the writer went idle pays for waking it; the others
    // only read the flag (no locked write on a line the writer also writes).
    if (_workSignal.load(std::memory_order_relaxed) || _workSignal.exchange(true)) return;
    if (!_writerIdle.load()) return;
    { std::lock_guard<std::mutex> lock(_wakeMutex); }
    _wake.notify_all();
}

bool MYLog::spareAvailable() const {
    return _spareBegin.load(std::memory_order_relaxed) != _spareEnd.load(std::memory_order_acquire);
}

std::unique_ptr<MYLog::Block> MYLog::takeSpareLocked() {
    const size_t begin = _spareBegin.load(std::memory_order_relaxed);
    if (begin == _spareEnd.load(std::memory_order_acquire)) return nullptr;
    std::unique_ptr<Block> block(_spareSlots[begin % kSpareRing].exchange(nullptr, std::memory_order_relaxed));
    _spareBegin.store(begin + 1, std::memory_order_release);
    return block;
}

void MYLog::recycle(Block* block) {
    // Blocks made for one long line are not kept; nor is a block the ring has no room for.
    const size_t end = _spareEnd.load(std::memory_order_relaxed);
    if (block->capacity != kBlockBytes || end - _spareBegin.load(std::memory_order_acquire) >= kSpareRing) {
        delete block;
        return;
    }
    block->used = 0;
    block->published.store(0, std::memory_order_relaxed);
    block->next.store(nullptr, std::memory_order_relaxed);
    _spareSlots[end % kSpareRing].store(block, std::memory_order_relaxed);
    _spareEnd.store(end + 1, std::memory_order_release);
}

void MYLog::stockSpares() {
    // The consumer's side is the ring's only producer (always under _fileMutex).
    size_t end = _spareEnd.load(std::memory_order_relaxed);
    while (end - _spareBegin.load(std::memory_order_acquire) < kReadyBlocks) {
        _spareSlots[end % kSpareRing].store(new Block(kBlockBytes, true), std::memory_order_relaxed);
        _spareEnd.store(++end, std::memory_order_release);
    }
}

void MYLog::linkLocked(std::unique_ptr<Block> block) {
    Block* raw = block.release();
    _tail->next.store(raw, std::memory_order_release);
    _tail = raw;
}

bool MYLog::appendLocked(const char* text, size_t length, int64_t seconds, int milliseconds,
                         std::unique_ptr<Block>& fresh) {
    const size_t bytes = recordBytes(length);
    if (_tail->room() < bytes) {
        std::unique_ptr<Block> block;
        if (bytes <= kBlockBytes) block = takeSpareLocked();
        if (!block && fresh && fresh->used == 0 && fresh->capacity >= bytes) block = std::move(fresh);
        if (!block) return false;
        linkLocked(std::move(block));
    }
    _tail->put(text, length, seconds, milliseconds);
    _appendedBytes.store(_appendedBytes.load(std::memory_order_relaxed) + length + kEntryOverhead,
                         std::memory_order_relaxed);
    _appendedLines.store(_appendedLines.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return true;
}

bool MYLog::hasRoomLocked(size_t bytes) const {
    if (_tail->room() >= bytes) return true;
    return bytes <= kBlockBytes && spareAvailable();
}

void MYLog::writeLog(const char* text, int length, int64_t seconds) {
    const int64_t nowMs = _clock();
    const size_t size = (text && length > 0) ? static_cast<size_t>(length) : 0;
    const int64_t lineSeconds = seconds >= 1 ? seconds : floorDiv(nowMs, 1000);
    const int milliseconds = static_cast<int>(nowMs - floorDiv(nowMs, 1000) * 1000);

    // Whatever the line needs is allocated and written before the callers' lock:
    // a line longer than a block comes in a block of its own, ready to be queued,
    // and a block is made when none is at hand. Declared before the lock, so an
    // unused one is freed after it.
    std::unique_ptr<Block> fresh;
    const bool alone = recordBytes(size) > kBlockBytes;
    if (alone) {
        fresh = std::make_unique<Block>(recordBytes(size), false);
        fresh->put(text, size, lineSeconds, milliseconds);
    }
    std::unique_ptr<Block> spare;
    char note[96];
    bool firstDrop = false;
    for (;;) {
        std::unique_lock<std::mutex> lock(_queueMutex);
        const uint64_t queued = _appendedBytes.load(std::memory_order_relaxed) - _writtenBytes.load(std::memory_order_acquire);
        if (queued + size + kEntryOverhead > _queueLimit) {
            firstDrop = (_droppedSinceNote++ == 0);
            ++_droppedTotal;
            break;
        }
        // The gap is marked in the file where it happened.
        size_t noteLength = 0;
        if (_droppedSinceNote > 0)
            noteLength = static_cast<size_t>(snprintf(note, sizeof note, "[MYLog] %llu lines dropped: the log queue was full",
                                                      static_cast<unsigned long long>(_droppedSinceNote)));
        const size_t needed = (noteLength > 0 ? recordBytes(noteLength) : 0) + (alone ? 0 : recordBytes(size));
        if (!spare && needed > 0 && !hasRoomLocked(needed)) {
            lock.unlock();
            spare = std::make_unique<Block>(kBlockBytes, true);
            continue;
        }
        if (noteLength > 0) {
            appendNoteOrLineLocked(note, noteLength, lineSeconds, milliseconds, spare);
            _droppedSinceNote = 0;
        }
        if (alone) {
            linkLocked(std::move(fresh));
            _appendedBytes.store(_appendedBytes.load(std::memory_order_relaxed) + size + kEntryOverhead,
                                 std::memory_order_relaxed);
            _appendedLines.store(_appendedLines.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        } else {
            appendNoteOrLineLocked(text, size, lineSeconds, milliseconds, spare);
        }
        break;
    }
    if (firstDrop) cc::log("[WARNING] log queue is full, dropping lines.");
    if (_syncInterval.load() == 0) signalWork();
    startWriterThread();
}

void MYLog::appendNoteOrLineLocked(const char* text, size_t length, int64_t seconds, int milliseconds,
                                   std::unique_ptr<Block>& spare) {
    if (appendLocked(text, length, seconds, milliseconds, spare)) return;
    // Only when a note and a line together outgrow what was at hand: rare enough to allocate here.
    auto block = std::make_unique<Block>(std::max(recordBytes(length), kBlockBytes), false);
    appendLocked(text, length, seconds, milliseconds, block);
}

void MYLog::startWriterThread() {
    if (!_hasSavePath.load()) {
        cc::log("[WARNING] log file is empty.");
        return;
    }
    if (_started.load()) return;
    std::lock_guard<std::mutex> lock(_threadMutex);
    if (_started.load()) return;
    // A stopped writer was woken by stopLogger and ends after its current pass.
    if (_writer.joinable()) _writer.join();
    const uint64_t generation = _generation.load() + 1;
    {
        std::lock_guard<std::mutex> wake(_wakeMutex);
        _generation.store(generation);
    }
    _started.store(true);
    _writer = platform::startThread(&MYLog::writerLoop, this, generation);
    // When the process ends, queued lines are written and the writer joined before the exit handlers run.
    if (!_exitStep) _exitStep = platform::addExitStep([this] {
        endWriter();
        flush();
    });
}

void MYLog::endWriter() {
    stopLogger();
    std::lock_guard<std::mutex> lock(_threadMutex);
    if (_writer.joinable()) _writer.join();
}

void MYLog::stopLogger() {
    std::lock_guard<std::mutex> lock(_threadMutex);
    _started.store(false);
    {
        std::lock_guard<std::mutex> wake(_wakeMutex);
        _generation.fetch_add(1);
    }
    _wake.notify_all();
}

void MYLog::writerLoop(uint64_t generation) {
    std::string buffer;
    buffer.reserve(kBatchBytes);
    auto mine = [&] { return _generation.load() == generation; };
    if (!_paused.load()) {
        std::lock_guard<std::mutex> lock(_fileMutex);
        stockSpares();
    }
    while (mine()) {
        // Drain the whole queue each pass, one hour and at most one buffer per write.
        bool wrote = false;
        while (mine() && !_paused.load() && writePendingBatch(buffer)) wrote = true;
        {
            std::lock_guard<std::mutex> lock(_fileMutex);
            if (_indexDirty) {
                _indexDirty = false;
                saveIndex();
            }
            if (_file) fflush(_file);
            // A paused writer touches nothing.
            if (!_paused.load()) stockSpares();
        }
        std::unique_lock<std::mutex> wake(_wakeMutex);
        const int interval = _syncInterval.load();
        if (interval > 0) {
            _wake.wait_for(wake, std::chrono::milliseconds(interval), [&] { return !mine(); });
        } else if (wrote) {
            // Busy: look again shortly without asking the callers for a signal.
            _wake.wait_for(wake, std::chrono::microseconds(100), [&] { return !mine(); });
            _workSignal.store(false);
        } else {
            // Without an interval the writer waits for lines instead of spinning on an empty queue.
            _writerIdle.store(true);
            _wake.wait_for(wake, std::chrono::milliseconds(200),
                           [&] { return !mine() || (_workSignal.load() && !_paused.load()); });
            _writerIdle.store(false);
            _workSignal.store(false);
        }
    }
}

bool MYLog::nextRecord(Cursor& at, LogEntry& entry) const {
    for (;;) {
        const Block& block = *at.block;
        if (at.offset < block.published.load(std::memory_order_acquire)) {
            RecordHead head;
            std::memcpy(&head, block.data.get() + at.offset, sizeof head);
            entry.text = block.data.get() + at.offset + sizeof head;
            entry.length = head.length;
            entry.seconds = head.seconds;
            entry.milliseconds = head.milliseconds;
            at.offset += recordBytes(head.length);
            return true;
        }
        Block* next = block.next.load(std::memory_order_acquire);
        if (!next) return false;
        // The callers published this block's last record before linking the next one.
        if (at.offset < block.published.load(std::memory_order_acquire)) continue;
        at.block = next;
        at.offset = 0;
    }
}

void MYLog::releaseWritten(const Cursor& upTo, size_t count, size_t bytes) {
    while (_head.block != upTo.block) {
        Block* done = _head.block;
        _head.block = done->next.load(std::memory_order_acquire);
        recycle(done);
    }
    _head.offset = upTo.offset;
    _writtenBytes.store(_writtenBytes.load(std::memory_order_relaxed) + bytes, std::memory_order_release);
    _writtenLines.store(_writtenLines.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

bool MYLog::writePendingBatch(std::string& buffer) {
    std::lock_guard<std::mutex> fileLock(_fileMutex);
    Cursor at = _head;
    LogEntry entry;
    buffer.clear();
    std::string oversized;
    int hourId = -1;
    size_t count = 0;
    size_t bytes = 0;
    LocalParts parts;
    Cursor end = at;
    while (nextRecord(at, entry)) {
        parts.at(entry.seconds);
        const size_t line = kPrefixBytes + entry.length + 1;
        if (count == 0 && line > kBatchBytes) {
            // A line larger than the buffer goes out alone rather than blocking the queue.
            renderLine(oversized, entry, parts);
            hourId = parts.hourId;
            count = 1;
            bytes = entry.length + kEntryOverhead;
            end = at;
            break;
        }
        if (buffer.size() + line > kBatchBytes || (count > 0 && parts.hourId != hourId)) break;
        hourId = parts.hourId;
        ++count;
        bytes += entry.length + kEntryOverhead;
        end = at;
        if (entry.length > 0) renderLine(buffer, entry, parts);
    }
    if (count == 0) return false;
    const std::string& out = oversized.empty() ? buffer : oversized;
    // A file that can't be opened keeps its lines for the next pass.
    if (!out.empty() && !writeBatch(out.data(), out.size(), hourId)) return false;
    // Before the lines count as written, so that a drained queue has its ready blocks.
    stockSpares();
    releaseWritten(end, count, bytes);
    return true;
}

bool MYLog::writeBatch(const char* bytes, size_t length, int hourId) {
    if (_file && _currentHourId != hourId) {
        fclose(_file);
        _file = nullptr;
        _currentHourId = -1;
    }
    if (!_file) {
        // Without a folder the name would point at the file system's root.
        const std::string dir = savePath();
        if (dir.empty()) return false;
        const std::string path = fileOf(dir, hourId);
        _file = fopen(path.c_str(), "a");
        if (!_file) {
            if (_failedHourId != hourId) {
                cc::log("[WARNING] can't open log file %s: %s", path.c_str(), strerror(errno));
                _failedHourId = hourId;
            }
            return false;
        }
        _failedHourId = -1;
        _currentHourId = hourId;
        loadIndex();
        if (std::find(_index.begin(), _index.end(), hourId) == _index.end()) {
            _index.push_back(hourId);
            _indexDirty = true;
        }
    }
    if (fwrite(bytes, 1, length, _file) != length) cc::log("[WARNING] log file write failed: %s", strerror(errno));
    return true;
}

void MYLog::flush() {
    if (pendingCount() == 0) return;
    if (savePath().empty()) {
        cc::log("[WARNING] log file is empty.");
        return;
    }
    std::lock_guard<std::mutex> fileLock(_fileMutex);
    // Only what is queued now: callers that keep adding can't hold flush forever.
    const uint64_t target = _appendedLines.load(std::memory_order_acquire);
    std::string text;
    while (_writtenLines.load(std::memory_order_relaxed) < target) {
        text.clear();
        int hourId = -1;
        size_t count = 0;
        size_t bytes = 0;
        LocalParts parts;
        Cursor at = _head;
        Cursor end = at;
        LogEntry entry;
        const uint64_t left = target - _writtenLines.load(std::memory_order_relaxed);
        while (count < left && nextRecord(at, entry)) {
            parts.at(entry.seconds);
            if (count > 0 && parts.hourId != hourId) break;
            hourId = parts.hourId;
            ++count;
            bytes += entry.length + kEntryOverhead;
            end = at;
            renderLine(text, entry, parts);
        }
        if (count == 0) break;
        if (!writeBatch(text.data(), text.size(), hourId)) break;
        releaseWritten(end, count, bytes);
    }
    if (_indexDirty) {
        _indexDirty = false;
        saveIndex();
    }
    if (_file) fflush(_file);
}

void MYLog::loadIndex() {
    if (_indexLoaded) return;
    const std::string dir = savePath();
    if (dir.empty()) return;
    _indexLoaded = true;
    std::ifstream in(dir + "/init.bin", std::ios::binary);
    if (!in) return;
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    int id = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] != ';') continue;
        if (i > start && parseIndexField(data.data() + start, i - start, &id)) _index.push_back(id);
        start = i + 1;
    }
    if (data.size() - start >= 2 && parseIndexField(data.data() + start, data.size() - start, &id))
        _index.push_back(id);
}

void MYLog::saveIndex() {
    const std::string dir = savePath();
    if (dir.empty()) return;
    std::string text;
    for (size_t i = 0; i < _index.size(); ++i) {
        if (i) text.push_back(';');
        text += std::to_string(_index[i]);
    }
    // Written beside and renamed over, so a crash never leaves half an index.
    const std::string target = dir + "/init.bin";
    const std::string temp = target + ".tmp";
    FILE* f = fopen(temp.c_str(), "wb");
    bool saved = false;
    if (f) {
        const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
        saved = fclose(f) == 0 && written && rename(temp.c_str(), target.c_str()) == 0;
        if (!saved) remove(temp.c_str());
    }
    // Retried at the next pass; said once, not at every pass.
    if (!saved && !_indexSaveFailed) cc::log("[WARNING] can't write %s: %s", target.c_str(), strerror(errno));
    _indexSaveFailed = !saved;
    if (!saved) _indexDirty = true;
}

void MYLog::removeHourLocked(const std::string& dir, int hourId) {
    if (_file && _currentHourId == hourId) {
        fclose(_file);
        _file = nullptr;
        _currentHourId = -1;
    }
    const std::string path = fileOf(dir, hourId);
    if (fileExists(path)) remove(path.c_str());
    auto it = std::find(_index.begin(), _index.end(), hourId);
    if (it != _index.end()) {
        _index.erase(it);
        _indexDirty = true;
    }
}

void MYLog::cleanExpiredLog(int validityDays, int64_t nowSeconds) {
    // One folder for the whole pass, even if another thread changes it meanwhile.
    const std::string dir = savePath();
    if (dir.empty()) {
        cc::log("[WARNING] log file is empty.");
        return;
    }
    if (validityDays <= 0) {
        cc::log("[WARNING] validity must bigger than 0.");
        return;
    }
    if (nowSeconds <= 0) nowSeconds = floorDiv(_clock(), 1000);
    const int64_t validity = validityDays;

    std::lock_guard<std::mutex> lock(_fileMutex);
    loadIndex();
    // The same hour of the day on the ten days from the validity back, indexed or not.
    for (int64_t i = 0; i < 10; ++i) removeHourLocked(dir, hourIdOf(nowSeconds - (validity + i) * kSecondsPerDay));
    const int cutoff = hourIdOf(nowSeconds - validity * kSecondsPerDay);
    for (;;) {
        auto it = std::find_if(_index.begin(), _index.end(), [&](int id) { return id < cutoff; });
        if (it == _index.end()) break;
        removeHourLocked(dir, *it);
    }
    // Saved now rather than at the writer's next pass, which may never come once stopped.
    if (_indexDirty) {
        _indexDirty = false;
        saveIndex();
    }
}
