// 3D particle systems: a node that runs, pauses and stops, emits particles from its emitters
// into a pool bounded by its quota, ages them and lets its affectors move them, frame by frame.
// Loaded systems come from a particle script and a material file of our own JSON format
// (docs/formats/particle-script-3d.md; the reader is in ParticleScript3D).
#pragma once
#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"
#include <string>
#include <vector>

namespace cc {

class ParticleSystem3D;

// One particle: where it is, where it goes, how long it has left, and how it looks
// (colour and size multiply the render's; rotation in degrees about the view axis).
struct Particle3D {
    Vec3 position;
    Vec3 direction; // units per second
    float timeToLive = 0;
    float totalTimeToLive = 0;
    Color4F color{1, 1, 1, 1};
    Vec3 size{1, 1, 1};
    float rotation = 0;
};

// The system's particles: the active ones in emission order, bounded by the quota.
class ParticlePool {
public:
    ~ParticlePool() { clear(); }
    // A new active particle, or null when the quota is reached.
    Particle3D* create(size_t quota);
    void clear();
    // Drops the newest particles beyond `count`.
    void trim(size_t count);
    // Drops the particles whose time ran out.
    void removeExpired();
    const std::vector<Particle3D*>& getActiveDataList() const { return _active; }
    size_t getActiveCount() const { return _active.size(); }

private:
    std::vector<Particle3D*> _active;
};

// A part that makes particles: `rate` a second, each living `lifetime` seconds, moving along `direction`.
class Particle3DEmitter : public Ref {
public:
    void setEmissionRate(float rate) { _rate = rate; }
    float getEmissionRate() const { return _rate; }
    void setLifetime(float seconds) { _lifetime = seconds; }
    void setDirection(const Vec3& direction) { _direction = direction; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }
    // How many particles are due after `delta` more seconds.
    int due(float delta);
    virtual void initParticle(Particle3D& particle) const;

private:
    float _rate = 0, _lifetime = 1, _owed = 0;
    Vec3 _direction;
    bool _enabled = true;
};

// A part that changes every active particle each step.
class Particle3DAffector : public Ref {
public:
    virtual void updateAffector(Particle3D& particle, float delta) = 0;
};

// What draws a system's particles; this base draws nothing.
class Particle3DRender : public Ref {
public:
    // Queues the particles of `system`, whose node draws with `transform`.
    virtual void render(Renderer* renderer, const Mat4& transform, ParticleSystem3D* system) {}
};

// Draws each particle as a square facing the camera: `quadSize` times the particle's size
// wide and high in world units, centred on the particle, turned by its rotation, in the
// render's colour times the particle's (times the system's displayed colour), textured
// with the whole of `texture` or plain without one. Particles of a
// system that keeps them local are in the system's space, others in the world's.
class Particle3DQuadRender : public Particle3DRender {
public:
    // An empty path draws plain squares; a texture that can't be loaded is logged and
    // plain squares are drawn.
    static Particle3DQuadRender* create(const std::string& texturePath = "");
    // Uses `texture` (may be null) instead.
    void setTexture(class Texture2D* texture);
    ~Particle3DQuadRender() override;

    void render(Renderer* renderer, const Mat4& transform, ParticleSystem3D* system) override;

    void setQuadSize(float size) { _quadSize = size; }
    float getQuadSize() const { return _quadSize; }
    void setColor(const Color4F& color) { _color = color; }
    const Color4F& getColor() const { return _color; }
    class Texture2D* getTexture() const { return _texture; }

private:
    class Texture2D* _texture = nullptr;  // retained
    float _quadSize = 1;
    Color4F _color{1, 1, 1, 1};
    // Each visit's quads (turned to its camera) and their command: every camera drawing the
    // system in a frame queues its own.
    struct Drawing {
        std::vector<V3F_C4B_T2F_Quad> quads;
        QuadCommand command;
    };
    PerVisitCommands<Drawing> _drawings;
};

class ParticleSystem3D : public Node {
public:
    enum class State { STOP = 0, RUNNING = 1, PAUSE = 2 };

    static ParticleSystem3D* create() { return created(new ParticleSystem3D()); }
    ParticleSystem3D() = default;
    ~ParticleSystem3D() override;

    virtual void startParticleSystem();
    // Stops emitting and drops every particle.
    virtual void stopParticleSystem();
    virtual void pauseParticleSystem();
    virtual void resumeParticleSystem();
    int getState() const { return static_cast<int>(_state); }

    // A null emitter, affector or render is taken as "none".
    void setEmitter(Particle3DEmitter* emitter);
    Particle3DEmitter* getEmitter() const { return _emitter; }
    void addAffector(Particle3DAffector* affector);
    void removeAffector(int index);
    void removeAllAffector();
    size_t getAffectorCount() const { return _affectors.size(); }
    void setRender(Particle3DRender* render);
    Particle3DRender* getRender() const { return _render; }

    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }
    void setKeepLocal(bool keepLocal) { _keepLocal = keepLocal; }
    bool isKeepLocal() const { return _keepLocal; }
    // The most particles alive at once; lowering it drops the newest beyond it.
    void setParticleQuota(unsigned int quota);
    unsigned int getParticleQuota() const { return _particleQuota; }
    // A loaded system counts its techniques' particles too.
    virtual unsigned int getAliveParticleCount() const { return static_cast<unsigned int>(_pool.getActiveCount()); }
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }
    ParticlePool& getParticlePool() { return _pool; }

    // One step of a running, enabled system: age, emit, affect.
    void update(float delta) override;
    // The render, when there is one, queues the live particles.
    void draw(Renderer* renderer, const Mat4& transform) override;

