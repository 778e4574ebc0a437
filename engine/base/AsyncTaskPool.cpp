// Worker threads of the task pool and the hand-over of their callbacks to the main thread.
#include "engine/base/AsyncTaskPool.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "platform/Thread.h"
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace cc {

namespace {

struct Task {
    std::function<void()> work;
    AsyncTaskPool::TaskCallBack callback;
    void* param = nullptr;
    Scheduler* scheduler = nullptr; // the director's when the task was given
};

// The index is not checked here: enqueue creates a Worker only after testing its type against
// TASK_MAX_TYPE, so 0 to 2 arrive, and a new task type needs a name in this table.
const char* typeName(int type) {
    static const char* const names[] = {"IO", "network", "other"};
    return names[type];
}

} // namespace

// The mutex guards tasks, running and stopping, which the pool's callers share with the thread in
// loop().
struct AsyncTaskPool::Worker {
    explicit Worker(int taskType) : type(taskType) {}
    const int type;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    // Is 0 or 1, since one thread takes the tasks in turn.
    int running = 0;
    bool stopping = false;
    std::thread thread;

    void loop() {
        for (;;) {
            Task task;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The condition is tested before sleeping, so a task queued before the thread got
                // here is not missed, and a spurious wake goes back to waiting.
                wake.wait(lock, [this] { return stopping || !tasks.empty(); });
                // Tested before the queue is read, so a stop wins over waiting tasks.
                if (stopping) return;
                task = std::move(tasks.front());
                tasks.pop_front();
                // Raised under the same lock as the pop, so pendingTasks cannot see the task in
                // neither place.
                ++running;
            }
            if (task.work) {
                // An exception leaving a thread's function would end the process. After a failure
                // the callback still runs and is not told of it.
                try {
                    task.work();
                } catch (const std::exception& e) {
                    cc::log("AsyncTaskPool: a task of kind %s failed: %s", typeName(type), e.what());
                } catch (...) {
                    cc::log("AsyncTaskPool: a task of kind %s failed", typeName(type));
                }
            }
            if (task.callback) {
                task.scheduler->performFunctionInMainThread(
                    [callback = std::move(task.callback), param = task.param] { callback(param); });
            }
            // Lowered only after the callback is handed over, so a count of 0 means that callbacks
            // are queued, not that they have run.
            std::lock_guard<std::mutex> lock(mutex);
            --running;
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            tasks.clear();
        }
        wake.notify_all();
        // Waits for a task already running, which still hands over its callback. The thread uses
        // this Worker until then, so it must not be freed earlier.
        if (thread.joinable()) thread.join();
    }
};

AsyncTaskPool* AsyncTaskPool::getInstance() {
    static AsyncTaskPool shared;
    return &shared;
}

void AsyncTaskPool::destroyInstance() { getInstance()->stopAll(); }

AsyncTaskPool::AsyncTaskPool() = default;

AsyncTaskPool::~AsyncTaskPool() { stopAll(); }

void AsyncTaskPool::stopAll() {
    for (auto& worker : _workers) {
        if (worker) worker->stop();
        // The empty slot makes the next enqueue build a new Worker with stopping false.
        worker.reset();
    }
}

void AsyncTaskPool::stopTasks(TaskType type) {
    const int index = static_cast<int>(type);
    if (index < 0 || index >= static_cast<int>(TaskType::TASK_MAX_TYPE) || !_workers[index]) return;
    std::lock_guard<std::mutex> lock(_workers[index]->mutex);
    _workers[index]->tasks.clear();
}

void AsyncTaskPool::enqueue(TaskType type, TaskCallBack callback, void* callbackParam, std::function<void()> task) {
    const int index = static_cast<int>(type);
    if (index < 0 || index >= static_cast<int>(TaskType::TASK_MAX_TYPE)) {
        cc::log("AsyncTaskPool: no kind of task %d; the task is dropped", index);
        return;
    }
    if (!task && !callback) return;
    auto& worker = _workers[index];
    // The mutex lies inside the Worker and does not guard the slot, so calls that create or reset
    // workers must not overlap.
    if (!worker) {
        worker = std::make_unique<Worker>(index);
        worker->thread = platform::startThread(&Worker::loop, worker.get());
    }
    Task entry{std::move(task), std::move(callback), callbackParam, Scheduler::getMain()};
    {
        std::lock_guard<std::mutex> lock(worker->mutex);
        worker->tasks.push_back(std::move(entry));
    }
    worker->wake.notify_one();
}

void AsyncTaskPool::enqueue(TaskType type, std::function<void()> task) {
    if (!task) return;
    enqueue(type, TaskCallBack(), nullptr, std::move(task));
}

int AsyncTaskPool::pendingTasks(TaskType type) const {
    const int index = static_cast<int>(type);
    if (index < 0 || index >= static_cast<int>(TaskType::TASK_MAX_TYPE) || !_workers[index]) return 0;
    std::lock_guard<std::mutex> lock(_workers[index]->mutex);
    // With three tasks queued and the first one started, this gives 2 + 1 = 3.
    return static_cast<int>(_workers[index]->tasks.size()) + _workers[index]->running;
}

} // namespace cc
