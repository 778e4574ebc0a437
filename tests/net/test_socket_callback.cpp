// The per-connection message queue: what each message kind hands to the handler,
// when messages wait, and who frees their payloads.
#include "NetTestSupport.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "net/Socket.h"
#include <cstring>
#include <gtest/gtest.h>

using nettest::Call;
using nettest::Recorder;

namespace {

// A hand-built message lets a test choose the kind and all number fields freely. The bytes go
// through copyPayload so that the message has a buffer of its own; with null data the payload
// stays null, whatever length says.
SocketMessage numbersMessage(int type, int code, int v1, int v2, const std::string& text, const char* data,
                             int length) {
    SocketMessage m;
    m.type = type;
    m.code = code;
    m.value1 = v1;
    m.value2 = v2;
    m.text = text;
    m.data = data ? copyPayload(data, static_cast<std::size_t>(length)) : nullptr;
    m.length = length;
    return m;
}

// The observer holds this, so a capture must stay where it was built. lines is declared before id
// and so exists before the observer is registered, and the destructor body removes the observer
// before lines goes away.
struct LogCapture {
    LogCapture() : id(cc::addLogObserver([this](const std::string& l) { lines.push_back(l); })) {}
    ~LogCapture() { cc::removeLogObserver(id); }
    int count(const std::string& line) const {
        int n = 0;
        for (auto& l : lines) n += l == line;
        return n;
    }
    std::vector<std::string> lines;
    int id;
};

// expected is read only when delivered is true, so rows for dropped kinds leave it empty.
struct KindRow {
    const char* name;
    SocketMessage message;
    bool delivered;
    Call expected;
};

// Each row gets a new recorder and a new queue with handler 7. expected lists handler, argument
// count, code, two numbers and the bytes: kind 3 with code 5 must arrive as 7, 4, 5, 11, -12,
// "hi", while a status passes two arguments.
TEST(SocketCallback, EachKindReachesTheHandlerWithItsArguments) {
    // The explicit length keeps all seven bytes; built from the literal alone, the string would
    // end at the zero as "abc".
    const std::string withZero("abc\0def", 7);
    std::vector<KindRow> rows = {
        {"status", SocketMessage::status(-3), true, {7, 2, -3, 0, 0, ""}},
        {"data with zero bytes", SocketMessage::received(withZero.data(), 7), true, {7, 2, 1000, 0, 0, withZero}},
        {"numbers and text", numbersMessage(3, 5, 11, -12, "hi", nullptr, 0), true, {7, 4, 5, 11, -12, "hi"}},
        {"numbers and bytes", numbersMessage(4, 6, 1, 2, "", "x\0y", 3), true, {7, 4, 6, 1, 2, std::string("x\0y", 3)}},
        {"kind 2", numbersMessage(2, 9, 0, 0, "", nullptr, 0), false, {}},
        {"kind 5", numbersMessage(5, 9, 0, 0, "", nullptr, 0), false, {}},
    };
    for (auto& row : rows) {
        Recorder rec;
        SocketCallback* cb = SocketCallback::create(7);
        cb->push(row.message);
        // The result counts the messages the pass went through, not handler calls: kinds 2 and 5
        // also give 1 and leave the queue empty.
        EXPECT_EQ(cb->deliverAll(), 1) << row.name;
        EXPECT_EQ(cb->queuedCount(), 0u) << row.name;
        ASSERT_EQ(rec.calls.size(), row.delivered ? 1u : 0u) << row.name;
        if (row.delivered) {
            const Call& got = rec.calls[0];
            const Call& want = row.expected;
            EXPECT_EQ(got.handler, want.handler) << row.name;
            EXPECT_EQ(got.argc, want.argc) << row.name;
            EXPECT_EQ(got.code, want.code) << row.name;
            EXPECT_EQ(got.value1, want.value1) << row.name;
            EXPECT_EQ(got.value2, want.value2) << row.name;
            EXPECT_EQ(got.bytes, want.bytes) << row.name;
        }
        cb->release();
    }
}

TEST(SocketCallback, DataWithoutPayloadIsLoggedAndDropped) {
    Recorder rec;
    LogCapture log;
    SocketCallback* cb = SocketCallback::create(3);
    // No payload is set, so this data message has nothing to hand over; the status pushed behind
    // it shows whether the pass continues.
    SocketMessage broken;
    broken.type = kSocketData;
    broken.code = 1000;
    cb->push(broken);
    cb->push(SocketMessage::status(0));
    EXPECT_EQ(cb->deliverAll(), 2);
    EXPECT_EQ(log.count("[Warnning] unkown error at [SocketCallback::ticking]."), 1);
    EXPECT_EQ(rec.codes(), std::vector<int>{0}) << "the pass goes on after the broken message";
    cb->release();
}

TEST(SocketCallback, DisabledQueueKeepsItsMessages) {
    Recorder rec;
    SocketCallback* cb = SocketCallback::create(3);
    cb->setEnabled(false);
    const char bytes[] = "payload";
    for (int i = 0; i < 3; ++i) cb->push(SocketMessage::received(bytes, 7));
    // Even while disabled the pass reports the three messages it found, so this result is no proof
    // of delivery.
    EXPECT_EQ(cb->deliverAll(), 3);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(cb->queuedCount(), 3u);
    cb->setEnabled(true);
    EXPECT_EQ(cb->deliverAll(), 3);
    EXPECT_EQ(rec.calls.size(), 3u);
    cb->release();
}

TEST(SocketCallback, MessagesWaitForAHandlerWithinABound) {
    Recorder rec;
    LogCapture log;
    // Handler -1 stands for no handler. Each payload is its own index as text, which later shows
    // which end of the queue was cut.
    SocketCallback* cb = SocketCallback::create(-1);
    const std::size_t extra = 5;
    for (std::size_t i = 0; i < SocketCallback::kMaxWaitingWithoutHandler + extra; ++i) {
        std::string n = std::to_string(i);
        cb->push(SocketMessage::received(n.data(), n.size()));
    }
    cb->deliverAll();
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(cb->queuedCount(), SocketCallback::kMaxWaitingWithoutHandler) << "only the oldest are dropped";
    EXPECT_EQ(log.count("[SocketCallback] no handler: dropped 5 waiting messages."), 1);

    cb->setHandler(4);
    cb->deliverAll();
    ASSERT_EQ(rec.calls.size(), SocketCallback::kMaxWaitingWithoutHandler);
    // With five too many, messages "0" to "4" are gone, so the first one delivered is "5" and the
    // last is the bound plus 4.
    EXPECT_EQ(rec.calls.front().bytes, std::to_string(extra));
    EXPECT_EQ(rec.calls.back().bytes, std::to_string(SocketCallback::kMaxWaitingWithoutHandler + extra - 1));
    cb->release();
}

TEST(SocketCallback, TheSchedulerDrainsOncePerFrameUntilStopped) {
    Recorder rec;
    SocketCallback* cb = SocketCallback::create(2);
    cb->startTicking();
    // A second start must not add a registration that the single stopTicking() below would leave
    // running.
    cb->startTicking();
    auto* scheduler = cc::Director::getInstance()->getScheduler();
    EXPECT_TRUE(scheduler->isScheduled("SocketCallback::ticking", cb));
    cb->push(SocketMessage::status(0));
    cb->push(SocketMessage::status(-1));
    cc::Director::getInstance()->mainLoop();
    EXPECT_EQ(rec.codes(), (std::vector<int>{0, -1}));

    cb->stopTicking();
    // Stopping ends only the draining: push still queues, so this status waits and is not lost.
    cb->push(SocketMessage::status(-3));
    cc::Director::getInstance()->mainLoop();
    EXPECT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(cb->queuedCount(), 1u);
    cb->startTicking();
    cb->release(); // destruction unschedules and frees the waiting message
    // cb is destroyed by now and serves only as a lookup key; it must not be dereferenced. The
    // frame after this check would run a tick that was left behind.
    EXPECT_FALSE(scheduler->isScheduled("SocketCallback::ticking", cb));
    cc::Director::getInstance()->mainLoop();
    EXPECT_EQ(rec.calls.size(), 2u);
}

// The handler drops the socket's queue on the first of three data messages: its
// own bytes arrive whole, the other two are freed with the queue, once (ASan).
TEST(SocketCallback, HandlerThatResetsItsSocketEndsThePass) {
    Recorder rec;
    Socket socket;
    socket.setCallback(9);
    SocketCallback* cb = socket.getCallback();
    ASSERT_NE(cb, nullptr);
    for (const char* text : {"first", "second", "third"}) cb->push(SocketMessage::received(text, std::strlen(text)));
    rec.onCall = [&](const Call&) { socket.reset(); };
    // The count is fixed when the pass begins, so it is 3 although the handler runs once. The
    // reset drops the queue during this call, so cb must not be used afterwards.
    EXPECT_EQ(socket.executeAllCallback(), 3);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].bytes, "first");
    EXPECT_EQ(socket.getCallback(), nullptr);
    EXPECT_EQ(socket.executeAllCallback(), 0);

    // A fresh handler gets a fresh, enabled queue.
    rec.onCall = nullptr;
    socket.setCallback(10);
    // No startTicking() is needed here: setCallback() leaves the new queue ticking, so one frame
    // delivers the status.
    socket.getCallback()->push(SocketMessage::status(0));
    cc::Director::getInstance()->mainLoop();
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[1].handler, 10);
}

