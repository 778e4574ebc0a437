// Shared by the MYLog tests: a settable clock, a temporary log folder and file helpers.
#pragma once
#include "engine/base/Log.h"
#include "host/MYLog.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mylog_test {

namespace fs = std::filesystem;

// Local time three hours east of UTC, so an hour id that used UTC would show.
inline void useTestTimeZone() {
    setenv("TZ", "XST-3", 1);
    tzset();
}

// Milliseconds since the epoch of a local date and time.
inline int64_t localMs(int year, int month, int day, int hour, int minute, int second, int ms) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t)) * 1000 + ms;
}

inline std::string readFile(const fs::path& path) { return testsupport::TempDir::read(path.string()); }

inline void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Bounded wait for the writer thread; false when the condition never held.
inline bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 10000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// Collects the engine's log lines while alive.
class LogCapture {
public:
    LogCapture() {
        _id = cc::addLogObserver([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(_mutex);
            _lines.push_back(line);
        });
    }
    ~LogCapture() { cc::removeLogObserver(_id); }
    int count(const std::string& line) {
        std::lock_guard<std::mutex> lock(_mutex);
        int n = 0;
        for (auto& l : _lines) n += (l == line);
        return n;
    }

private:
    int _id = 0;
    std::mutex _mutex;
    std::vector<std::string> _lines;
};

class LogFolder : public ::testing::Test {
protected:
    void SetUp() override {
        useTestTimeZone();
        now.store(localMs(2026, 5, 20, 13, 30, 0, 0));
        log = std::make_unique<MYLog>([this] { return now.load(); });
    }
    void TearDown() override { log.reset(); }
    fs::path hourFile(int hourId) const { return dir / (std::to_string(hourId) + ".log"); }
    std::string index() const { return readFile(dir / "init.bin"); }

    testsupport::TempDir folder;
    const fs::path dir{folder.path()};
    std::atomic<int64_t> now{0};
    std::unique_ptr<MYLog> log;
};

} // namespace mylog_test
