// MYLog with its writer thread: hour batches, many producers, pausing, stopping and moving the folder.
#include "tests/host/mylog_fixture.h"
#include <map>
#include <sstream>

using namespace mylog_test;

namespace {

// Runs MYLog with its writer thread and compares the hour files it leaves in the fixture's folder.
// SetUp gives the logger a sync interval and a folder, the tests queue lines with writeLog, and
// the writer thread puts them into files on its own time. Results are therefore polled with
// waitUntil or drained before a file is read. The tests steer the hour through the fixture's
// clock, now, which otherwise reads 13:30:00.000 on 20 May 2026; that is where the "30:00:000]"
// prefix and the 2026052013 file come from.
class MYLogWriter : public LogFolder {
protected:
    void SetUp() override {
        LogFolder::SetUp();
        log->setSyncInterval(1);
        log->setLogSavePath(dir.string());
    }
    bool drained() { return waitUntil([&] { return log->pendingCount() == 0; }); }
};

TEST_F(MYLogWriter, LinesEitherSideOfTheHourLandInTwoFilesAndTheIndex) {
    now.store(localMs(2026, 5, 20, 13, 59, 59, 900));
    log->writeLog("before");
    now.store(localMs(2026, 5, 20, 14, 0, 0, 100));
    log->writeLog("after");
    ASSERT_TRUE(waitUntil([&] { return index() == "2026052013;2026052014"; })) << index();
    ASSERT_TRUE(waitUntil([&] { return readFile(hourFile(2026052014)) == "00:00:100]after\n"; }));
    // No wait is needed here: the later line is already in its file, and the writer takes lines in
    // order.
    EXPECT_EQ("59:59:900]before\n", readFile(hourFile(2026052013)));
}

TEST_F(MYLogWriter, ALongLineAndManyProducersArriveWholeAndInOrder) {
    const std::string big(10 * 1024, 'x');
    log->writeLog(big);
    constexpr int kThreads = 4, kPerThread = 25000;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            // Each line carries its producer and a running number, such as "t2 17", so the reader
            // below can check the order for each thread.
            for (int i = 0; i < kPerThread; ++i) log->writeLog("t" + std::to_string(t) + " " + std::to_string(i));
        });
    }
    for (auto& p : producers) p.join();
    ASSERT_TRUE(drained());
    EXPECT_EQ(0u, log->droppedCount());
    // The logger is stopped and destroyed first, so nothing is still writing when the file is
    // read.
    log->stopLogger();
    log.reset();

    std::istringstream lines(readFile(hourFile(2026052013)));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ("30:00:000]" + big, line);
    std::map<int, int> next;
    int total = 0;
    while (std::getline(lines, line)) {
        int t = -1, i = -1;
        ASSERT_EQ(2, sscanf(line.c_str(), "30:00:000]t%d %d", &t, &i)) << line;
        // A new map entry starts at 0, so each producer must begin with 0 and go up by one.
        // Threads may interleave freely, but a lost, repeated or swapped line fails.
        ASSERT_EQ(next[t], i) << "thread " << t;
        next[t] = i + 1;
        ++total;
    }
    // Catches lines missing from a producer's end, which the order check cannot see.
    EXPECT_EQ(kThreads * kPerThread, total);
}

TEST_F(MYLogWriter, PausedWriterHoldsLinesUntilResumed) {
    log->setPaused(true);
    log->writeLog("held");
    // Gives a writer that ignored the pause time to write the line.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1u, log->pendingCount());
    EXPECT_FALSE(fs::exists(hourFile(2026052013)));
    log->setPaused(false);
    ASSERT_TRUE(waitUntil([&] { return readFile(hourFile(2026052013)) == "30:00:000]held\n"; }));
}

TEST_F(MYLogWriter, AStoppedLoggerStartsAgainWithTheNextLine) {
    log->writeLog("one");
    ASSERT_TRUE(drained());
    log->stopLogger();
    EXPECT_FALSE(log->isStarted());
    log->writeLog("two");
    EXPECT_TRUE(log->isStarted());
    ASSERT_TRUE(waitUntil([&] { return readFile(hourFile(2026052013)) == "30:00:000]one\n30:00:000]two\n"; }));
}

TEST_F(MYLogWriter, AClearedFolderHoldsNewHoursUntilOneIsSetAgain) {
    log->writeLog("open");
    ASSERT_TRUE(drained());
    log->setLogSavePath("");
    // The file for hour 13 is already open and takes this line without a folder; the line for hour
    // 14 needs a new file and stays pending.
    log->writeLog("same hour, open file");
    now.store(localMs(2026, 5, 20, 14, 0, 0, 0));
    log->writeLog("next hour");
    ASSERT_TRUE(waitUntil([&] { return log->pendingCount() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(1u, log->pendingCount());
    // An empty folder joined to the file name would give this path in the root directory.
    EXPECT_FALSE(fs::exists("/2026052014.log"));
    log->setLogSavePath(dir.string());
    ASSERT_TRUE(waitUntil([&] { return readFile(hourFile(2026052014)) == "00:00:000]next hour\n"; }));
    EXPECT_EQ("30:00:000]open\n30:00:000]same hour, open file\n", readFile(hourFile(2026052013)));
}

TEST_F(MYLogWriter, SyncIntervalZeroWritesWithoutPolling) {
    log->setSyncInterval(0);
    for (int i = 0; i < 100; ++i) log->writeLog("line");
    // Ten bytes of time prefix, four of text and a newline make 15 bytes a line.
    ASSERT_TRUE(waitUntil([&] { return readFile(hourFile(2026052013)).size() == 100 * 15; }));
}

TEST_F(MYLogWriter, MovingTheFolderWhileWritingLosesNothing) {
    const fs::path other = dir / "other";
    fs::create_directory(other);
    std::atomic<bool> done{false};
    std::thread mover([&] {
        for (int i = 0; !done.load(); ++i) {
            log->setLogSavePath(i % 2 ? other.string() : dir.string());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    constexpr int kLines = 5000;
    for (int i = 0; i < kLines; ++i) {
        // Every hour change may open the file in the other folder.
        now.store(localMs(2026, 5, 20, 10 + i % 4, 0, 0, 0));
        log->writeLog("l");
    }
    ASSERT_TRUE(drained());
    done.store(true);
    // The mover calls into log, so it must end before log is destroyed.
    mover.join();
    log.reset();
    size_t bytes = 0;
    for (const auto& folder : {dir, other})
        for (int hour = 10; hour < 14; ++hour) bytes += readFile(folder / ("20260520" + std::to_string(hour) + ".log")).size();
    // Each line is "00:00:000]l" and a newline, 12 bytes, so both folders together must hold
    // 60000.
    EXPECT_EQ(static_cast<size_t>(kLines) * 12, bytes);
}

} // namespace
