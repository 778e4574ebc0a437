// The "config.json" reader: values, wrong types, broken files, repeated reads and screen presets.
#include "engine/files/FileUtils.h"
#include "host/ConfigJsonReader.h"
#include "host/JsonText.h"
#include "tests/host/LogCapture.h"
#include "tests/support/TempDir.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Flattens the settings into one line, so a single comparison also catches a field that changed
// when it should not have. Flags print as 0 or 1, and the ports come in the order console, upload,
// debug. The bind address and the config path are not part of it; tests that care about them check
// them separately.
std::string snapshot(const ConfigJsonReader& r) {
    std::ostringstream out;
    out << "size=" << r.initViewSize().width << "x" << r.initViewSize().height << " name=" << r.viewName()
        << " entry=" << r.entryFile() << " landscape=" << r.landscape() << " top=" << r.windowOnTop()
        << " console=" << r.consoleShown() << " log=" << r.debugLogToFile() << " ports=" << r.consolePort() << ","
        << r.uploadPort() << "," << r.debugPort() << " presets=";
    for (int i = 0; i < r.screenPresetCount(); ++i) {
        ScreenPreset p = r.screenPresetAt(i);
        out << (i ? ";" : "") << p.title << ":" << p.width << "x" << p.height;
    }
    return out.str();
}

// Has to match the format of snapshot() character for character. It ends in "presets=" with
// nothing after it, which lets a test append presets by replacing that word.
const char* const kDefaults =
    "size=960x640 name=simulator entry= landscape=1 top=0 console=0 log=1 ports=6010,6020,1024 presets=";

// The reader is one shared instance, so each test gets a fresh temporary folder as resource root
// and drops the instance before and after itself. Without that, settings read by one test would
// show up in the next.
class ConfigJsonReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root must be in place before the first reader() call of a test, because first use
        // looks for "config.json" through FileUtils.
        cc::FileUtils::getInstance()->setDefaultResourceRootPath(root + "/");
        ConfigJsonReader::purge();
    }
    void TearDown() override { ConfigJsonReader::purge(); }
    std::string write(const std::string& name, const std::string& text) { return dir.write(name, text); }
    // Asks for the instance on each call, because after purge() the next call builds a new reader;
    // a pointer kept from before would not follow that.
    ConfigJsonReader* reader() { return ConfigJsonReader::getInstance(); }

    testsupport::TempDir dir;
    // Has to stay below dir: members are initialised in order of declaration, and this one calls
    // dir.path().
    const std::string root = dir.path();
};

TEST_F(ConfigJsonReaderTest, ReadsTheSampleFile) {
    std::string path = write("sample.json", R"({
        "init_cfg": {"width": 640, "height": 960, "name": "demo", "isLandscape": false,
                     "entry": "src/main.lua", "consolePort": 6010, "uploadPort": 6020},
        "simulator_screen_size": [{"title": "Phone", "width": 720, "height": 1280}]
    })");
    // The folder holds no "config.json" here, so first use finds nothing and leaves the defaults.
    EXPECT_EQ(snapshot(*reader()), kDefaults);
    reader()->readFile(path);
    // The file's 640 by 960 is reported as 960x640 although isLandscape is false: the larger side
    // stands first.
    EXPECT_EQ(snapshot(*reader()),
              "size=960x640 name=demo entry=src/main.lua landscape=0 top=0 console=0 log=1 ports=6010,6020,1024 "
              "presets=Phone:720x1280");
    EXPECT_EQ(reader()->configFilePath(), path);
    EXPECT_TRUE(reader()->document().IsObject());
}

TEST_F(ConfigJsonReaderTest, ReadsEveryKey) {
    // The file lists debugPort 7002 before uploadPort 7001, while the snapshot prints upload
    // before debug, so swapped ports would show.
    std::string path = write("all.json", R"({"init_cfg": {"width": 1136, "height": 640, "name": "full",
        "isLandscape": true, "entry": "boot.lua", "consolePort": 7000, "debugPort": 7002, "uploadPort": 7001,
        "isWindowTop": true, "isShowConsole": true, "isWriteDebugLogToFile": false}})");
    reader()->readFile(path);
    EXPECT_EQ(snapshot(*reader()),
              "size=1136x640 name=full entry=boot.lua landscape=1 top=1 console=1 log=0 ports=7000,7001,7002 presets=");
}

