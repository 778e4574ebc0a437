// Touches and accelerometer readings as the engine hands them to listeners.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"

namespace cc {

// A point that moves: where it started, where it was and where it is (view coordinates).
struct PointHistory {
    Vec2 start, previous, current;
    bool started = false;
    void moveTo(const Vec2& point) {
        previous = current;
        current = point;
        if (!started) {
            start = point;
            previous = point;
            started = true;
        }
    }
};

class Touch : public Ref {
public:
    Touch() = default;
    // A new point of the touch in view coordinates; the first one is also its start.
    void setTouchInfo(int id, float x, float y, float force, float maxForce) {
        setTouchInfo(id, x, y);
        _curForce = force;
        _maxForce = maxForce;
    }
    void setTouchInfo(int id, float x, float y) {
        _id = id;
        _points.moveTo(Vec2(x, y));
    }
    int getId() const { return _id; }
    int getID() const { return _id; }
    float getCurrentForce() const { return _curForce; }
    float getMaxForce() const { return _maxForce; }
    // Locations in view coordinates (origin top-left).
    Vec2 getLocationInView() const { return _points.current; }
    Vec2 getPreviousLocationInView() const { return _points.previous; }
    Vec2 getStartLocationInView() const { return _points.start; }
    // Locations in GL coordinates.
    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;
    Vec2 getStartLocation() const;
    Vec2 getDelta() const { return getLocation() - getPreviousLocation(); }

private:
    int _id = 0;
    float _curForce = 0, _maxForce = 0;
    PointHistory _points;
};

class Acceleration : public Ref {
public:
    double x = 0, y = 0, z = 0;
    double timestamp = 0;
    Acceleration() = default;
};

} // namespace cc
