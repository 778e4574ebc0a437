// Track stepping and notifications. Notifications are queued while the state
// changes and handed to the listener afterwards, one at a time; entries stay
// alive while a notification about them is queued or being told.
#include "engine/spine/AnimationState.h"
#include "engine/base/Log.h"
#include <algorithm>
#include <cmath>

namespace spine {

// Plays queued animations on numbered tracks and poses one skeleton from them. An update advances
// the track times and switches to entries that are due, then rebuilds the pose from the setup pose
// track by track, and finally tells the listener. Changes do not call the listener directly: they
// push notes into a queue that drain empties in order, and a flag keeps a listener's own changes
// from nesting a second drain. The span from trackLast to trackTime is what an entry has yet to
// tell, so trackLast may move only after its events are queued.
int completedLoops(const TrackEntry& entry) {
    if (!(entry.animationEnd > 0)) return entry.trackLast >= 0 ? 1 : 0;
    const float quotient = entry.trackTime / entry.animationEnd;
    return static_cast<int>(static_cast<float>(std::floor(static_cast<double>(quotient))));
}

AnimationState::AnimationState(const SkeletonData& data) : _data(data) {}

AnimationState::~AnimationState() {
    _notes.clear();
    for (auto& track : _tracks) {
        // Queued entries and mixes point only one way; unlink them for clarity.
        for (EntryPtr e = track; e; e = e->next) e->mixingFrom.reset();
    }
}

void AnimationState::setMix(const std::string& from, const std::string& to, float duration) {
    const Animation* a = _data.findAnimation(from);
    const Animation* b = _data.findAnimation(to);
    if (!a || !b) {
        cc::log("Spine: Animation not found: %s", (!a ? from : to).c_str());
        return;
    }
    // The pair has a direction: a mix set from one animation to another says nothing about the way
    // back, which keeps the default. Setting a pair again replaces its duration.
    _mixes[{a, b}] = duration;
}

float AnimationState::getMix(const Animation* from, const Animation* to) const {
    auto it = _mixes.find({from, to});
    return it == _mixes.end() ? _defaultMix : it->second;
}

// Null for a track out of range as well as for an empty one. The entry stays owned by the state.
TrackEntry* AnimationState::getCurrent(int track) const {
    return track >= 0 && track < static_cast<int>(_tracks.size()) ? _tracks[track].get() : nullptr;
}

AnimationState::EntryPtr AnimationState::newEntry(int track, const Animation* animation, bool loop,
                                                  const EntryPtr& last) {
    auto e = std::make_shared<TrackEntry>();
    e->trackIndex = track;
    e->animation = animation;
    e->loop = loop;
    e->animationEnd = animation->duration;
    // The mix time is fixed here against the entry expected to play before this one, so a later
    // setMix does not reach entries already made.
    e->mixDuration = last ? getMix(last->animation, animation) : 0;
    return e;
}

const Animation* AnimationState::prepareTrack(int track, const std::string& name) {
    const Animation* animation = _data.findAnimation(name);
    if (!animation) {
        cc::log("Spine: Animation not found: %s", name.c_str());
        return nullptr;
    }
    if (track < 0 || track >= kMaxTracks) {
        cc::log("Spine: track %d is outside 0..%d", track, kMaxTracks - 1);
        return nullptr;
    }
    // Grown only after both checks, so a failed call leaves the tracks as they were. Using track 3
    // first leaves 0 to 2 as null entries, which the loops over the tracks skip.
    if (track >= static_cast<int>(_tracks.size())) _tracks.resize(track + 1);
    return animation;
}

TrackEntry* AnimationState::setAnimation(int track, const std::string& name, bool loop) {
    const Animation* animation = prepareTrack(track, name);
    if (!animation) return nullptr;
    EntryPtr current = _tracks[track];
    if (current) {
        // Queued entries have not started, so they get a Dispose without Start or End.
        disposeQueue(current->next);
        current->next.reset();
    }
    EntryPtr entry = newEntry(track, animation, loop, current);
    setCurrent(track, entry, true);
    drain();
    return entry.get();
}

TrackEntry* AnimationState::addAnimation(int track, const std::string& name, bool loop, float delay) {
    const Animation* animation = prepareTrack(track, name);
    if (!animation) return nullptr;
    EntryPtr last = _tracks[track];
    while (last && last->next) last = last->next;
    EntryPtr entry = newEntry(track, animation, loop, last);
    if (!last) {
        // On an empty track the entry becomes current and queues its Start at once; its time and
        // pose are held back until the delay has run out.
        entry->delay = std::max(delay, 0.0f);
        setCurrent(track, entry, true);
        drain();
        return entry.get();
    }
    // A delay of 0 or less counts from the end of the entry before it (less its mix).
    if (delay <= 0) {
        const float duration = last->animationEnd;
        if (duration > 0) {
            // A looping entry of length 2 at track time 5 gives 2 * (1 + 2) = 6, the end of the
            // loop it is in. One that does not loop and has passed its end gives its present time.
            delay += last->loop ? duration * (1 + std::floor(last->trackTime / duration))
                                : std::max(duration, last->trackTime);
            // Taking the mix off lets it finish at that point instead of starting there: 6 with a
            // mix of 0.5 becomes 5.5.
            delay -= getMix(last->animation, animation);
        } else {
            // Without a length there is no end to count from, so the switch falls due at the time
            // already reached.
            delay = last->trackTime;
        }
    }
    // For a queued entry the delay is a track time of the entry before it, not a countdown of its
    // own.
    entry->delay = std::max(delay, 0.0f);
    last->next = entry;
    return entry.get();
}

void AnimationState::setCurrent(int track, EntryPtr entry, bool interrupt) {
    EntryPtr from = _tracks[track];
    _tracks[track] = entry;
    if (from) {
        if (interrupt) queue(TrackEventType::Interrupt, from);
        // An entry that was never shown, or no mix time: it ends at once.
        if (entry->mixDuration > 0 && from->trackLast >= 0) {
            // Only one entry mixes out below the current one. When C replaces B while A is still
            // mixing into B, A ends here and its share of the pose goes at once.
            if (from->mixingFrom) {
                endEntry(from->mixingFrom);
                from->mixingFrom.reset();
            }
            // This link keeps the replaced entry alive and playing after its track slot has been
            // overwritten.
            entry->mixingFrom = from;
            entry->mixTime = 0;
        } else {
            endEntry(from);
        }
    }
    // Start comes after the old entry's notes: without a mix the order is Interrupt, End, Dispose,
    // Start. With a mix, End and Dispose follow when the mix is done.
    queue(TrackEventType::Start, entry);
}

void AnimationState::endEntry(const EntryPtr& entry) {
    for (EntryPtr e = entry; e; e = e->mixingFrom) {
        // An entry can be reached again through a mixing link; the flag keeps its End and Dispose
        // from being told twice.
        if (e->disposed) continue;
        queue(TrackEventType::End, e);
        queue(TrackEventType::Dispose, e);
        e->disposed = true;
    }
}

void AnimationState::disposeQueue(EntryPtr entry) {
    for (; entry; entry = entry->next) {
        queue(TrackEventType::Dispose, entry);
        entry->disposed = true;
    }
}

void AnimationState::clearTrack(int track) {
    if (track < 0 || track >= static_cast<int>(_tracks.size()) || !_tracks[track]) return;
    // The slot is emptied before anything is told, so a listener asking for the current entry gets
    // null.
    EntryPtr current = std::move(_tracks[track]);
    _tracks[track].reset();
    disposeQueue(current->next);
    current->next.reset();
    endEntry(current);
    drain();
}

void AnimationState::clearTracks() {
    // Called from inside a listener, the flag is already set: it must stay set, and the drain loop
    // already running tells these notes too.
    const bool outer = !_draining;
    _draining = true;  // tell the listener once, after every track is clear
    for (size_t i = 0; i < _tracks.size(); ++i) clearTrack(static_cast<int>(i));
    _tracks.clear();
    if (outer) {
        _draining = false;
        drain();
    }
}

void AnimationState::update(float delta, Skeleton& skeleton) {
    advance(delta);
    apply(skeleton);
    // Told last because a listener may resize or clear the tracks, which the loops in advance and
    // apply are walking.
    drain();
}

void AnimationState::advance(float delta) {
    delta *= _timeScale;
    for (size_t i = 0; i < _tracks.size(); ++i) {
        EntryPtr current = _tracks[i];
        if (!current) continue;
        float step = delta * current->timeScale;
        if (current->delay > 0) {
            current->delay -= step;
            if (current->delay > 0) continue;
            // The part of the step beyond the delay is played: a delay of 0.1 and a step of 0.25
            // leave 0.15.
            step = -current->delay;
            current->delay = 0;
        }
        if (current->mixingFrom) {
            // The mix clock follows the state's time scale but not the entry's, while the outgoing
            // entry goes on at its own speed.
            current->mixTime += delta;
            current->mixingFrom->trackTime += delta * current->mixingFrom->timeScale;
        }
        EntryPtr next = current->next;
        current->trackTime += step;
        // The next queued entry starts once this one has played for its delay.
        if (next && current->trackTime >= next->delay) {
            // The current entry plays up to the switch and tells what it passed.
            const float overshoot = current->trackTime - next->delay;
            // With a delay of 1 and a track time of 1.25, this entry stops at 1 and the next one
            // starts at 0.25 times its own time scale.
            current->trackTime = next->delay;
            queueTimedEvents(current);
            // Keeps apply from telling these events again while the entry mixes out, and marks it
            // as shown, which setCurrent requires before it mixes.
            current->trackLast = current->trackTime;
            next->trackTime = overshoot * next->timeScale;
            next->delay = 0;
            // The next entry may soon hold this one through mixingFrom; leaving this link in place
            // would make the two keep each other alive.
            current->next.reset();
            setCurrent(static_cast<int>(i), next, true);
        }
    }
}

namespace {

float animationTime(const TrackEntry& e) {
    const float end = e.animationEnd;
    // A looping entry of length 2 at track time 5 is posed at 1; otherwise the last pose is held.
    if (e.loop && end > 0) return std::fmod(e.trackTime, end);
    return std::min(e.trackTime, end);
}

// Bones keyed by the animation mixed out but not by the one mixed in go back
// toward their setup pose as the mix goes on.
void mixOutToSetup(const Animation& from, const Animation& to, Skeleton& skeleton, float alpha) {
    auto& bones = skeleton.bones();
    for (const auto& [b, kinds] : from.keyedBones) {
        // Leaves only the kinds of movement that the incoming animation does not key on this bone;
        // the others are already blended by its own timelines.
        const unsigned only = kinds & ~to.keyedKinds(b);
        if (!only) continue;
        Bone& bone = bones[b];
        const BoneData& s = *bone.data;
        if (only & (1u << BoneTimeline::Rotate)) {
            const float diff = s.rotation - bone.rotation;
            bone.rotation += (diff - 360.0f * std::round(diff / 360.0f)) * alpha;
        }
        if (only & (1u << BoneTimeline::Translate)) {
            bone.x += (s.x - bone.x) * alpha;
            bone.y += (s.y - bone.y) * alpha;
        }
        if (only & (1u << BoneTimeline::Scale)) {
            bone.scaleX += (s.scaleX - bone.scaleX) * alpha;
            bone.scaleY += (s.scaleY - bone.scaleY) * alpha;
        }
        if (only & (1u << BoneTimeline::Shear)) {
            bone.shearX += (s.shearX - bone.shearX) * alpha;
            bone.shearY += (s.shearY - bone.shearY) * alpha;
        }
    }
}

} // namespace

void AnimationState::apply(Skeleton& skeleton) {
    // Each frame is built anew, so local bone values set between updates do not last.
    skeleton.setToSetupPose();
    for (size_t i = 0; i < _tracks.size(); ++i) {
        EntryPtr current = _tracks[i];
        if (!current || current->delay > 0) continue;
        if (EntryPtr from = current->mixingFrom) {
            const float alpha =
                current->mixDuration > 0 ? std::min(1.0f, current->mixTime / current->mixDuration) : 1.0f;
            // The outgoing animation is applied in full and the incoming one blended over it: 0.1
            // into a mix of 0.4 gives an alpha of 0.25.
            applyAnimation(*from->animation, skeleton, animationTime(*from), 1);
            applyAnimation(*current->animation, skeleton, animationTime(*current), alpha);
            mixOutToSetup(*from->animation, *current->animation, skeleton, alpha);
            queueTimedEvents(from);
            from->trackLast = from->trackTime;
            if (alpha >= 1) {
                endEntry(from);
                current->mixingFrom.reset();
            }
        } else {
            applyAnimation(*current->animation, skeleton, animationTime(*current), 1);
        }
        queueTimedEvents(current);
        current->trackLast = current->trackTime;
    }
    skeleton.updateWorldTransform();
}

void AnimationState::queueTimedEvents(const EntryPtr& entry) {
    const float last = entry->trackLast, now = entry->trackTime;
    // The comparison is written so that a NaN time also leaves here.
    if (!(now > last) || !std::isfinite(now)) return;  // no step, or a time no loop count can follow
    const Animation& anim = *entry->animation;
    const float end = entry->animationEnd;
    auto fire = [&](const EventKey& key) {
        auto e = std::make_shared<Event>();
        e->data = &_data.events[key.data];
        e->intValue = key.intValue;
        e->floatValue = key.floatValue;
        e->stringValue = key.stringValue;
        e->time = key.time;
        queue(TrackEventType::Event, entry, std::move(e));
    };
    bool complete;
    if (entry->loop && end > 0) {
        // With length 2, last 3.5 and now 4.5, loops 1 and 2 are searched: a key at 0.2 lies at
        // 2.2 and 4.2, and only 4.2 fires.
        const double to = std::floor(now / end);
        // A long step tells at most the last few loops' events.
        const double from = std::max(static_cast<double>(std::floor(std::max(last, 0.0f) / end)), to - 16);
        for (double k = from; k <= to; ++k)
            for (const EventKey& key : anim.events) {
                const double at = k * end + key.time;
                if (key.time < end && at > last && at <= now) fire(key);
            }
        complete = to > from;
    } else {
        for (const EventKey& key : anim.events)
            if (key.time > last && key.time <= now && key.time <= end) fire(key);
        // Told in the one step that crosses the end. An entry without length completes on its
        // first step, since trackLast starts at -1.
        complete = last < end && now >= end;
    }
    if (complete) queue(TrackEventType::Complete, entry);
}

void AnimationState::queue(TrackEventType type, const EntryPtr& entry, std::shared_ptr<Event> event) {
    _notes.push_back(Note{type, entry, std::move(event)});
}

void AnimationState::drain() {
    if (_draining) return;  // a listener's own changes are told by the loop below
    _draining = true;
    while (!_notes.empty()) {
        // Holding the note here keeps its entry alive through the call, even if the listener
        // clears the track.
        Note note = std::move(_notes.front());
        _notes.pop_front();
        // Without a listener the note is dropped, not kept for a later one.
        if (_listener) {
            Listener listener = _listener;  // the listener may replace itself
            listener(note.type, note.entry.get(), note.event.get());
        }
    }
    _draining = false;
}

} // namespace spine