// A pass delivers what was queued when it began, and a frame no more than its limit:
// a handler whose every call queues another message cannot keep the pass going.
TEST(SocketCallback, APassDeliversOnlyWhatWasQueuedAndAFrameAtMostItsLimit) {
    Recorder rec;
    SocketCallback* cb = SocketCallback::create(3);
    rec.onCall = [&](const Call&) { cb->push(SocketMessage::received("echo", 4)); };
    cb->push(SocketMessage::status(0));
    EXPECT_EQ(cb->deliverAll(), 1);
    EXPECT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(cb->queuedCount(), 1u);
    // With the echo still on, every delivery would queue another message and the last frame below
    // could not be empty.
    rec.onCall = nullptr;

    const std::size_t queued = 2 * SocketCallback::kFrameLimit + 10;
    // One echo is already waiting, so starting at 1 makes the queue hold exactly queued messages:
    // the 4 bytes of "echo" plus queued - 1 single bytes.
    for (std::size_t i = 1; i < queued; ++i) cb->push(SocketMessage::received("x", 1));
    EXPECT_EQ(cb->room()->bytes(), 4 + queued - 1);
    cb->startTicking();
    std::vector<std::size_t> perFrame;
    for (int frame = 0; frame < 4; ++frame) {
        const std::size_t before = rec.calls.size();
        cc::Director::getInstance()->mainLoop();
        perFrame.push_back(rec.calls.size() - before);
    }
    // 2 * kFrameLimit + 10 messages fill two frames, leave 10 for the third and nothing for the
    // fourth.
    EXPECT_EQ(perFrame, (std::vector<std::size_t>{SocketCallback::kFrameLimit, SocketCallback::kFrameLimit, 10, 0}));
    EXPECT_EQ(cb->room()->bytes(), 0u);
    cb->release();
}

} // namespace
