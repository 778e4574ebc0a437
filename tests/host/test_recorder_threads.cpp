// Recording from the tone device into real MP3 files with the system's LAME.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Director.h"
#include "engine/base/Scheduler.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaEngine.h"
#include "host/NativeFunctions.h"
#include "engine/base/Log.h"
#include "host/Recorder.h"
#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

using recorder::Recorder;

struct Mp3Stats {
    int frames = 0;
    int badFrames = 0;
    double seconds() const { return frames * 1152.0 / 44100.0; }
};

// Walks the MPEG audio frames of a file and checks each header.
Mp3Stats scanMp3(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Mp3Stats s;
    size_t pos = 0;
    while (pos + 4 <= b.size()) {
        if (b[pos] != 0xFF || (b[pos + 1] & 0xE0) != 0xE0) {
            ++s.badFrames;
            break;
        }
        int version = (b[pos + 1] >> 3) & 3;    // 3 = MPEG-1
        int layer = (b[pos + 1] >> 1) & 3;      // 1 = layer III
        int bitrateIndex = b[pos + 2] >> 4;     // 1 = 32 kbit/s for MPEG-1 layer III
        int rateIndex = (b[pos + 2] >> 2) & 3;  // 0 = 44100 Hz
        int padding = (b[pos + 2] >> 1) & 1;
        if (version != 3 || layer != 1 || bitrateIndex != 1 || rateIndex != 0) {
            ++s.badFrames;
            break;
        }
        pos += 144 * 32000 / 44100 + padding;
        ++s.frames;
    }
    return s;
}

// A clock the test moves: the tone device delivers exactly the sound of the time
// the test gives it, however fast or slow the machine is.
class ManualClock : public platform::ToneClock {
public:
    int64_t nowNs() override {
        std::lock_guard<std::mutex> lock(_m);
        return _now;
    }
    void sleepUntil(int64_t dueNs) override {
        std::unique_lock<std::mutex> lock(_m);
        _sleepingUntil = dueNs;
        _changed.notify_all();
        _changed.wait(lock, [&] { return _now >= dueNs || _woken; });
        _woken = false;
        _sleepingUntil = -1;
    }
    void wake() override {
        std::lock_guard<std::mutex> lock(_m);
        _woken = true;
        _changed.notify_all();
    }
    void advance(double seconds) {
        std::lock_guard<std::mutex> lock(_m);
        _now += static_cast<int64_t>(seconds * 1e9);
        _changed.notify_all();
    }
    // Waits until the device has delivered all the time given and sleeps for more.
    bool waitUntilCaughtUp() {
        std::unique_lock<std::mutex> lock(_m);
        return _changed.wait_for(lock, std::chrono::seconds(60), [&] { return _sleepingUntil > _now; });
    }

private:
    std::mutex _m;
    std::condition_variable _changed;
    int64_t _now = 0;
    int64_t _sleepingUntil = -1;
    bool _woken = false;
};

class CountingTone : public platform::ToneCaptureDevice {
public:
    explicit CountingTone(std::string name, double frequency = 440.0,
                          std::shared_ptr<ManualClock> ownClock = std::make_shared<ManualClock>(),
                          std::unique_ptr<platform::CaptureMixer> mixer = nullptr)
        : ToneCaptureDevice(std::move(name), frequency, ownClock, std::move(mixer)), clock(std::move(ownClock)) {}
    bool open() override {
        ++opens;
        return ToneCaptureDevice::open();
    }
    int opens = 0;
    std::shared_ptr<ManualClock> clock;
};

std::string tempPath(const char* name) {
    return std::string(::testing::TempDir()) + "rec_" + std::to_string(getpid()) + "_" + name;
}

void runFrames(int n) {
    for (int i = 0; i < n; ++i) cc::Director::getInstance()->getScheduler()->update(0.016f);
}