// Each row is one file read over the defaults: what it changes and whether one line is logged.
TEST_F(ConfigJsonReaderTest, ValuesOfTheWrongTypeAreSkippedOneByOne) {
    // The field lines counts the expected log lines and is looked at only when logged is set; with
    // nullptr the log must be empty.
    struct Row {
        const char* name;
        const char* json;
        std::string expected;
        const char* logged; // in the first logged line; nullptr: nothing logged
        size_t lines = 1;
    };
    // Replaces the first match in the defaults: with("6010", "7000") gives "ports=7000,6020,1024".
    // The text to replace must occur there, otherwise find() returns npos and replace() throws.
    auto with = [](const std::string& from, const std::string& to) {
        std::string text = kDefaults;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Width and height count as a pair, so one bad or absent side leaves both at their defaults.
    // 16384 is accepted and 4294967295 refused. Port 0 is ignored silently, while -1 and
    // 2147483648, one past the largest 32-bit int, are ignored with a log line. A bad preset entry
    // is left out alone: A and C survive around entry 1, and two bad entries in one list give two
    // lines.
    const Row rows[] = {
        {"landscape as text", R"({"init_cfg":{"isLandscape":"false"}})", kDefaults, "\"isLandscape\""},
        {"width alone", R"({"init_cfg":{"width":640}})", kDefaults, "\"width\" and \"height\""},
        {"negative height", R"({"init_cfg":{"width":640,"height":-1}})", kDefaults, "\"width\" and \"height\""},
        {"fractional width", R"({"init_cfg":{"width":640.5,"height":960}})", kDefaults, "\"width\" and \"height\""},
        {"square", R"({"init_cfg":{"width":800,"height":800}})", with("960x640", "800x800"), nullptr},
        {"width past any display", R"({"init_cfg":{"width":4294967295,"height":640}})", kDefaults,
         "\"width\" and \"height\""},
        {"largest frame", R"({"init_cfg":{"width":16384,"height":16384}})", with("960x640", "16384x16384"), nullptr},
        {"console port zero", R"({"init_cfg":{"consolePort":0}})", kDefaults, nullptr},
        {"console port negative", R"({"init_cfg":{"consolePort":-1}})", kDefaults, "\"consolePort\""},
        {"console port too large", R"({"init_cfg":{"consolePort":2147483648}})", kDefaults, "\"consolePort\""},
        {"console port", R"({"init_cfg":{"consolePort":7000}})", with("6010", "7000"), nullptr},
        {"upload port as text", R"({"init_cfg":{"uploadPort":"7001"}})", kDefaults, "\"uploadPort\""},
        {"name as number", R"({"init_cfg":{"name":5}})", kDefaults, "\"name\""},
        {"entry as null", R"({"init_cfg":{"entry":null}})", kDefaults, "\"entry\""},
        {"window top as 1", R"({"init_cfg":{"isWindowTop":1}})", kDefaults, "\"isWindowTop\""},
        {"init_cfg as text", R"({"init_cfg":"none"})", kDefaults, "\"init_cfg\" is not an object"},
        {"root is an array", R"([{"init_cfg":{"name":"x"}}])", kDefaults, "not a JSON object"},
        {"unknown keys", R"({"init_cfg":{"fullscreen":true},"other":1})", kDefaults, nullptr},
        {"presets not a list", R"({"simulator_screen_size":{"title":"x"}})", kDefaults, "not an array"},
        {"preset without title",
         R"({"simulator_screen_size":[{"title":"A","width":1,"height":2},{"width":3,"height":4},
             {"title":"C","width":5,"height":6}]})",
         with("presets=", "presets=A:1x2;C:5x6"), "entry 1 needs"},
        {"preset with negative size",
         R"({"simulator_screen_size":[{"title":"A","width":-1,"height":2},"text"]})",
         kDefaults, "entry 0 needs", 2},
    };
    for (const Row& row : rows) {
        // Each row is judged against the defaults, so the values of the previous row have to go.
        ConfigJsonReader::purge();
        std::string path = write("case.json", row.json);
        // Creates the instance before the capture starts, so that only what readFile() logs is
        // counted for the row.
        reader();
        LogCapture log;
        reader()->readFile(path);
        EXPECT_EQ(snapshot(*reader()), row.expected) << row.name;
        if (row.logged) {
            // An assertion that stops the test, because the lines below index the first entry.
            ASSERT_EQ(log.lines.size(), row.lines) << row.name;
            EXPECT_NE(log.lines[0].find(row.logged), std::string::npos) << row.name << ": " << log.lines[0];
            EXPECT_NE(log.lines[0].find(path), std::string::npos) << row.name;
        } else {
            EXPECT_TRUE(log.lines.empty()) << row.name << ": " << (log.lines.empty() ? "" : log.lines[0]);
        }
    }
}

