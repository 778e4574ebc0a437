// A connection's queue of socket messages, drained once per frame on the main thread into one script handler.
#pragma once
#include "engine/Ref.h"
#include "net/FrameTick.h"
#include "net/SocketMessage.h"
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <new>
#include <functional>
#include <mutex>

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

    void startTicking();
    void stopTicking();
    bool isTicking() const { return _tick.scheduled(); }

    // One delivery pass; the scheduler runs it every frame.
    void ticking(float dt);
    // Delivers now; returns how many messages were queued at the call.
    int deliverAll();

    std::size_t queuedCount() const;

    // Messages wait this long for a handler; beyond it the oldest are dropped.
    static constexpr std::size_t kMaxWaitingWithoutHandler = 4096;

    ~SocketCallback() override;

private:
    explicit SocketCallback(int handler) : _handler(handler) {}
    void dropOldestBeyond(std::size_t keep);

    bool _enabled = true;
    FrameTick _tick{"SocketCallback::ticking"};
    int _handler = -1;
    mutable std::mutex _lock;
    std::deque<SocketMessage> _queue;
    // Mirrors the queue's size so that an idle frame costs no lock.
    std::atomic<std::size_t> _size{0};
};
