// Small engine classes that the test units bind: one of each argument and result shape a unit needs.
#pragma once
#include "engine/EngineClasses.h"
#include <string>

namespace cc {

// Registered by the test unit "probe" into module "cc", below the core unit's cc.Node.
class UnitProbe : public Node {
public:
    static UnitProbe* create() {
        auto* probe = new UnitProbe();
        probe->autorelease();
        return probe;
    }
    // A path that may be absent: null is remembered as "(none)".
    void preload(const char* path) { _path = path ? path : "(none)"; }
    void rename(const char* name) { _path = name; }
    const std::string& getPath() const { return _path; }
    void setMaterial(const PhysicsMaterial& material) { _material = material; }
    PhysicsMaterial getMaterial() const { return _material; }
    // Writes the named point into `out`; false when there is no place to write it.
    bool readPoint(const std::string& name, Vec2* out) const {
        if (!out) return false;
        *out = name == "origin" ? Vec2(0, 0) : Vec2(1, 2);
        return true;
    }
    // Two overloads that an implicit int conversion cannot tell apart.
    enum class Format { Png = 0, Jpeg = 1 };
    std::string save(const std::string& file, Format format, bool flip) {
        return file + (format == Format::Jpeg ? ".jpg" : ".png") + (flip ? ":flip" : "");
    }
    std::string save(const std::string& file, bool flip) { return file + ".png" + (flip ? ":flip" : ""); }
    // The defaults of the wrapper, not of the engine, fill the second and third weights.
    float weigh(float a, float b, float c) const { return a + 10 * b + 100 * c; }

private:
    std::string _path;
    PhysicsMaterial _material;
};

namespace probeexp {

// Registered by the test unit "probeexp" into module "ccexp".
class Gauge : public Ref {
public:
    static Gauge* create() {
        auto* gauge = new Gauge();
        gauge->autorelease();
        return gauge;
    }
    void setLevel(long level) { _level = level; }
    long getLevel() const { return _level; }

private:
    long _level = 0;
};

} // namespace probeexp
} // namespace cc
