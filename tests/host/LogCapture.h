// Collects the engine log lines written while it lives, for tests that check what was reported.
#pragma once
#include "engine/base/Log.h"
#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture() : _id(cc::addLogObserver([this](const std::string& line) { lines.push_back(line); })) {}
    ~LogCapture() { cc::removeLogObserver(_id); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool anyContains(const std::string& text) const {
        for (auto& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    std::vector<std::string> lines;

private:
    int _id;
};
