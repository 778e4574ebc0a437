// Particle systems, the ready-made effects, the batch node and the per-particle data block.
#pragma once
#include "engine/scene/Node.h"
#include "engine/nodes/Sprites.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include <cstdint>
#include <string>
#include <vector>

namespace cc {

class Texture2D;
class SpriteFrame;
class EventCustom;
class ParticleBatchNode;

// The per-particle arrays of a system, one slot per particle it can hold.
class ParticleData {
public:
    ParticleData() = default;
    ~ParticleData() { release(); }
    ParticleData(const ParticleData&) = delete;
    ParticleData& operator=(const ParticleData&) = delete;

    // The most particles one system holds: about 100 MiB of slots.
    static constexpr int MAX_COUNT = 1 << 20;

    // Room for `count` particles (a negative count or one over MAX_COUNT is refused, keeping
    // what was there); the slots start zeroed.
    bool init(int count);
    // Drops every slot.
    void release();
    unsigned int getMaxCount() const { return maxCount; }
    // Copies particle `p2` into slot `p1`; false, changing nothing, for an index outside the arrays.
    bool copyParticle(int p1, int p2);

    std::vector<float> posx, posy, startPosX, startPosY;
    std::vector<float> colorR, colorG, colorB, colorA;
    std::vector<float> deltaColorR, deltaColorG, deltaColorB, deltaColorA;
    std::vector<float> size, deltaSize, rotation, deltaRotation, timeToLive;
    std::vector<unsigned int> atlasIndex;
    // Gravity mode: direction (velocity), radial and tangential acceleration.
    std::vector<float> dirX, dirY, radialAccel, tangentialAccel;
    // Radius mode: angle, its speed, radius and its change per second.
    std::vector<float> angle, degreesPerSecond, radius, deltaRadius;
    unsigned int maxCount = 0;
};

// An emitter: emits particles at a rate, each living for a while and moving by
// gravity (mode GRAVITY) or around the source (mode RADIUS), its colour, size and
// spin moving from their start to their end values.
class ParticleSystem : public Node {
public:
    enum class Mode { GRAVITY = 0, RADIUS = 1 };
    enum class PositionType { FREE = 0, RELATIVE = 1, GROUPED = 2 };
    static constexpr float DURATION_INFINITY = -1;
    static constexpr float START_SIZE_EQUAL_TO_END_SIZE = -1;
    static constexpr float START_RADIUS_EQUAL_TO_END_RADIUS = -1;

    static ParticleSystem* create(const std::string& plistFile);
    static ParticleSystem* createWithTotalParticles(int numberOfParticles);
    // Every system alive, in the order they were made.
    static Vector<ParticleSystem*> getAllParticleSystems();
    // The random source of the variances; a fixed seed gives the same particles again.
    static void setRandomSeed(uint32_t seed);
    // A number in [-1, 1] from that source.
    static float randomMinus1To1();

    ParticleSystem();
    ~ParticleSystem() override;

    bool init() override { return initWithTotalParticles(150); }
    virtual bool initWithTotalParticles(int numberOfParticles);
    // Reads a particle plist (found through the search paths); its texture is taken
    // from the embedded image data or from the file it names, next to the plist.
    bool initWithFile(const std::string& plistFile);
    bool initWithDictionary(ValueMap& dictionary);
    bool initWithDictionary(ValueMap& dictionary, const std::string& dirname);

    void addParticles(int count);
    void stopSystem();
    void resetSystem();
    bool isFull() const { return static_cast<long long>(_particleCount) == _totalParticles; }
    void update(float dt) override;
    void updateWithNoTime() { update(0); }
    // Drawing is recorded: the quads are not built.
    virtual void updateParticleQuads() { ++_quadUpdates; }
    virtual void postStep() {}
    unsigned int getQuadUpdateCount() const { return _quadUpdates; }

    void start() { resumeEmissions(); }
    void stop() { stopSystem(); }
    void pauseEmissions() { _paused = true; }
    void resumeEmissions() { _paused = false; }
    bool isPaused() const { return _paused; }
    bool isActive() const { return _isActive; }

    void onEnter() override;
    void onExit() override;