// The file is a run of valid frames holding the sound the device delivered: the
// encoder adds at most its start-up delay and the padding of the last frames.
void expectMp3Of(const std::string& path, uint64_t framesDelivered) {
    Mp3Stats stats = scanMp3(path);
    EXPECT_EQ(stats.badFrames, 0) << path;
    const double soundSeconds = framesDelivered / 44100.0;
    EXPECT_GE(stats.seconds(), soundSeconds) << path;
    EXPECT_LE(stats.seconds(), soundSeconds + 3 * 1152 / 44100.0) << path;
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Recorder::instance().reset();
        tones = {std::make_shared<CountingTone>("Mic"), std::make_shared<CountingTone>("Mic", 880.0)};
        Recorder::instance().setDeviceSource([this] {
            return std::vector<std::shared_ptr<platform::CaptureDevice>>(tones.begin(), tones.end());
        });
    }
    void TearDown() override { Recorder::instance().reset(); }
    std::vector<std::shared_ptr<CountingTone>> tones;
};

TEST_F(RecorderTest, ThreeSecondsOfSoundGiveValidFramesOfThatDurationAndOneCompletionOnTheMainThread) {
    std::string path = tempPath("three.mp3");
    ASSERT_TRUE(Recorder::instance().startRecording(0, path));
    tones[0]->clock->advance(3.0); // more than one two-second buffer
    ASSERT_TRUE(tones[0]->clock->waitUntilCaughtUp());
    int completions = 0;
    std::thread::id ranOn;
    ASSERT_TRUE(Recorder::instance().stopRecording([&] {
        ++completions;
        ranOn = std::this_thread::get_id();
    }));
    runFrames(3);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    EXPECT_EQ(tones[0]->framesDelivered(), 3u * 44100u);
    expectMp3Of(path, tones[0]->framesDelivered());
    std::remove(path.c_str());
}

TEST_F(RecorderTest, DeviceListAndIndexChecks) {
    EXPECT_EQ(Recorder::instance().listRecordingDevices(), "Mic||||||Mic");
    EXPECT_FALSE(Recorder::instance().startRecording(2, tempPath("x.mp3")));
    EXPECT_FALSE(Recorder::instance().startRecording(-1, tempPath("x.mp3")));
}

TEST_F(RecorderTest, TwoDevicesOfOneNameStayApart) {
    std::string path = tempPath("second.mp3");
    ASSERT_TRUE(Recorder::instance().startRecording(1, path));
    Recorder::instance().stopRecording(nullptr);
    EXPECT_EQ(tones[0]->opens, 0);
    EXPECT_EQ(tones[1]->opens, 1);
    std::remove(path.c_str());
}

TEST_F(RecorderTest, StartingAgainStopsTheRunningCaptureAndItsCompletionRuns) {
    std::string first = tempPath("first.mp3"), second = tempPath("second2.mp3");
    int completions = 0;
    Recorder::instance().stopRecording([&] { ++completions; }); // nothing records: it waits
    runFrames(2);
    EXPECT_EQ(completions, 0);
    ASSERT_TRUE(Recorder::instance().startRecording(0, first));
    tones[0]->clock->advance(0.5);
    ASSERT_TRUE(tones[0]->clock->waitUntilCaughtUp());
    ASSERT_TRUE(Recorder::instance().startRecording(1, second));
    runFrames(2);
    EXPECT_EQ(completions, 1) << "the first capture's end ran the stored action";
    EXPECT_EQ(tones[0]->framesDelivered(), 22050u);
    expectMp3Of(first, tones[0]->framesDelivered());
    Recorder::instance().stopRecording(nullptr);
    std::remove(first.c_str());
    std::remove(second.c_str());
}

TEST_F(RecorderTest, AFileThatCannotBeOpenedFailsTheStartAndTheStoredCompletionWaits) {
    int completions = 0;
    Recorder::instance().stopRecording([&] { ++completions; });
    EXPECT_FALSE(Recorder::instance().startRecording(0, tempPath("no-such-folder/x.mp3")));
    runFrames(2);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(tones[0]->opens, 0) << "nothing is captured into no file";
    std::string path = tempPath("after.mp3");
    ASSERT_TRUE(Recorder::instance().startRecording(0, path));
    Recorder::instance().stopRecording(nullptr);
    runFrames(2);
    EXPECT_EQ(completions, 0) << "the new stop replaced the stored action";
    std::remove(path.c_str());
}