protected:
    template <class T>
    static T* created(T* system) {
        system->init();
        system->autorelease();
        return system;
    }
    // Ages, moves and emits for `delta` seconds.
    virtual void step(float delta);

    State _state = State::STOP;
    Particle3DEmitter* _emitter = nullptr;         // retained
    std::vector<Particle3DAffector*> _affectors;   // retained
    Particle3DRender* _render = nullptr;           // retained
    bool _isEnabled = true, _keepLocal = false;
    unsigned int _particleQuota = 0;
    BlendFunc _blendFunc;
    ParticlePool _pool;
};

// Parts of a loaded particle system (the script's kinds are in ParticleScript3D).
class PUEmitter : public Particle3DEmitter {};
class PUListener : public Ref {};
class PUBehaviour : public Ref {};
class PUParticleSystem3D;
// Watches its system each step and acts when its condition holds.
class PUObserver : public Ref {
public:
    virtual void observe(PUParticleSystem3D& system, float delta) {}
};

// A particle system with emitters, listeners, behaviours and observers of its own, measured
// since its start. One loaded from a particle script holds a child system of this class
// per technique; starting, stopping, pausing and resuming it does the same to them. A file
// that cannot be read gives no system (one log line).
class PUParticleSystem3D : public ParticleSystem3D {
public:
    static PUParticleSystem3D* create();
    static PUParticleSystem3D* create(const std::string& filePath);
    static PUParticleSystem3D* create(const std::string& filePath, const std::string& materialPath);
    PUParticleSystem3D();
    ~PUParticleSystem3D() override;
    bool initWithFilePath(const std::string& filePath);
    bool initWithFilePathAndMaterialPath(const std::string& filePath, const std::string& materialPath);
    bool initSystem(const std::string& filePath);

    void startParticleSystem() override;
    void stopParticleSystem() override;
    void pauseParticleSystem() override;
    void resumeParticleSystem() override;
    // Steps the system once by `delta` whatever its state.
    void forceUpdate(float delta);
    void clearAllParticles() { _pool.clear(); }
    float getTimeElapsedSinceStart() const { return _timeElapsedSinceStart; }

    void addEmitter(PUEmitter* emitter);
    void removeAllEmitter();
    size_t getEmitterCount() const { return _emitters.size(); }
    void forceEmission(PUEmitter* emitter, unsigned int requested);
    void addListener(PUListener* listener);
    void removeListener(PUListener* listener);
    void removeAllListener();
    void addBehaviourTemplate(PUBehaviour* behaviour);
    void removeAllBehaviourTemplate();
    void addObserver(PUObserver* observer);
    void removerAllObserver();
    const std::vector<PUEmitter*>& getEmitters() const { return _emitters; }
    unsigned int getAliveParticleCount() const override;
    // The child systems of a loaded script, one per technique.
    std::vector<PUParticleSystem3D*> getTechniques() const;

    void setEmittedSystemQuota(unsigned int quota) { _emittedSystemQuota = quota; }
    unsigned int getEmittedSystemQuota() const { return _emittedSystemQuota; }
    void setEmittedEmitterQuota(unsigned int quota) { _emittedEmitterQuota = quota; }
    unsigned int getEmittedEmitterQuota() const { return _emittedEmitterQuota; }
    void setDefaultWidth(float width) { _defaultWidth = width; }
    float getDefaultWidth() const { return _defaultWidth; }
    void setDefaultHeight(float height) { _defaultHeight = height; }
    float getDefaultHeight() const { return _defaultHeight; }
    void setDefaultDepth(float depth) { _defaultDepth = depth; }
    float getDefaultDepth() const { return _defaultDepth; }
    void setMaxVelocity(float velocity) { _maxVelocity = velocity; }
    float getMaxVelocity() const { return _maxVelocity; }
    void setParticleSystemScaleVelocity(float scale) { _scaleVelocity = scale; }
    float getParticleSystemScaleVelocity() const { return _scaleVelocity; }
    void setMaterialName(const std::string& name) { _materialName = name; }
    const std::string& getMaterialName() const { return _materialName; }
    void setMarkedForEmission(bool marked) { _markedForEmission = marked; }
    bool isMarkedForEmission() const { return _markedForEmission; }

    // The nearest ancestor that is a particle system of this kind.
    PUParticleSystem3D* getParentParticleSystem() const;
    // World position and the scale of the whole ancestry.
    Vec3 getDerivedPosition() const;
    Vec3 getDerivedScale() const;
    // The rotation that keeps local particles with the system, taken from its world transform.
    void calulateRotationOffset();
    // Turns a point about the system's position by that rotation.
    void rotationOffset(Vec3& pos);
    // Moves a particle into the system's space (a particle of a local system stays as it is).
    void makeParticleLocal(Particle3D* particle);

    PUParticleSystem3D* clone();
    void copyAttributesTo(PUParticleSystem3D* system);

protected:
    void step(float delta) override;

private:
    bool load(const std::string& filePath, const std::string& materialPath);
    std::vector<PUEmitter*> _emitters;       // retained
    std::vector<PUListener*> _listeners;     // retained
    std::vector<PUBehaviour*> _behaviours;   // retained
    std::vector<PUObserver*> _observers;     // retained
    unsigned int _emittedSystemQuota = 0, _emittedEmitterQuota = 0;
    float _defaultWidth = 50, _defaultHeight = 50, _defaultDepth = 50;
    float _maxVelocity, _scaleVelocity = 1, _timeElapsedSinceStart = 0;
    std::string _materialName;
    bool _markedForEmission = false;
    Mat4 _rotationOffset;
    Vec3 _rotationCentre;
};

} // namespace cc
