// Log observers seen from several threads: a removed observer is never running afterwards.
#include "engine/base/Log.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

TEST(LogObservers, NoThreadIsInsideARemovedObserver) {
    std::atomic<bool> stop{false};
    std::thread logger([&] {
        while (!stop) {
            cc::log("from the logging thread");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int round = 0; round < 20; ++round) {
        auto sink = std::make_unique<std::string>();
        std::string* target = sink.get();
        std::atomic<int> calls{0};
        int id = cc::addLogObserver([target, &calls](const std::string& line) {
            ++calls;
            // Long enough that a removal on another thread lands while this call runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            target->append(line);
        });
        while (calls == 0) std::this_thread::yield();
        cc::removeLogObserver(id);
        sink.reset(); // the observer's owner goes away as soon as removal returns
    }
    stop = true;
    logger.join();
}

TEST(LogObservers, AnObserverMayLogAndRemoveItself) {
    int id = 0;
    int seen = 0;
    id = cc::addLogObserver([&](const std::string& line) {
        ++seen;
        if (line == "first") {
            cc::log("second");
            cc::removeLogObserver(id);
        }
    });
    cc::log("first");
    cc::log("third");
    EXPECT_EQ(seen, 2) << "first and the nested second; nothing after the removal";
}

} // namespace
