// The engine's background task queues: one worker thread per kind of task, results on the main thread.
#pragma once
#include <functional>
#include <memory>

namespace cc {

// Tasks of one kind run one after another, in the order given, on that kind's own
// thread (started with its first task). A task's callback then runs on the main
// thread, through the scheduler that was the director's when the task was given.
class AsyncTaskPool {
public:
    enum class TaskType { TASK_IO, TASK_NETWORK, TASK_OTHER, TASK_MAX_TYPE };
    using TaskCallBack = std::function<void(void*)>;

    // The shared pool. destroyInstance stops its threads (tasks not started are
    // dropped) and the pool starts them again with its next task; the object itself
    // stays, so a handle a script kept never points at freed memory.
    static AsyncTaskPool* getInstance();
    static void destroyInstance();

    AsyncTaskPool();
    ~AsyncTaskPool();
    AsyncTaskPool(const AsyncTaskPool&) = delete;
    AsyncTaskPool& operator=(const AsyncTaskPool&) = delete;

    // Drops the tasks of `type` not started yet; their callbacks never run. A type
    // the pool does not know is ignored.
    void stopTasks(TaskType type);
    // Runs `task` on the thread of `type`, then `callback(callbackParam)` on the main
    // thread. An empty task counts as done at once; an empty callback is not called.
    void enqueue(TaskType type, TaskCallBack callback, void* callbackParam, std::function<void()> task);
    // Runs `task` on the thread of `type`; an empty task is ignored.
    void enqueue(TaskType type, std::function<void()> task);

    // Tasks of `type` waiting or running (for tests and diagnostics).
    int pendingTasks(TaskType type) const;

private:
    struct Worker;
    void stopAll();
    std::unique_ptr<Worker> _workers[static_cast<int>(TaskType::TASK_MAX_TYPE)];
};

} // namespace cc
