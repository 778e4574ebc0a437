// Particle scripts and particle materials of our own JSON format (docs/formats/
// particle-script-3d.md): the emitters, affectors, observers and renders they name, and
// the reader that builds a loaded particle system from them.
#pragma once
#include "engine/particles/ParticleSystem3D.h"
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cc {

// Emits from a shape: a point, a box (`extent` its sides), a circle (`radius`, in the plane
// across `axis`), a sphere (`radius`) or a line (from `position` to `lineEnd`). Particles
// start at `rate` a second, anywhere in the shape (a small generator seeded per emitter),
// moving along `direction` (spread up to `angle` degrees) at `velocity`, living
// `lifetime`, with the emitter's colour and size.
class ShapeEmitter3D : public PUEmitter {
public:
    enum class Shape { Point, Box, Circle, Sphere, Line };
    Shape shape = Shape::Point;
    std::string name;
    Vec3 position, extent, axis{0, 1, 0}, lineEnd, direction{0, 1, 0};
    float radius = 0, angle = 0;
    float velocityMin = 0, velocityMax = 0, lifetimeMin = 1, lifetimeMax = 1;
    Color4F color{1, 1, 1, 1};
    Vec3 size{1, 1, 1};

    void initParticle(Particle3D& particle) const override;

private:
    float random() const;  // 0..1
    mutable uint32_t _seed = 0x2545F491u;
};

// One affector of a script, by kind:
// LinearForce: direction += force * dt. Gravity: pulled toward `point` at `strength`
// units/s^2. Scale: size += rate * dt. Colour: colour from `keys` by the share of life
// used (linear between keys). Rotation: rotation += speed * dt (degrees). Align: rotation
// follows the direction of travel. Jet: speeds up along its direction by `strength`
// units/s^2. Vortex: the direction turns about `axis` by `speed` degrees a second.
class ScriptAffector3D : public Particle3DAffector {
public:
    enum class Kind { LinearForce, Gravity, Scale, Colour, Rotation, Align, Jet, Vortex };
    Kind kind = Kind::LinearForce;
    Vec3 vector;  // force, point, scale rate or axis
    float strength = 0;
    std::vector<std::pair<float, Color4F>> keys;
    void updateAffector(Particle3D& particle, float delta) override;
};

// Watches its technique: OnTime once `threshold` seconds have passed since the start,
// OnCount once `threshold` particles are alive; then (once) its handler acts: enable or
// disable the emitter named `emitter`, or stop the technique.
class ScriptObserver3D : public PUObserver {
public:
    enum class Condition { OnTime, OnCount } condition = Condition::OnTime;
    enum class Handler { EnableEmitter, StopSystem } handler = Handler::StopSystem;
    float threshold = 0;
    std::string emitter;
    bool enable = true;
    void observe(PUParticleSystem3D& system, float delta) override;

private:
    bool _done = false;
};

// Draws each particle as a box, a sphere or a model's triangles of the render's size times
// its own, in its colour times the render's, textured with `texture` (or plain).
class Particle3DShapeRender : public Particle3DRender {
public:
    enum class Shape { Box, Sphere, Model };
    static Particle3DShapeRender* create(Shape shape);
    // A model render's triangles: three corners each, in the model's units.
    static Particle3DShapeRender* createModel(std::vector<Vec3> triangles);
    ~Particle3DShapeRender() override;
    void render(Renderer* renderer, const Mat4& transform, ParticleSystem3D* system) override;
    void setTexture(class Texture2D* texture);
    float size = 1;
    Color4F color{1, 1, 1, 1};

private:
    Shape _shape = Shape::Box;
    std::vector<Vec3> _model;
    class Texture2D* _texture = nullptr;  // retained
    std::vector<V3F_C4B_T2F> _vertices;
    std::vector<unsigned short> _indices;
    std::vector<std::unique_ptr<TrianglesCommand>> _commands;
};

// A named material: a texture (found beside the material file), a blend and a colour.
struct ParticleMaterial3D {
    std::string texture;
    BlendFunc blend{0x0302, 0x0303};
    Color4F color{1, 1, 1, 1};
};

// The limits a script or material file is checked against before anything is made.
struct ParticleScriptLimits {
    static constexpr size_t kMaxFileBytes = 1 << 20;
    static constexpr size_t kMaxTechniques = 16, kMaxParts = 32, kMaxColourKeys = 32;
    static constexpr unsigned kMaxQuota = 100000;
    static constexpr float kMaxRate = 100000, kMaxMagnitude = 1e6f;
};

// The triangle corners of a model file (three a triangle; empty when it does not load).
// The 3d objects register their model reader here; without one, model renders are refused.
using ParticleModelReader = std::vector<Vec3> (*)(const std::string& path);
void setParticleModelReader(ParticleModelReader reader);
// The most triangles a model render draws per particle.
constexpr size_t kMaxParticleModelTriangles = 4096;

// Reads a material file's text; false with *error when it is not one.
bool readParticleMaterials3D(const std::string& text, std::map<std::string, ParticleMaterial3D>* out,
                             std::string* error);
// Builds `system`'s techniques from a script's text with the materials given; textures are
// looked up in `folder`, models in `scriptFolder` (plain relative names only). False with
// *error (and the system left without techniques) when the text is not a usable script.
bool buildParticleSystem3D(PUParticleSystem3D& system, const std::string& text,
                           const std::map<std::string, ParticleMaterial3D>& materials, const std::string& folder,
                           std::string* error, const std::string& scriptFolder = "");
// Reads the script file (and the material file: the one given, else the one the script
// names beside it) and builds `system` from them.
bool loadParticleScript3D(PUParticleSystem3D& system, const std::string& file, const std::string& materialFile,
                          std::string* error);

} // namespace cc