// The Lua functions handed to stopRecord: each is released once, whether it ran
// at the end of a capture or was replaced by a later stopRecord first.
TEST_F(RecorderTest, StopRecordFunctionsAreReleasedWhenRunOrReplaced) {
    // Functions are called and released only in the state of the installed engine.
    LuaEngine* engine = LuaEngine::getInstance();
    lua_State* L = engine->stack()->state();
    lua_register(L, "stopRecord", native::stopRecord);
    auto functionRefs = [L] {
        lua_getfield(L, LUA_REGISTRYINDEX, LUA_REFID_FUNCTION_MAPPING);
        int n = 0;
        for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) ++n;
        lua_pop(L, 1);
        return n;
    };
    const int before = functionRefs();
    ASSERT_EQ(luaL_dostring(L, "ran = {} stopRecord(function() ran[#ran + 1] = 'first' end)"), 0);
    std::string path = tempPath("released.mp3");
    ASSERT_TRUE(Recorder::instance().startRecording(0, path));
    ASSERT_EQ(luaL_dostring(L, "stopRecord(function() ran[#ran + 1] = 'second' end)"), 0);
    runFrames(2);
    ASSERT_EQ(luaL_dostring(L, "return table.concat(ran, ',')"), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "second");
    lua_settop(L, 0);
    EXPECT_EQ(functionRefs(), before);
    ASSERT_EQ(luaL_dostring(L, "stopRecord(function() end)"), 0);
    Recorder::instance().reset();
    EXPECT_EQ(functionRefs(), before) << "a function forgotten by the recorder is released";
    delete engine;
    cc::AutoreleasePool::getInstance()->clear(); // the stack's own autorelease
    std::remove(path.c_str());
}

// A sound card's simple-mixer elements as a script, and what the recorder set on them.
struct ScriptedElement {
    explicit ScriptedElement(std::string n, bool sw = false, bool vol = false, long lo = 0, long hi = 0)
        : name(std::move(n)), captureSwitch(sw), captureVolume(vol), min(lo), max(hi) {}
    std::string name;
    bool captureSwitch = false, captureVolume = false;
    long min = 0, max = 0;
    std::vector<std::string> sources; // the items of a capture-source enumeration
    int switchedOn = -1;              // -1 while never set
    long volume = -1;                 // -1 while never set
    int chosenSource = -1;            // -1 while never set
};

struct ScriptedCard {
    bool hasMixer = true;
    std::vector<ScriptedElement> elements;
    std::string openedAs;
    int opens = 0, closes = 0;
    const ScriptedElement& operator[](const std::string& name) const {
        for (auto& e : elements)
            if (e.name == name) return e;
        throw std::out_of_range(name);
    }
};

class ScriptedMixerApi : public platform::SimpleMixerApi {
public:
    explicit ScriptedMixerApi(std::shared_ptr<ScriptedCard> card) : _card(std::move(card)) {}
    bool open(const std::string& card) override {
        _card->openedAs = card;
        ++_card->opens;
        return _card->hasMixer;
    }
    void close() override { ++_card->closes; }
    int count() const override { return static_cast<int>(_card->elements.size()); }
    std::string name(int e) const override { return at(e).name; }
    bool hasCaptureSwitch(int e) const override { return at(e).captureSwitch; }
    bool hasCaptureVolume(int e) const override { return at(e).captureVolume; }
    bool isCaptureMono(int) const override { return false; }
    bool captureVolumeRange(int e, long& min, long& max) const override {
        min = at(e).min;
        max = at(e).max;
        return at(e).captureVolume;
    }
    bool setCaptureSwitch(int e, bool on) override {
        at(e).switchedOn = on ? 1 : 0;
        return at(e).captureSwitch;
    }
    bool setCaptureVolume(int e, long value) override {
        at(e).volume = value;
        return at(e).captureVolume;
    }
    bool isCaptureEnum(int e) const override { return !at(e).sources.empty(); }
    std::vector<std::string> enumItemNames(int e) const override { return at(e).sources; }
    bool setEnumItem(int e, unsigned int item) override {
        at(e).chosenSource = static_cast<int>(item);
        return item < at(e).sources.size();
    }

private:
    ScriptedElement& at(int e) const { return _card->elements.at(static_cast<size_t>(e)); }
    std::shared_ptr<ScriptedCard> _card;
};