TEST_F(ConfigJsonReaderTest, InvalidJsonLogsOnceAndKeepsEverything) {
    std::string good = write("good.json", R"({"init_cfg":{"name":"kept","consolePort":7000},
        "simulator_screen_size":[{"title":"P","width":1,"height":2}]})");
    reader()->readFile(good);
    const std::string before = snapshot(*reader());

    // A trailing comma, a comment, plain text, and a complete object followed by more text: the
    // reader takes strict JSON only and refuses the whole file for any of these.
    for (const char* text : {"{\"init_cfg\": {\"name\": \"x\",}}", "{ // comment\n}", "not json", "{\"a\":1} trailing"}) {
        std::string bad = write("bad.json", text);
        LogCapture log;
        reader()->readFile(bad);
        ASSERT_EQ(log.lines.size(), 1u) << text;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The reason that follows is left open.
        EXPECT_EQ(log.lines[0].rfind("read json file " + bad + " failed because of ", 0), 0u) << log.lines[0];
        EXPECT_EQ(snapshot(*reader()), before) << text;
        // The path names the file last asked for, even though the settings still come from the
        // good one.
        EXPECT_EQ(reader()->configFilePath(), bad);
        // The last good document stays available.
        EXPECT_STREQ(reader()->document()["init_cfg"]["name"].GetString(), "kept");
    }
}

TEST_F(ConfigJsonReaderTest, DeepNestingIsRefusedWithoutRecursion) {
    std::string good = write("good.json", R"({"init_cfg":{"name":"kept"}})");
    reader()->readFile(good);
    const std::string before = snapshot(*reader());
    // Repeats open and then close: nested(2, "[", "]") gives "[[]]". An empty close leaves the
    // text unfinished, which must still be reported as too deep, not as a syntax error.
    auto nested = [](int levels, const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += open;
        for (int i = 0; i < levels; ++i) text += close;
        return text;
    };
    // 200,000 levels overflowed the stack of a recursive parser; the limit holds for objects too.
    for (const std::string& text : {nested(200000, "[", "]"), nested(200000, "[", ""),
                                    nested(kMaxJsonNesting + 1, "{\"a\":", "}")}) {
        std::string bad = write("deep.json", text);
        LogCapture log;
        reader()->readFile(bad);
        ASSERT_EQ(log.lines.size(), 1u);
        // The 64 is spelled out here while the inputs are built from kMaxJsonNesting, so the two
        // have to be kept in step.
        EXPECT_EQ(log.lines[0], "read json file " + bad + " failed: nested deeper than 64 levels");
        EXPECT_EQ(snapshot(*reader()), before);
    }
    // Exactly at the limit the file is read.
    std::string deepest = "{\"init_cfg\":{\"name\":\"deep\"},\"x\":" + nested(kMaxJsonNesting - 1, "[", "]") + "}";
    // The outer object is a level itself, so kMaxJsonNesting - 1 arrays inside it, 63 when the
    // limit is 64, reach the limit without passing it.
    LogCapture log;
    reader()->readFile(write("deepest.json", deepest));
    EXPECT_TRUE(log.lines.empty()) << log.lines[0];
    EXPECT_EQ(reader()->viewName(), "deep");
}

TEST_F(ConfigJsonReaderTest, MissingOrEmptyFilesChangeOnlyThePath) {
    std::string good = write("good.json", R"({"init_cfg":{"name":"kept"}})");
    reader()->readFile(good);
    const std::string before = snapshot(*reader());
    // Neither case counts as an error: nothing is logged and the settings stay, yet the path moves
    // on to the requested file.
    for (const std::string& path : {root + "/missing.json", write("empty.json", "")}) {
        LogCapture log;
        reader()->readFile(path);
        EXPECT_TRUE(log.lines.empty()) << path;
        EXPECT_EQ(snapshot(*reader()), before) << path;
        EXPECT_EQ(reader()->configFilePath(), path);
    }
}