    // Gravity mode.
    const Vec2& getGravity() const { return _modeA.gravity; }
    void setGravity(const Vec2& g) { _modeA.gravity = g; }
    float getSpeed() const { return _modeA.speed; }
    void setSpeed(float v) { _modeA.speed = v; }
    float getSpeedVar() const { return _modeA.speedVar; }
    void setSpeedVar(float v) { _modeA.speedVar = v; }
    float getTangentialAccel() const { return _modeA.tangentialAccel; }
    void setTangentialAccel(float v) { _modeA.tangentialAccel = v; }
    float getTangentialAccelVar() const { return _modeA.tangentialAccelVar; }
    void setTangentialAccelVar(float v) { _modeA.tangentialAccelVar = v; }
    float getRadialAccel() const { return _modeA.radialAccel; }
    void setRadialAccel(float v) { _modeA.radialAccel = v; }
    float getRadialAccelVar() const { return _modeA.radialAccelVar; }
    void setRadialAccelVar(float v) { _modeA.radialAccelVar = v; }
    bool getRotationIsDir() const { return _modeA.rotationIsDir; }
    void setRotationIsDir(bool v) { _modeA.rotationIsDir = v; }
    // Radius mode.
    float getStartRadius() const { return _modeB.startRadius; }
    void setStartRadius(float v) { _modeB.startRadius = v; }
    float getStartRadiusVar() const { return _modeB.startRadiusVar; }
    void setStartRadiusVar(float v) { _modeB.startRadiusVar = v; }
    float getEndRadius() const { return _modeB.endRadius; }
    void setEndRadius(float v) { _modeB.endRadius = v; }
    float getEndRadiusVar() const { return _modeB.endRadiusVar; }
    void setEndRadiusVar(float v) { _modeB.endRadiusVar = v; }
    float getRotatePerSecond() const { return _modeB.rotatePerSecond; }
    void setRotatePerSecond(float v) { _modeB.rotatePerSecond = v; }
    float getRotatePerSecondVar() const { return _modeB.rotatePerSecondVar; }
    void setRotatePerSecondVar(float v) { _modeB.rotatePerSecondVar = v; }

    // Emission properties (stored as given).
    float getAngle() const { return _angle; }
    void setAngle(float v) { _angle = v; }
    float getAngleVar() const { return _angleVar; }
    void setAngleVar(float v) { _angleVar = v; }
    int getAtlasIndex() const { return _atlasIndex; }
    void setAtlasIndex(int v) { _atlasIndex = v; }
    float getDuration() const { return _duration; }
    void setDuration(float v) { _duration = v; }
    float getEmissionRate() const { return _emissionRate; }
    void setEmissionRate(float v) { _emissionRate = v; }
    Mode getEmitterMode() const { return _emitterMode; }
    void setEmitterMode(Mode m) { _emitterMode = m; }
    const Color4F& getStartColor() const { return _startColor; }
    void setStartColor(const Color4F& c) { _startColor = c; }
    const Color4F& getStartColorVar() const { return _startColorVar; }
    void setStartColorVar(const Color4F& c) { _startColorVar = c; }
    const Color4F& getEndColor() const { return _endColor; }
    void setEndColor(const Color4F& c) { _endColor = c; }
    const Color4F& getEndColorVar() const { return _endColorVar; }
    void setEndColorVar(const Color4F& c) { _endColorVar = c; }
    float getStartSize() const { return _startSize; }
    void setStartSize(float v) { _startSize = v; }
    float getStartSizeVar() const { return _startSizeVar; }
    void setStartSizeVar(float v) { _startSizeVar = v; }
    float getEndSize() const { return _endSize; }
    void setEndSize(float v) { _endSize = v; }
    float getEndSizeVar() const { return _endSizeVar; }
    void setEndSizeVar(float v) { _endSizeVar = v; }
    float getStartSpin() const { return _startSpin; }
    void setStartSpin(float v) { _startSpin = v; }
    float getStartSpinVar() const { return _startSpinVar; }
    void setStartSpinVar(float v) { _startSpinVar = v; }
    float getEndSpin() const { return _endSpin; }
    void setEndSpin(float v) { _endSpin = v; }
    float getEndSpinVar() const { return _endSpinVar; }
    void setEndSpinVar(float v) { _endSpinVar = v; }
    float getLife() const { return _life; }
    void setLife(float v) { _life = v; }
    float getLifeVar() const { return _lifeVar; }
    void setLifeVar(float v) { _lifeVar = v; }
    const Vec2& getPosVar() const { return _posVar; }
    void setPosVar(const Vec2& v) { _posVar = v; }
    PositionType getPositionType() const { return _positionType; }
    void setPositionType(PositionType t) { _positionType = t; }
    const Vec2& getSourcePosition() const { return _sourcePosition; }
    void setSourcePosition(const Vec2& p) { _sourcePosition = p; }
    bool isSourcePositionCompatible() const { return _sourcePositionCompatible; }
    void setSourcePositionCompatible(bool v) { _sourcePositionCompatible = v; }
    unsigned int getParticleCount() const { return _particleCount; }
    const std::string& getResourceFile() const { return _plistFile; }

