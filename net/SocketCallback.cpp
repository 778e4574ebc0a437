// Delivery of queued socket messages: one message out of the queue at a time, the
// script handler called with no lock held.
#include "net/SocketCallback.h"
#include "engine/base/Log.h"
#include <utility>

namespace {

SocketHandlerInvoker& invoker() {
    static SocketHandlerInvoker s_invoker;
    return s_invoker;
}

// The bytes a queued message holds beyond its record.
std::size_t payloadBytes(const SocketMessage& m) {
    return m.text.size() + (m.ownsPayload() && m.data && m.length > 0 ? static_cast<std::size_t>(m.length) : 0);
}

// Frees the payload of a message taken out of the queue, whatever the handler does.
struct PayloadGuard {
    SocketMessage& message;
    ~PayloadGuard() { message.releasePayload(); }
};

} // namespace

SocketCallback* SocketCallback::create(int handler) {
    return new (std::nothrow) SocketCallback(handler);
}

void SocketCallback::setHandlerInvoker(SocketHandlerInvoker fn) { invoker() = std::move(fn); }

void SocketCallback::invokeHandler(int handler, const SocketHandlerArgs& args) {
    if (invoker()) invoker()(handler, args);
}

SocketCallback::~SocketCallback() {
    stopTicking();
    {
        std::lock_guard<std::mutex> guard(_lock);
        for (auto& m : _queue) m.releasePayload();
        _queue.clear();
        _size = 0;
    }
    _room->close();
}

void SocketCallback::push(const SocketMessage& message) {
    std::lock_guard<std::mutex> guard(_lock);
    _queue.push_back(message);
    _size.store(_queue.size(), std::memory_order_release);
    _room->add(payloadBytes(message));
}

std::size_t SocketCallback::queuedCount() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _queue.size();
}

void SocketCallback::startTicking() {
    _tick.start(this, [this](float dt) { ticking(dt); });
}

void SocketCallback::stopTicking() { _tick.stop(this); }

void SocketCallback::dropOldestBeyond(std::size_t keep) {
    std::size_t dropped = 0;
    {
        std::lock_guard<std::mutex> guard(_lock);
        while (_queue.size() > keep) {
            _room->remove(payloadBytes(_queue.front()));
            _queue.front().releasePayload();
            _queue.pop_front();
            ++dropped;
        }
        _size.store(_queue.size(), std::memory_order_release);
    }
    if (dropped) cc::log("[SocketCallback] no handler: dropped %zu waiting messages.", dropped);
}

void SocketCallback::ticking(float) { deliver(kFrameLimit); }

void SocketCallback::deliver(std::size_t most) {
    // Messages queued from now on wait for the next pass.
    std::size_t left = _size.load(std::memory_order_acquire);
    if (left == 0) return;
    if (left > most) left = most;
    // A handler may reset the owning connection, which releases the owner's reference.
    retain();
    for (; _enabled && left > 0; --left) {
        if (_handler <= 0) {
            // Without a handler the messages wait for the next one, within a bound.
            dropOldestBeyond(kMaxWaitingWithoutHandler);
            break;
        }
        SocketMessage message;
        {
            std::lock_guard<std::mutex> guard(_lock);
            if (_queue.empty()) break;
            message = std::move(_queue.front());
            _queue.pop_front();
            _size.store(_queue.size(), std::memory_order_release);
        }
        _room->remove(payloadBytes(message));
        PayloadGuard payload{message};

        SocketHandlerArgs args;
        args.code = message.code;
        switch (message.type) {
        case kSocketStatus:
            break;
        case kSocketData:
            if (!message.data) {
                cc::log("[Warnning] unkown error at [SocketCallback::ticking].");
                continue;
            }
            args.bytes = message.data;
            args.length = static_cast<std::size_t>(message.length);
            break;
        case kSocketNumbersText:
        case kSocketNumbersData:
            args.argc = 4;
            args.value1 = message.value1;
            args.value2 = message.value2;
            if (message.type == kSocketNumbersText) {
                args.bytes = message.text.data();
                args.length = message.text.size();
            } else if (message.data) {
                args.bytes = message.data;
                args.length = static_cast<std::size_t>(message.length);
            }
            break;
        default:
            continue;
        }
        if (invoker()) invoker()(_handler, args);
    }
    release();
}

int SocketCallback::deliverAll() {
    const std::size_t queued = queuedCount();
    deliver(queued);
    return static_cast<int>(queued);
}