TEST_F(ConfigJsonReaderTest, LaterReadsKeepWhatTheyDoNotSetAndNeverDuplicatePresets) {
    std::string first = write("first.json", R"({"init_cfg":{"name":"one","consolePort":7000},
        "simulator_screen_size":[{"title":"B","width":2,"height":2},{"title":"A","width":1,"height":1}]})");
    std::string second = write("second.json", R"({"init_cfg":{"name":"two"}})");
    std::string third = write("third.json", R"({"simulator_screen_size":[{"title":"C","width":3,"height":3}]})");

    reader()->readFile(first);
    // Reading the same file twice must leave two presets, not four, and in the file's order: B
    // before A, unsorted.
    reader()->readFile(first);
    EXPECT_EQ(snapshot(*reader()), "size=960x640 name=one entry= landscape=1 top=0 console=0 log=1 "
                                   "ports=7000,6020,1024 presets=B:2x2;A:1x1");
    // This file names neither ports nor presets, so console port 7000 and both presets stay and
    // only the name changes.
    reader()->readFile(second);
    EXPECT_EQ(snapshot(*reader()), "size=960x640 name=two entry= landscape=1 top=0 console=0 log=1 "
                                   "ports=7000,6020,1024 presets=B:2x2;A:1x1");
    // A list that is present replaces the old one as a whole: C alone remains, not B, A and C.
    reader()->readFile(third);
    EXPECT_EQ(snapshot(*reader()), "size=960x640 name=two entry= landscape=1 top=0 console=0 log=1 "
                                   "ports=7000,6020,1024 presets=C:3x3");
    // An index past the end or below zero yields a default preset instead of reading outside the
    // list.
    EXPECT_EQ(reader()->screenPresetAt(5), ScreenPreset());
    EXPECT_EQ(reader()->screenPresetAt(-1), ScreenPreset());
}

TEST_F(ConfigJsonReaderTest, FirstUseReadsTheConfigTheEngineFinds) {
    std::string path = write("config.json", R"({"init_cfg":{"name":"found"}})");
    EXPECT_EQ(reader()->viewName(), "found");
    EXPECT_EQ(reader()->configFilePath(), path);

    // Changing the file has no effect on an existing reader; only the first use after purge()
    // looks for it again.
    write("config.json", R"({"init_cfg":{"name":"changed"}})");
    EXPECT_EQ(reader()->viewName(), "found");
    ConfigJsonReader::purge();
    EXPECT_EQ(reader()->viewName(), "changed");

    fs::remove(path);
    ConfigJsonReader::purge();
    // With the file gone, a new reader falls back to the defaults and keeps an empty path.
    EXPECT_EQ(reader()->viewName(), "simulator");
    EXPECT_EQ(reader()->configFilePath(), "");
}

TEST_F(ConfigJsonReaderTest, StartUpNamingTheFileFirstUseReadReportsItsProblemsOnce) {
    for (const char* text : {R"({"init_cfg":{"name":7}})", "not json"}) {
        ConfigJsonReader::purge();
        std::string path = write("config.json", text);
        // The capture starts before the instance exists, so a line logged during first use counts
        // too. First use and the two explicit reads then meet the same text at the same path, and
        // together they may log only one line.
        LogCapture log;
        reader()->readFile(path);
        reader()->readFile(path);
        EXPECT_EQ(log.lines.size(), 1u) << text;
        // The added space leaves the JSON meaning as it was but changes the text, which is enough
        // for the problem to be reported again.
        write("config.json", std::string(text) + " ");
        reader()->readFile(path);
        EXPECT_EQ(log.lines.size(), 2u) << text << ": a changed file is read again";
    }
    // The same text under another path is that file's first read.
    LogCapture log;
    // Both files hold identical text, so two lines show that path and text together decide whether
    // a read is a repeat.
    reader()->readFile(write("a.json", R"({"init_cfg":{"name":7}})"));
    reader()->readFile(write("b.json", R"({"init_cfg":{"name":7}})"));
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST_F(ConfigJsonReaderTest, Setters) {
    ConfigJsonReader* r = reader();
    // Zero and negative ports are ignored by all three port setters, so the snapshot must still
    // equal the defaults; 1 is already accepted below.
    r->setConsolePort(0);
    r->setUploadPort(-5);
    r->setDebugPort(0);
    EXPECT_EQ(snapshot(*r), kDefaults);
    r->setConsolePort(1);
    r->setUploadPort(2);
    r->setDebugPort(3);
    // Unlike a size from a file, a size set directly is taken without a range check, so 0x0 goes
    // through.
    r->setInitViewSize({0, 0});
    r->setEntryFile("x.lua");
    r->setBindAddress("127.0.0.1");
    EXPECT_EQ(snapshot(*r), "size=0x0 name=simulator entry=x.lua landscape=1 top=0 console=0 log=1 ports=1,2,3 presets=");
    // Checked on its own because snapshot() does not print the address.
    EXPECT_EQ(r->bindAddress(), "127.0.0.1");
}

} // namespace