    int getTotalParticles() const { return _totalParticles; }
    // Grows or shrinks the arrays; the live particles past a smaller total are dropped.
    virtual void setTotalParticles(int total);
    bool isAutoRemoveOnFinish() const { return _autoRemoveOnFinish; }
    void setAutoRemoveOnFinish(bool v) { _autoRemoveOnFinish = v; }
    bool isBlendAdditive() const;
    void setBlendAdditive(bool additive);

    // The texture of the batch node when the system is in one, else its own.
    Texture2D* getTexture() const;
    virtual void setTexture(Texture2D* texture);
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }
    ParticleBatchNode* getBatchNode() const { return _batchNode; }
    virtual void setBatchNode(ParticleBatchNode* batchNode);

    // Where particle `index` shows, in the system's own space: free particles stay
    // where they were emitted in the world, relative ones follow the system's parent,
    // grouped ones follow the system.
    Vec2 getParticlePosition(int index) const;
    const ParticleData& getParticleData() const { return _particleData; }
    // The live particle `index` shows nothing for the rest of its life (its quad keeps no
    // area); false, changing nothing, when no live particle has that index.
    bool hideParticle(int index);

protected:
    // Starts particle `index` from `anchor` (emitterAnchor(), the same for a whole emission).
    void initParticle(int index, const Vec2& anchor);
    Vec2 emitterAnchor() const;
    bool readDictionary(ValueMap& dictionary, const std::string& dirname);
    void loadTexture(ValueMap& dictionary, const std::string& dirname);

    struct GravityMode {
        Vec2 gravity;
        float speed = 0, speedVar = 0, tangentialAccel = 0, tangentialAccelVar = 0;
        float radialAccel = 0, radialAccelVar = 0;
        bool rotationIsDir = false;
    } _modeA;
    struct RadiusMode {
        float startRadius = 0, startRadiusVar = 0, endRadius = 0, endRadiusVar = 0;
        float rotatePerSecond = 0, rotatePerSecondVar = 0;
    } _modeB;

    ParticleData _particleData;
    std::string _plistFile;
    float _elapsed = 0, _emitCounter = 0;
    bool _isActive = true, _paused = false;
    unsigned int _particleCount = 0;
    int _totalParticles = 0, _allocatedParticles = 0;
    int _atlasIndex = 0;
    float _duration = DURATION_INFINITY;
    Vec2 _sourcePosition, _posVar;
    float _life = 0, _lifeVar = 0, _angle = 0, _angleVar = 0;
    Mode _emitterMode = Mode::GRAVITY;
    float _startSize = 0, _startSizeVar = 0, _endSize = 0, _endSizeVar = 0;
    Color4F _startColor, _startColorVar, _endColor, _endColorVar;
    float _startSpin = 0, _startSpinVar = 0, _endSpin = 0, _endSpinVar = 0;
    float _emissionRate = 0;
    Texture2D* _texture = nullptr;
    BlendFunc _blendFunc;
    bool _opacityModifyRGBFromTexture = false;
    PositionType _positionType = PositionType::FREE;
    // -1 when the file counts y downwards ("yCoordFlipped" -1): each particle's motion is
    // mirrored top to bottom; else 1.
    float _yCoordFlipped = 1;
    bool _autoRemoveOnFinish = false;
    bool _sourcePositionCompatible = true;
    ParticleBatchNode* _batchNode = nullptr;
    unsigned int _quadUpdates = 0;
};

class ParticleSystemQuad : public ParticleSystem {
public:
    static ParticleSystemQuad* create();
    static ParticleSystemQuad* create(const std::string& plistFile);
    static ParticleSystemQuad* create(ValueMap& dictionary);
    static ParticleSystemQuad* createWithTotalParticles(int numberOfParticles);

