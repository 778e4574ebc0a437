// A connection's queue of socket messages, drained once per frame on the main thread into one script handler.
#pragma once
#include "engine/base/Ref.h"
#include "net/FrameTick.h"
#include "net/SocketMessage.h"
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>

// One delivery to a script handler, in argument order: `code`, then `value1` and
// `value2` when `argc` is 4, then the `length` bytes as one string.
struct SocketHandlerArgs {
    int argc = 2;
    int32_t code = 0;
    int32_t value1 = 0;
    int32_t value2 = 0;
    const char* bytes = "";
    std::size_t length = 0;
};

// Calls the script function behind `handler` with the arguments. The Lua binding
// installs one at start-up; it is only ever called on the main thread, with no
// queue lock held, so it may close sockets or push new messages.
using SocketHandlerInvoker = std::function<void(int handler, const SocketHandlerArgs& args)>;

// The payload bytes a queue holds, shared with the threads that fill it: a
// producer stops reading from its connection while the queue is over its limit,
// so the peer is held back by TCP flow control instead of filling memory.
class SocketQueueRoom {
public:
    explicit SocketQueueRoom(std::size_t limit) : _limit(limit) {}
    SocketQueueRoom(const SocketQueueRoom&) = delete;
    SocketQueueRoom& operator=(const SocketQueueRoom&) = delete;

    bool hasRoom() const { return _bytes.load(std::memory_order_acquire) < _limit; }
    std::size_t bytes() const { return _bytes.load(std::memory_order_acquire); }
    std::size_t limit() const { return _limit; }

    // Any thread: waits while the queue is over its limit, until `stop()` holds or
    // the queue is gone. Whoever makes `stop()` true calls wake() afterwards.
    template <class Stop>
    void waitForRoom(Stop stop) {
        std::unique_lock<std::mutex> guard(_lock);
        while (!hasRoom() && !_closed && !stop())
            _changed.wait_for(guard, std::chrono::seconds(1));
    }
    // Wakes every waiting producer so that it checks again, and calls the watcher.
    void wake() {
        std::function<void()> watcher;
        {
            std::lock_guard<std::mutex> guard(_lock);
            watcher = _watcher;
        }
        _changed.notify_all();
        if (watcher) watcher();
    }
    // Any thread: for a producer that waits in a poll loop rather than in waitForRoom.
    // `watcher` is called, with the room's lock released, on the thread that frees
    // room or calls wake(); an empty one stops the calls.
    void setWatcher(std::function<void()> watcher) {
        std::lock_guard<std::mutex> guard(_lock);
        _watcher = std::move(watcher);
    }

private:
    friend class SocketCallback;
    void add(std::size_t n) { _bytes.fetch_add(n, std::memory_order_acq_rel); }
    // Wakes the producers when the queue drops below its limit.
    void remove(std::size_t n) {
        const std::size_t before = _bytes.fetch_sub(n, std::memory_order_acq_rel);
        if (before >= limit() && before - n < limit()) wake();
    }
    void close() {
        {
            std::lock_guard<std::mutex> guard(_lock);
            _closed = true;
        }
        _changed.notify_all();
    }

    std::atomic<std::size_t> _bytes{0};
    const std::size_t _limit;
    std::mutex _lock;
    std::condition_variable _changed;
    bool _closed = false; // guarded by _lock
    std::function<void()> _watcher; // guarded by _lock
};

class SocketCallback : public cc::Ref {
public:
    // Main thread. The new object's one reference belongs to the caller.
    static SocketCallback* create(int handler);

    // Main thread, at start-up (the Lua binding) or in tests; an empty invoker
    // drops deliverable messages as if the handler were gone.
    static void setHandlerInvoker(SocketHandlerInvoker invoker);
    // Main thread: calls a script handler directly through the installed invoker.
    static void invokeHandler(int handler, const SocketHandlerArgs& args);

    void setHandler(int handler) { _handler = handler; }
    int getHandler() const { return _handler; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }

    // Any thread. The queue takes over the message's payload.
    void push(const SocketMessage& message);
    // Any thread: the queue's byte count, shared with the producers.
    const std::shared_ptr<SocketQueueRoom>& room() const { return _room; }

    void startTicking();
    void stopTicking();
    bool isTicking() const { return _tick.scheduled(); }

    // One delivery pass; the scheduler runs it every frame. It delivers at most
    // what was queued when it began, and at most the frame limit, so a fast peer
    // cannot hold the frame loop.
    void ticking(float dt);
    // Delivers now what is queued (and no more); returns how many messages that was.
    int deliverAll();

    std::size_t queuedCount() const;

    // Messages wait this long for a handler; beyond it the oldest are dropped.
    static constexpr std::size_t kMaxWaitingWithoutHandler = 4096;
    // Producers stop reading while the queued payloads exceed this many bytes.
    static constexpr std::size_t kByteLimit = 1 << 20;
    // The most messages one frame delivers.
    static constexpr std::size_t kFrameLimit = 512;

    ~SocketCallback() override;

private:
    explicit SocketCallback(int handler) : _handler(handler) {}
    void dropOldestBeyond(std::size_t keep);
    void deliver(std::size_t count);

    bool _enabled = true;
    FrameTick _tick{"SocketCallback::ticking"};
    int _handler = -1;
    mutable std::mutex _lock;
    std::deque<SocketMessage> _queue;
    // Mirrors the queue's size so that an idle frame costs no lock.
    std::atomic<std::size_t> _size{0};
    const std::shared_ptr<SocketQueueRoom> _room = std::make_shared<SocketQueueRoom>(kByteLimit);
};
