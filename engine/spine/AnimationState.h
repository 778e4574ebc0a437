// Numbered tracks of animations over one skeleton: queued entries with delays,
// mixing between named animations, looping, time scale and the notifications
// start, interrupt, end, complete, dispose and user event.
#pragma once
#include "engine/spine/Skeleton.h"
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace spine {

struct Event;
enum class TrackEventType { Start, Interrupt, End, Complete, Dispose, Event };

struct TrackEntry {
    int trackIndex = 0;
    const Animation* animation = nullptr;
    bool loop = false;
    float delay = 0;
    float trackTime = 0;
    float trackLast = -1;  // the track time of the last apply; -1 before the first
    float animationEnd = 0;
    float timeScale = 1;
    float mixTime = 0, mixDuration = 0;
    std::shared_ptr<TrackEntry> mixingFrom;
    std::shared_ptr<TrackEntry> next;
    bool disposed = false;
    // Listeners of this entry alone, by TrackEventType.
    std::function<void(TrackEntry*, Event*)> listeners[6];
};

// A user event as it fires: its data and the values of its key.
struct Event {
    const EventData* data = nullptr;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    float time = 0;
};

// The number of completed loops of an entry: track time over animation end, 0 for
// an animation without length.
int completedLoops(const TrackEntry& entry);

class AnimationState {
public:
    using Listener = std::function<void(TrackEventType, TrackEntry*, Event*)>;

    // Track numbers run from 0 to kMaxTracks - 1.
    static constexpr int kMaxTracks = 1024;

    explicit AnimationState(const SkeletonData& data);
    // Nothing is told of the entries that die with the state.
    ~AnimationState();

    // Mix durations between named animations (from, to), and for pairs without one.
    void setMix(const std::string& from, const std::string& to, float duration);
    float getMix(const Animation* from, const Animation* to) const;
    void setDefaultMix(float duration) { _defaultMix = duration; }

    // Null when the animation is missing (logged).
    TrackEntry* setAnimation(int track, const std::string& name, bool loop);
    TrackEntry* addAnimation(int track, const std::string& name, bool loop, float delay);
    void clearTrack(int track);
    void clearTracks();
    TrackEntry* getCurrent(int track) const;

    void setTimeScale(float scale) { _timeScale = scale; }
    float getTimeScale() const { return _timeScale; }

    // Advances the tracks by delta seconds, poses the skeleton and tells the listener.
    void update(float delta, Skeleton& skeleton);

    // Told of every notification, after the state has finished the step that caused it;
    // it may change the tracks (the new notifications follow in order).
    void setListener(Listener listener) { _listener = std::move(listener); }

private:
    using EntryPtr = std::shared_ptr<TrackEntry>;
    struct Note {
        TrackEventType type;
        EntryPtr entry;
        std::shared_ptr<Event> event;
    };

    // The named animation with room for the track; null (logged) when there is none.
    const Animation* prepareTrack(int track, const std::string& name);
    EntryPtr newEntry(int track, const Animation* animation, bool loop, const EntryPtr& last);
    void setCurrent(int track, EntryPtr entry, bool interrupt);
    void disposeQueue(EntryPtr entry);
    void endEntry(const EntryPtr& entry);
    void advance(float delta);
    void apply(Skeleton& skeleton);
    void queueTimedEvents(const EntryPtr& entry);
    void queue(TrackEventType type, const EntryPtr& entry, std::shared_ptr<Event> event = nullptr);
    void drain();

    const SkeletonData& _data;
    std::vector<EntryPtr> _tracks;
    std::map<std::pair<const Animation*, const Animation*>, float> _mixes;
    float _defaultMix = 0;
    float _timeScale = 1;
    Listener _listener;
    std::deque<Note> _notes;
    bool _draining = false;
};

} // namespace spine
