// MYLog on the calling thread: hour ids, flush, the "init.bin" index, expiry and the queue limit.
#include "tests/host/mylog_fixture.h"
#include <optional>

using namespace mylog_test;

namespace {

// Drives MYLog with a clock that the tests set by hand and compares the hour files and the index
// byte for byte. A typical test queues lines while the save path is empty, sets the path again and
// calls flush, so the writing happens at a known point. Unless a test moves the clock, it stands
// at 13:30:00.000 on 20 May 2026, which is where the expected "30:00:000]" comes from.
class MYLogTest : public LogFolder {
protected:
    // Lines queued before a save path is set wait without a writer thread.
    void queueWithoutWriter(const std::function<void()>& writes) {
        log->setLogSavePath("");
        writes();
        log->setLogSavePath(dir.string());
    }
};

TEST_F(MYLogTest, HourIdsAndFileNamesUseLocalTime) {
    // 10:30 UTC is 13:30 three hours east.
    const int64_t utc = 1779273000;  // 2026-05-20 10:30:00 UTC
    EXPECT_EQ(2026052013, MYLog::hourIdOf(utc));
    // An id is year, month, day and hour written as digits, two each after the year, so midnight
    // on 1 January gives 2026010100. localMs counts milliseconds and hourIdOf takes seconds, hence
    // the division.
    EXPECT_EQ(2026010100, MYLog::hourIdOf(localMs(2026, 1, 1, 0, 0, 0, 0) / 1000));
    log->setLogSavePath("/logs");
    EXPECT_EQ("/logs/2026052013.log", log->getFileNameByTimestamp(utc));
    EXPECT_EQ("/logs/2026123123.log", log->logFilePathOf(2026123123));
}

TEST_F(MYLogTest, FlushWritesEachLineIntoTheFileOfItsOwnHour) {
    queueWithoutWriter([&] {
        now.store(localMs(2026, 5, 20, 13, 59, 59, 900));
        log->writeLog("first");
        // Time 0 stands for the clock and not for 1970: the empty line is expected with 59:59:900
        // in the same file as "first".
        log->writeLog("", 0);
        // An explicit time is the entry's; the milliseconds still come from the clock.
        log->writeLog("given", localMs(2026, 5, 20, 13, 5, 7, 0) / 1000);
        now.store(localMs(2026, 5, 20, 14, 0, 0, 100));
        log->writeLog("second");
    });
    log->flush();
    EXPECT_EQ(0u, log->pendingCount());
    // The prefix is minutes, seconds and milliseconds; the hour is in the file name. "given" takes
    // 05:07 from its own time but 900 from the clock, and keeps its place in the queue although
    // its time is earlier.
    EXPECT_EQ("59:59:900]first\n59:59:900]\n05:07:900]given\n", readFile(hourFile(2026052013)));
    EXPECT_EQ("00:00:100]second\n", readFile(hourFile(2026052014)));
    EXPECT_EQ("2026052013;2026052014", index());

    // Appended, never rewritten; a known hour is not indexed twice.
    now.store(localMs(2026, 5, 20, 13, 1, 2, 3));
    queueWithoutWriter([&] { log->writeLog("again"); });
    log->flush();
    EXPECT_EQ("59:59:900]first\n59:59:900]\n05:07:900]given\n01:02:003]again\n", readFile(hourFile(2026052013)));
    EXPECT_EQ("2026052013;2026052014", index());
}

TEST_F(MYLogTest, AFolderThatCannotBeOpenedKeepsTheLines) {
    const fs::path missing = dir / "later";
    log->setLogSavePath("");
    log->writeLog("kept");
    log->setLogSavePath(missing.string());
    LogCapture capture;
    // Two failing flushes in a row show that a retry neither loses the line nor queues it twice.
    log->flush();
    log->flush();
    EXPECT_EQ(1u, log->pendingCount());
    fs::create_directory(missing);
    log->flush();
    EXPECT_EQ("30:00:000]kept\n", readFile(missing / "2026052013.log"));
    EXPECT_EQ("2026052013", readFile(missing / "init.bin"));
}

TEST_F(MYLogTest, ANewSavePathTakesEffectAtTheNextHour) {
    const fs::path other = dir / "other";
    fs::create_directory(other);
    queueWithoutWriter([&] { log->writeLog("a"); });
    log->flush();
    log->setLogSavePath("");
    log->writeLog("b");
    now.store(localMs(2026, 5, 20, 14, 0, 0, 0));
    log->writeLog("c");
    // "b" belongs to the hour already begun in the old folder and still goes there, although the
    // path has changed by the time of the flush. "c" begins a new hour and is the first line to
    // use the new path.
    log->setLogSavePath(other.string());
    log->flush();
    EXPECT_EQ("30:00:000]a\n30:00:000]b\n", readFile(hourFile(2026052013)));
    EXPECT_EQ("00:00:000]c\n", readFile(other / "2026052014.log"));
    // The new folder had no index, yet both hours are listed, so the ids are carried over in
    // memory.
    EXPECT_EQ("2026052013;2026052014", readFile(other / "init.bin"));
}

struct IndexRow {
    const char* name;
    // No value means that no file exists, as opposed to an empty file.
    std::optional<std::string> content;
    std::vector<int> expected;
};

TEST_F(MYLogTest, IndexFileLoadsFieldByField) {
    // Fields end at a semicolon and count by their leading digits, so "12ab" gives 12. A last
    // field without a semicolon needs two bytes: "5" is ignored and "55" is taken. A number too
    // large is skipped without stopping the fields after it.
    const IndexRow rows[] = {
        {"missing", std::nullopt, {}},
        {"empty", "", {}},
        {"two ids", "2026052013;2026052014", {2026052013, 2026052014}},
        {"one-byte trailing field is ignored", "2026052013;5", {2026052013}},
        {"two-byte trailing field counts", "2026052013;55", {2026052013, 55}},
        {"empty fields", ";;2026052013;", {2026052013}},
        {"leading digits only", "2026052013xyz;12ab", {2026052013, 12}},
        {"too large for an id", "99999999999999999999;2026052013", {2026052013}},
    };
    for (const auto& r : rows) {
        std::error_code ec;
        fs::remove(dir / "init.bin", ec);
        if (r.content) writeFile(dir / "init.bin", *r.content);
        // A logger of its own per row, so ids loaded for an earlier row cannot show up in this
        // one.
        MYLog fresh;
        fresh.setLogSavePath(dir.string());
        EXPECT_EQ(r.expected, fresh.indexSnapshot()) << r.name;
    }
}

TEST_F(MYLogTest, CleanExpiredLogDeletesOlderHoursAndKeepsTheIndexTrue) {
    // Now is 20 May 13:30; validity 7 days puts the cutoff at 13 May 13:00.
    const std::vector<int> indexed = {2026051312, 2026051313, 2026051314, 2026051911, 2026052013, 2026050123};
    std::string text;
    for (int id : indexed) {
        text += (text.empty() ? "" : ";") + std::to_string(id);
        writeFile(hourFile(id), "x\n");
    }
    writeFile(dir / "init.bin", text);
    // Not indexed: same hour of the day 4 and 10 days past the validity, another hour, too far back.
    for (int id : {2026050913, 2026050613, 2026050612, 2026050313}) writeFile(hourFile(id), "x\n");

    log->setLogSavePath(dir.string());
    log->cleanExpiredLog(7, now.load() / 1000);

    for (int id : {2026051312, 2026051313, 2026050123, 2026050913, 2026050613})
        EXPECT_FALSE(fs::exists(hourFile(id))) << id;
    // Of the files outside the index, 9 May and 6 May at 13 are gone, 4 and 7 days before the
    // cutoff. 6 May at 12 and 3 May at 13, which is 10 days before it, stay.
    for (int id : {2026051314, 2026051911, 2026052013, 2026050612, 2026050313})
        EXPECT_TRUE(fs::exists(hourFile(id))) << id;
    EXPECT_EQ("2026051314;2026051911;2026052013", index());

    // Now from the clock; a validity of one day removes all but the current hour.
    log->cleanExpiredLog(1);
    // One day back from 20 May 13:30 puts the cutoff at 19 May 13:00, so 2026051911 goes as well.
    EXPECT_EQ("2026052013", index());
}

TEST_F(MYLogTest, CleanExpiredLogRefusesWithoutValidityOrFolder) {
    // An hour from 2020 would be past any validity used here, so its survival shows that the calls
    // refused to work.
    writeFile(hourFile(2020010100), "x\n");
    writeFile(dir / "init.bin", "2020010100");
    LogCapture capture;
    log->setLogSavePath(dir.string());
    log->cleanExpiredLog(0);
    log->cleanExpiredLog(-3);
    EXPECT_EQ(2, capture.count("[WARNING] validity must bigger than 0."));
    log->setLogSavePath("");
    log->cleanExpiredLog(7);
    log->flush();
    EXPECT_EQ(1, capture.count("[WARNING] log file is empty."));
    EXPECT_TRUE(fs::exists(hourFile(2020010100)));
    EXPECT_EQ("2020010100", index());
}

TEST_F(MYLogTest, LinesAcrossManyBlocksAndLongerThanABlockKeepTheirOrder) {
    // Enough lines to fill several queue blocks, with a line longer than a block among them.
    const std::string huge(MYLog::kBlockBytes * 2 + 3, 'h');
    std::string expected;
    queueWithoutWriter([&] {
        for (int i = 0; i < 6000; ++i) {
            // Between 0 and 39 dots vary the length, so the block ends fall at different places
            // within the lines. The expected text grows in queue order, so a swapped, lost or
            // split line shows up.
            const std::string line = "line " + std::to_string(i) + std::string(i % 40, '.');
            log->writeLog(i == 2500 ? huge : line);
            expected += "30:00:000]" + (i == 2500 ? huge : line) + "\n";
        }
    });
    // The default limit has to take all 6000 lines, the long one included; a dropped line would
    // show here before the flush.
    EXPECT_EQ(6000u, log->pendingCount());
    log->flush();
    EXPECT_EQ(0u, log->pendingCount());
    EXPECT_EQ(expected, readFile(hourFile(2026052013)));
    // The blocks come back for the next lines.
    queueWithoutWriter([&] { log->writeLog("after"); });
    log->flush();
    EXPECT_EQ(expected + "30:00:000]after\n", readFile(hourFile(2026052013)));
}

TEST_F(MYLogTest, AFullQueueDropsNewLinesCountsThemAndSaysSoOnce) {
    LogCapture capture;
    queueWithoutWriter([&] {
        // A line such as "l0.." has 4 bytes and counts with kEntryOverhead on top, so the limit
        // holds exactly three. Of ten lines, 3 wait and 7 are dropped.
        log->setQueueLimit(3 * (MYLog::kEntryOverhead + 4));
        for (int i = 0; i < 10; ++i) log->writeLog("l" + std::to_string(i) + "..");
    });
    EXPECT_EQ(3u, log->pendingCount());
    EXPECT_EQ(7u, log->droppedCount());
    EXPECT_EQ(1, capture.count("[WARNING] log queue is full, dropping lines."));
    log->flush();
    queueWithoutWriter([&] { log->writeLog("next"); });
    log->flush();
    // The notice stands after the lines that got into the queue and before the next one, so the
    // gap is marked in the file where it occurred.
    EXPECT_EQ("30:00:000]l0..\n30:00:000]l1..\n30:00:000]l2..\n"
              "30:00:000][MYLog] 7 lines dropped: the log queue was full\n30:00:000]next\n",
              readFile(hourFile(2026052013)));
}

} // namespace
