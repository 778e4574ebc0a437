// What a writeLog caller pays: no allocation of its own once the queue's blocks have come back.
#include "tests/host/mylog_fixture.h"
#include <cstdlib>
#include <new>

using namespace mylog_test;

namespace {

// Allocations made by this thread while counting is on.
thread_local bool t_counting = false;
thread_local int t_allocations = 0;

void* allocate(std::size_t size) {
    if (t_counting) ++t_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using MYLogCaller = LogFolder;

int allocationsDuring(const std::function<void()>& work) {
    t_allocations = 0;
    t_counting = true;
    work();
    t_counting = false;
    return t_allocations;
}

TEST_F(MYLogCaller, LinesCostTheCallerNoAllocationOnceBlocksHaveComeBack) {
    log->setLogSavePath(dir.string());
    log->setPaused(true);  // this thread writes, through flush
    const std::string line(100, 'x');
    const int lines = static_cast<int>(3 * MYLog::kBlockBytes / 128);
    auto writeAll = [&] {
        for (int i = 0; i < lines; ++i) log->writeLog(line);
    };
    // The first lines make the blocks; written, they come back as spare ones.
    // The block being filled stays with the callers, so one more round of
    // writing and flushing brings back the last block the rounds need.
    EXPECT_GT(allocationsDuring(writeAll), 0);
    log->flush();
    log->writeLog(line);
    log->flush();
    writeAll();
    log->flush();

    EXPECT_EQ(0, allocationsDuring(writeAll));
    EXPECT_EQ(static_cast<size_t>(lines), log->pendingCount());
    log->flush();
    EXPECT_EQ(0u, log->pendingCount());
    const std::string text = readFile(hourFile(2026052013));
    EXPECT_EQ(static_cast<size_t>(3 * lines + 1) * (10 + line.size() + 1), text.size());
}

// The running writer keeps blocks ready: a caller fills several blocks, from
// the first line on, without allocating (no meeting the writer in the allocator).
TEST_F(MYLogCaller, RunningWriterKeepsBlocksReadyForTheCallers) {
    log->setSyncInterval(0);
    log->setLogSavePath(dir.string());
    const std::string line(100, 'y');
    log->writeLog(line);
    ASSERT_TRUE(waitUntil([&] { return log->pendingCount() == 0; }));
    const int lines = static_cast<int>((MYLog::kReadyBlocks - 1) * MYLog::kBlockBytes / 128);
    EXPECT_EQ(0, allocationsDuring([&] {
        for (int i = 0; i < lines; ++i) log->writeLog(line);
    }));
    ASSERT_TRUE(waitUntil([&] { return log->pendingCount() == 0; }));
    EXPECT_EQ(static_cast<size_t>(lines + 1) * (10 + line.size() + 1), readFile(hourFile(2026052013)).size());
}

} // namespace
