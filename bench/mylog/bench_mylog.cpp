// MYLog against the plain alternatives: throughput beside direct fwrite, caller cost beside a bare locked queue.
#include "host/MYLog.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kLine = "[battle] player 1042 cast skill 17 on 3 targets, damage 1288";
constexpr int kBatch = 10000;

struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "bench-mylog-XXXXXX").string();
        if (!mkdtemp(pattern.data())) abort();
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void waitDrained(MYLog& log) {
    while (log.pendingCount() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Lines per second from writeLog until the writer has written them.
void BM_WriteLogThroughWriter(benchmark::State& state) {
    TempFolder folder;
    MYLog log;
    log.setSyncInterval(0);
    log.setLogSavePath(folder.path.string());
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) log.writeLog(kLine);
        waitDrained(log);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_WriteLogThroughWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same lines formatted and written straight to the file by the caller.
void BM_DirectFwrite(benchmark::State& state) {
    TempFolder folder;
    FILE* f = fopen((folder.path / "direct.log").c_str(), "a");
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            char prefix[16];
            int n = snprintf(prefix, sizeof prefix, "%02d:%02d:%03d]", 30, 0, i % 1000);
            fwrite(prefix, 1, static_cast<size_t>(n), f);
            fwrite(kLine.data(), 1, kLine.size(), f);
            fputc('\n', f);
        }
        fflush(f);
    }
    fclose(f);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_DirectFwrite)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Latencies {
    std::vector<double> ns;
    void report(benchmark::State& state) {
        if (ns.empty()) return;
        std::sort(ns.begin(), ns.end());
        state.counters["p50_ns"] = ns[ns.size() / 2];
        state.counters["p99_ns"] = ns[ns.size() * 99 / 100];
        state.counters["max_ns"] = ns.back();
    }
};

template <typename Push>
void timedPushes(benchmark::State& state, Push push, const std::function<void()>& relieve) {
    Latencies lat;
    lat.ns.reserve(1 << 20);
    int64_t n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        push();
        auto t1 = std::chrono::steady_clock::now();
        if (lat.ns.size() < lat.ns.capacity()) lat.ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        if ((++n & 4095) == 0) {
            state.PauseTiming();
            relieve();
            state.ResumeTiming();
        }
    }
    lat.report(state);
}

// Caller cost of writeLog while the writer thread is writing batches the whole time.
void BM_WriteLogCallerWhileWriterBusy(benchmark::State& state) {
    TempFolder folder;
    MYLog log;
    log.setSyncInterval(0);
    log.setLogSavePath(folder.path.string());
    for (int i = 0; i < 50000; ++i) log.writeLog(kLine);
    timedPushes(state, [&] { log.writeLog(kLine); }, [&] {
        // Keep the writer busy but the queue bounded.
        while (log.pendingCount() > 50000) std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (log.pendingCount() < 5000)
            for (int i = 0; i < 20000; ++i) log.writeLog(kLine);
    });
}
BENCHMARK(BM_WriteLogCallerWhileWriterBusy);

// Context switches of the calling thread so far: voluntary (it waited: a lock,
// a page brought in) and involuntary (the kernel gave its core to another thread).
struct Switches {
    long voluntary = 0;
    long involuntary = 0;
    static Switches now() {
        struct rusage usage {};
        getrusage(RUSAGE_THREAD, &usage);
        return Switches{usage.ru_nvcsw, usage.ru_nivcsw};
    }
};

// The same caller cost, each call told apart by what the caller's thread went
// through meanwhile: calls that kept their core, calls that waited (voluntary
// switch: what the log must never make a caller do) and calls whose core the
// kernel gave away (involuntary switch: the machine's load, not the log).
// Switches are read once per call, after it; a switch between two calls is
// counted on the later one, which errs toward blaming the log.
void BM_WriteLogCallerSwitches(benchmark::State& state) {
    TempFolder folder;
    MYLog log;
    log.setSyncInterval(0);
    log.setLogSavePath(folder.path.string());
    for (int i = 0; i < 50000; ++i) log.writeLog(kLine);
    double maxAll = 0, maxKept = 0, maxWaited = 0, maxPreempted = 0;
    int64_t waited = 0, preempted = 0, calls = 0;
    Switches before = Switches::now();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        log.writeLog(kLine);
        const auto t1 = std::chrono::steady_clock::now();
        const Switches after = Switches::now();
        const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
        maxAll = std::max(maxAll, ns);
        if (after.voluntary != before.voluntary) {
            ++waited;
            maxWaited = std::max(maxWaited, ns);
        } else if (after.involuntary != before.involuntary) {
            ++preempted;
            maxPreempted = std::max(maxPreempted, ns);
        } else {
            maxKept = std::max(maxKept, ns);
        }
        before = after;
        if ((++calls & 4095) == 0) {
            state.PauseTiming();
            while (log.pendingCount() > 50000) std::this_thread::sleep_for(std::chrono::microseconds(50));
            if (log.pendingCount() < 5000)
                for (int i = 0; i < 20000; ++i) log.writeLog(kLine);
            state.ResumeTiming();
            before = Switches::now();
        }
    }
    state.counters["max_ns"] = maxAll;
    state.counters["max_kept_core_ns"] = maxKept;
    state.counters["max_waited_ns"] = maxWaited;
    state.counters["max_preempted_ns"] = maxPreempted;
    state.counters["waited_calls"] = static_cast<double>(waited);
    state.counters["preempted_calls"] = static_cast<double>(preempted);
}
BENCHMARK(BM_WriteLogCallerSwitches);

// Baseline: copying the line into a bare mutex-guarded deque.
void BM_BareLockedQueuePush(benchmark::State& state) {
    std::mutex m;
    std::deque<std::string> q;
    timedPushes(state, [&] {
        std::string copy(kLine);
        std::lock_guard<std::mutex> lock(m);
        q.push_back(std::move(copy));
    }, [&] {
        std::lock_guard<std::mutex> lock(m);
        q.clear();
    });
}
BENCHMARK(BM_BareLockedQueuePush);

} // namespace

BENCHMARK_MAIN();