// Records a second of sound from a tone on a card with the scripted mixer; the lines
// the recorder logged are returned.
std::vector<std::string> recordOnCard(const std::shared_ptr<ScriptedCard>& card) {
    std::vector<std::string> logged;
    const int observer = cc::addLogObserver([&logged](const std::string& line) {
        if (line.rfind("startRecord:", 0) == 0) logged.push_back(line);
    });
    auto clock = std::make_shared<ManualClock>();
    auto device = std::make_shared<CountingTone>(
        "Card", 440.0, clock, platform::cardCaptureMixer("hw:7", std::make_unique<ScriptedMixerApi>(card)));
    {
        Recorder recorder;
        recorder.setDeviceSource([device] { return std::vector<std::shared_ptr<platform::CaptureDevice>>{device}; });
        std::string path = tempPath("card.mp3");
        EXPECT_TRUE(recorder.startRecording(0, path));
        clock->advance(1.0);
        EXPECT_TRUE(clock->waitUntilCaughtUp());
        recorder.stopRecording(nullptr);
        EXPECT_EQ(device->opens, 1);
        expectMp3Of(path, device->framesDelivered());
        EXPECT_EQ(device->framesDelivered(), 44100u);
        std::remove(path.c_str());
    }
    cc::removeLogObserver(observer);
    EXPECT_EQ(card->opens, 1);
    EXPECT_EQ(card->closes, card->hasMixer ? 1 : 0) << "an opened mixer is closed again";
    EXPECT_EQ(card->openedAs, "hw:7");
    return logged;
}

ScriptedElement playback(const std::string& name) { return ScriptedElement(name); }
ScriptedElement captureLine(const std::string& name, long min, long max) { return ScriptedElement(name, true, true, min, max); }
ScriptedElement sourceList(const std::string& name, std::vector<std::string> items) {
    ScriptedElement e{name};
    e.sources = std::move(items);
    return e;
}

TEST(RecorderCardMixer, TheFirstCaptureElementIsSwitchedOnAtItsMaximumAndSelected) {
    auto card = std::make_shared<ScriptedCard>();
    card->elements = {playback("Master"), captureLine("Mic", -20, 47), captureLine("Line", 0, 31),
                      sourceList("Capture Source", {"Line", "Mic", "CD"})};
    EXPECT_TRUE(recordOnCard(card).empty());
    EXPECT_EQ((*card)["Mic"].switchedOn, 1);
    EXPECT_EQ((*card)["Mic"].volume, 47);
    EXPECT_EQ((*card)["Capture Source"].chosenSource, 1);
    EXPECT_EQ((*card)["Line"].switchedOn, -1) << "only the first capture element is touched";
    EXPECT_EQ((*card)["Line"].volume, -1);
    EXPECT_EQ((*card)["Master"].switchedOn, -1);
}

TEST(RecorderCardMixer, AFirstElementNoEnumerationListsLeavesTheSourceAlone) {
    auto card = std::make_shared<ScriptedCard>();
    card->elements = {captureLine("Capture", 0, 63), sourceList("Input Source", {"Front Mic", "Line"})};
    EXPECT_TRUE(recordOnCard(card).empty());
    EXPECT_EQ(card->elements[0].switchedOn, 1);
    EXPECT_EQ(card->elements[0].volume, 63);
    EXPECT_EQ(card->elements[1].chosenSource, -1);
}

