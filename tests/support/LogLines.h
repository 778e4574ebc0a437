// The engine's log lines while it lives (any thread may log), for tests that check what was said.
#pragma once
#include "engine/base/Log.h"
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class LogLines {
public:
    LogLines() {
        _id = cc::addLogObserver([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(_mutex);
            _lines.push_back(line);
        });
    }
    ~LogLines() { cc::removeLogObserver(_id); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // How many lines hold `text`.
    int count(const std::string& text) const {
        std::lock_guard<std::mutex> lock(_mutex);
        int n = 0;
        for (const auto& line : _lines) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    bool contain(const std::string& text) const { return count(text) > 0; }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _lines;
    }
    // The first line, or "" (for failure messages).
    std::string first() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _lines.empty() ? std::string() : _lines.front();
    }

private:
    int _id = 0;
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
};

} // namespace testsupport