    // The texture and the part of it the quads show (in points).
    void setTextureWithRect(Texture2D* texture, const Rect& rect);
    // The quads show the frame: its texture and its rect, a sheet's quarter-turned frame
    // turned back. A null frame, or one without a texture, changes nothing.
    void setDisplayFrame(SpriteFrame* frame);
    SpriteFrame* getDisplayFrame() const { return _displayFrame; }
    const Rect& getTextureRect() const { return _textureRect; }
    // Whether the rect lies in the texture turned a quarter clockwise (a sheet's rotated frame).
    bool isTextureRectRotated() const { return _textureRectRotated; }
    // After the GL context comes back the quads are rebuilt: recorded.
    void listenRendererRecreated(EventCustom* event) { ++_quadUpdates; }
    void setTexture(Texture2D* texture) override;
    ~ParticleSystemQuad() override;
    ParticleSystemQuad() { _command.setOwner(this); }

    // Queues one quad per live particle: its size and spin about its position, its colour,
    // the system's texture rect (the built-in round texture when it has no texture).
    void draw(Renderer* renderer, const Mat4& transform) override;
    // The small white disc (premultiplied, soft edge) that systems without a texture show.
    static Texture2D* getBuiltInTexture();

protected:
    std::vector<V3F_C4B_T2F_Quad> _drawQuads;
    QuadCommand _command;
    SpriteFrame* _displayFrame = nullptr;
    Rect _textureRect;
    bool _textureRectRotated = false;
};

// The ready-made effects: each sets its own emitter parameters in its init.
#define CC_PARTICLE_PRESET(Name)                                                      \
    class Name : public ParticleSystemQuad {                                          \
    public:                                                                           \
        static Name* create();                                                        \
        static Name* createWithTotalParticles(int numberOfParticles);                 \
        bool init() override;                                                         \
        bool initWithTotalParticles(int numberOfParticles) override;                  \
    };
CC_PARTICLE_PRESET(ParticleSpiral)
CC_PARTICLE_PRESET(ParticleFireworks)
CC_PARTICLE_PRESET(ParticleSmoke)
CC_PARTICLE_PRESET(ParticleSnow)
CC_PARTICLE_PRESET(ParticleSun)
CC_PARTICLE_PRESET(ParticleFire)
CC_PARTICLE_PRESET(ParticleFlower)
CC_PARTICLE_PRESET(ParticleExplosion)
CC_PARTICLE_PRESET(ParticleGalaxy)
CC_PARTICLE_PRESET(ParticleMeteor)
CC_PARTICLE_PRESET(ParticleRain)
#undef CC_PARTICLE_PRESET

// Several systems of one texture drawn in one batch: its children share its texture.
class ParticleBatchNode : public Node {
public:
    static constexpr int DEFAULT_CAPACITY = 500;
    static ParticleBatchNode* create(const std::string& fileImage, int capacity = DEFAULT_CAPACITY);
    static ParticleBatchNode* createWithTexture(Texture2D* texture, int capacity = DEFAULT_CAPACITY);
    ~ParticleBatchNode() override;

    bool initWithTexture(Texture2D* texture, int capacity);
    bool initWithFile(const std::string& fileImage, int capacity);

    using Node::addChild;
    // Only particle systems whose texture is the batch's (or who have none yet) join.
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void insertChild(ParticleSystem* system, int index);
    void removeChild(Node* child, bool cleanup) override;
    void removeChildAtIndex(int index, bool doCleanup);
    void removeAllChildrenWithCleanup(bool doCleanup) override;
    // Hides the particle at that place of the batch: each system holds the places from its
    // atlas index on, one per particle of its total (systems that join take the places after
    // those of the systems already in; insertChild names the first place itself). A place no
    // live particle holds changes nothing.
    void disableParticle(int particleIndex);
    int getCapacity() const { return _capacity; }

    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* atlas) { _textureAtlas = atlas; }

private:
    bool accepts(Node* child) const;
    // The first place after those of the systems in the batch other than `system`.
    int nextAtlasIndex(const ParticleSystem* system) const;
    Texture2D* _texture = nullptr;
    TextureAtlas* _textureAtlas = nullptr;
    BlendFunc _blendFunc;
    int _capacity = 0;
};

} // namespace cc