// A card without capture elements, or without a mixer, records with its input as it is.
TEST(RecorderCardMixer, CardsWithoutACaptureElementStillRecordWithOneLogLine) {
    struct Row { bool hasMixer; std::vector<ScriptedElement> elements; const char* logged; };
    const Row rows[] = {
        {true, {playback("Master"), playback("PCM")}, "startRecord: the mixer of \"Card\" has no input line; "
                                                      "recording with its input as it is."},
        {true, {}, "startRecord: the mixer of \"Card\" has no input line; recording with its input as it is."},
        {false, {captureLine("Mic", 0, 31)}, "startRecord: Can't open Mixer Device. Recording \"Card\" with its "
                                             "input as it is."},
    };
    for (const Row& r : rows) {
        auto card = std::make_shared<ScriptedCard>();
        card->hasMixer = r.hasMixer;
        card->elements = r.elements;
        const std::vector<std::string> logged = recordOnCard(card);
        ASSERT_EQ(logged.size(), 1u) << r.logged;
        EXPECT_EQ(logged[0], r.logged);
        for (const auto& e : card->elements) EXPECT_EQ(e.switchedOn, -1) << e.name;
    }
}

// Whichever recorder loaded the encoder before, one whose library is missing fails.
TEST(RecorderNoEncoder, MissingLibraryFailsCleanlyWithoutAFile) {
    Recorder working;
    working.loadLameLibrary(); // the real library is loaded in this process
    Recorder recorder("libmp3lame-missing.so.0");
    auto tone = std::make_shared<CountingTone>("Mic");
    recorder.setDeviceSource([tone] { return std::vector<std::shared_ptr<platform::CaptureDevice>>{tone}; });
    std::string path = tempPath("none.mp3");
    std::remove(path.c_str());
    EXPECT_FALSE(recorder.startRecording(0, path));
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(tone->opens, 0);
}

// A recorder that goes while it records (as the process-wide one does at exit)
// first ends the capture: the file is whole, and the stored completion is dropped
// without running, since no script is left to run it.
TEST(RecorderLifetime, DestroyedWhileRecordingEndsTheCaptureFirst) {
    auto tone = std::make_shared<CountingTone>("Mic");
    auto recorder = std::make_unique<Recorder>();
    recorder->setDeviceSource([tone] { return std::vector<std::shared_ptr<platform::CaptureDevice>>{tone}; });
    auto ran = std::make_shared<int>(0);
    recorder->stopRecording([ran] { ++*ran; }); // nothing records: it waits for the next capture's end
    std::string path = tempPath("destroyed.mp3");
    ASSERT_TRUE(recorder->startRecording(0, path));
    tone->clock->advance(2.5);
    ASSERT_TRUE(tone->clock->waitUntilCaughtUp());
    recorder.reset();
    runFrames(2);
    EXPECT_EQ(*ran, 0);
    EXPECT_EQ(ran.use_count(), 1) << "the completion was released";
    EXPECT_EQ(tone->framesDelivered(), 2u * 44100u + 22050u);
    expectMp3Of(path, tone->framesDelivered());
    std::remove(path.c_str());
}

// The devices a game sees are the machine's capture cards only: without one there is
// nothing to list or record from. The tests' tone device is listed only when the
// environment asks for it, which no script can do.
TEST(RecorderDevices, WithoutACaptureCardNothingIsListedOrRecorded) {
    const char* pinned = std::getenv("HOST_TEST_CAPTURE");
    const std::string saved = pinned ? pinned : "";
    const std::string tone = "Tone generator (440 Hz)";

    setenv("HOST_TEST_CAPTURE", "none", 1);
    EXPECT_TRUE(platform::enumerateCaptureDevices().empty());
    {
        Recorder recorder; // the machine's list, as the scripts' recorder has it
        std::string path = tempPath("no-device.mp3");
        std::remove(path.c_str());
        EXPECT_EQ(recorder.listRecordingDevices(), "");
        EXPECT_FALSE(recorder.startRecording(0, path));
        EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file without a device";
    }

    setenv("HOST_TEST_CAPTURE", "tone", 1);
    auto devices = platform::enumerateCaptureDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->name(), tone);

    // The machine's own list (whatever cards it has) never holds the tone device.
    unsetenv("HOST_TEST_CAPTURE");
    for (auto& device : platform::enumerateCaptureDevices()) EXPECT_NE(device->name(), tone);

    if (pinned)
        setenv("HOST_TEST_CAPTURE", saved.c_str(), 1);
    else
        unsetenv("HOST_TEST_CAPTURE");
}
} // namespace
