// Particle emission and motion, the particle plist reader, the ready-made effects and the batch node.
#include "engine/particles/Particles.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Image.h"
#include "engine/base/Log.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "engine/base/Base64.h"
#include "engine/files/ZipUtils.h"
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <random>

namespace cc {

namespace {

// Shared by radians() and by the conversion back to degrees in initParticle, so both directions
// use the same value.
constexpr float kPi = 3.14159265358979323846f;
float radians(float degrees) { return degrees * kPi / 180.0f; }
float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// One generator serves all particle systems and starts from a fixed seed, so a run repeats the
// same numbers until setRandomSeed is called. Systems draw from it in turn, so adding one system
// changes what the others get.
std::mt19937& randomSource() {
    static std::mt19937 source(5489u);
    return source;
}

// Every array of the block, so that growing, copying and dropping treat them alike.
template <class F>
void forEachArray(ParticleData& d, F&& f) {
    // A new per-particle float array must be added to this list. One left out would stay empty
    // after init, and initParticle would then write past its end. A slot moved by copyParticle
    // would also lose that value.
    for (auto* a : {&d.posx, &d.posy, &d.startPosX, &d.startPosY, &d.colorR, &d.colorG, &d.colorB, &d.colorA,
                    &d.deltaColorR, &d.deltaColorG, &d.deltaColorB, &d.deltaColorA, &d.size, &d.deltaSize,
                    &d.rotation, &d.deltaRotation, &d.timeToLive, &d.dirX, &d.dirY, &d.radialAccel,
                    &d.tangentialAccel, &d.angle, &d.degreesPerSecond, &d.radius, &d.deltaRadius})
        f(*a);
    // Handed over separately because the list above can only hold pointers of one element type.
    // The callbacks take auto&, so they accept this array as well.
    f(d.atlasIndex);
}

} // namespace

// An autoreleased object that `init` set up, or null (nothing kept) when it refused.
template <class T, class F, class... A>
static T* madeParticles(F init, A&&... args) {
    // The object is built first and set up afterwards through a member pointer, so one helper
    // serves classes whose init functions differ in name and arguments. A refused object is
    // deleted directly, before it has been given to the autorelease pool.
    auto* system = new T();
    if (!(system->*init)(std::forward<A>(args)...)) {
        delete system;
        return nullptr;
    }
    system->autorelease();
    return system;
}

// ---- ParticleData -------------------------------------------------------------

bool ParticleData::init(int count) {
    // Zero is allowed and gives a block without slots. The bound is checked before any array is
    // touched, so a refused count leaves the old contents as they were.
    if (count < 0 || count > MAX_COUNT) return false;
    // assign replaces old contents, so a block used before starts again with every slot at zero.
    forEachArray(*this, [count](auto& a) { a.assign(static_cast<size_t>(count), 0); });
    maxCount = static_cast<unsigned int>(count);
    return true;
}

void ParticleData::release() {
    // Clearing alone keeps the reserved memory, so each array is also asked to shrink.
    forEachArray(*this, [](auto& a) {
        a.clear();
        a.shrink_to_fit();
    });
    // With no slots left, copyParticle refuses every index instead of reading the emptied arrays.
    maxCount = 0;
}

// Copies slot p2 over slot p1, so the destination comes first. The indices are checked against the
// allocated slots and not against the live particles, which this block does not know. Equal
// indices change nothing.
bool ParticleData::copyParticle(int p1, int p2) {
    if (p1 < 0 || p2 < 0 || static_cast<unsigned int>(p1) >= maxCount || static_cast<unsigned int>(p2) >= maxCount)
        return false;
    forEachArray(*this, [p1, p2](auto& a) { a[p1] = a[p2]; });
    return true;
}

// ---- ParticleSystem -------------------------------------------------------------

namespace {
// The systems alive, not held: each leaves the list when it is destroyed.
std::vector<ParticleSystem*>& liveSystems() {
    // The list is allocated once and not freed, so a system destroyed while the program shuts down
    // still finds it when its destructor removes the entry.
    static std::vector<ParticleSystem*>* systems = new std::vector<ParticleSystem*>();
    return *systems;
}
} // namespace

// Returns a separate list, so creating or destroying systems while walking the result does not
// disturb the walk.
Vector<ParticleSystem*> ParticleSystem::getAllParticleSystems() {
    Vector<ParticleSystem*> all;
    for (ParticleSystem* system : liveSystems()) all.pushBack(system);
    return all;
}

// Reseeding affects every system, since they share one generator. The same seed followed by the
// same steps gives the same particles.
void ParticleSystem::setRandomSeed(uint32_t seed) { randomSource().seed(seed); }

float ParticleSystem::randomMinus1To1() {
    // The range includes -1 but not 1. A setting with base 60 and variance 20 therefore comes out
    // from 40 up to just below 80.
    return std::uniform_real_distribution<float>(-1.0f, 1.0f)(randomSource());
}

ParticleSystem::ParticleSystem() { liveSystems().push_back(this); }

ParticleSystem::~ParticleSystem() {
    auto& all = liveSystems();
    // The list holds plain pointers, so an entry that stayed here would dangle for the next
    // getAllParticleSystems call.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    if (_texture) _texture->release();
}

ParticleSystem* ParticleSystem::create(const std::string& plistFile) {
    return madeParticles<ParticleSystem>(&ParticleSystem::initWithFile, plistFile);
}

ParticleSystem* ParticleSystem::createWithTotalParticles(int numberOfParticles) {
    return madeParticles<ParticleSystem>(&ParticleSystem::initWithTotalParticles, numberOfParticles);
}

// Puts the system back to a known start: an empty block, active, default blending, FREE positions
// and gravity mode. Callers that load settings must call this first, because it overwrites several
// of them. The texture and the remaining emitter settings are left alone.
bool ParticleSystem::initWithTotalParticles(int numberOfParticles) {
    if (numberOfParticles < 0 || numberOfParticles > ParticleData::MAX_COUNT) {
        log("ParticleSystem: %d particles cannot be held (0 to %d)", numberOfParticles, ParticleData::MAX_COUNT);
        return false;
    }
    if (!_particleData.init(numberOfParticles)) return false;
    // _totalParticles is the limit on live particles and _allocatedParticles the number of slots
    // that exist. They are equal here and can part later in setTotalParticles.
    _totalParticles = _allocatedParticles = numberOfParticles;
    _particleCount = 0;
    _isActive = true;
    _elapsed = _emitCounter = 0;
    _blendFunc = BlendFunc{};
    _positionType = PositionType::FREE;
    _emitterMode = Mode::GRAVITY;
    _autoRemoveOnFinish = false;
    // A node already on stage gets no further onEnter, so its updates are scheduled from here.
    if (_running) scheduleUpdate();
    return true;
}

// The arrays only ever grow. Going from 100 to 300 allocates 300 slots, and going on to 50 keeps
// those 300 while limiting live particles to 50. Refused values leave the total unchanged.
void ParticleSystem::setTotalParticles(int total) {
    if (total < 0) return;
    if (total > ParticleData::MAX_COUNT) {
        log("ParticleSystem: %d particles cannot be held (at most %d); the total stays %d", total,
            ParticleData::MAX_COUNT, _totalParticles);
        return;
    }
    if (total > _allocatedParticles) {
        // resize keeps the live particles in their slots and fills the new ones with zero.
        // maxCount must follow, or copyParticle would refuse the new slots.
        forEachArray(_particleData, [total](auto& a) { a.resize(static_cast<size_t>(total), 0); });
        _particleData.maxCount = static_cast<unsigned int>(total);
        _allocatedParticles = total;
    }
    _totalParticles = total;
    // Live particles always occupy the slots from 0 to _particleCount - 1, so lowering the count
    // drops those in the highest slots at once.
    if (_particleCount > static_cast<unsigned int>(total)) _particleCount = static_cast<unsigned int>(total);
}

void ParticleSystem::onEnter() {
    Node::onEnter();
    // Updates run only between onEnter and onExit. A system off stage neither emits nor ages, and
    // its particles wait in their slots.
    scheduleUpdate();
}

void ParticleSystem::onExit() {
    unscheduleUpdate();
    Node::onExit();
}

bool ParticleSystem::isBlendAdditive() const { return _blendFunc.src == 0x0302 /* SRC_ALPHA */ && _blendFunc.dst == 1; }

// The non-additive choice depends on the system's own texture at the time of the call. setTexture
// does not revisit it, so the blending has to be set again if a later texture treats alpha
// differently.
void ParticleSystem::setBlendAdditive(bool additive) {
    if (additive)
        _blendFunc = BlendFunc{0x0302, 1};
    else if (_texture && !_texture->hasPremultipliedAlpha())
        _blendFunc = BlendFunc{0x0302, 0x0303};
    else
        _blendFunc = BlendFunc{};
}

// Inside a batch node the batch's texture wins, even when it is null and the system holds one of
// its own.
Texture2D* ParticleSystem::getTexture() const {
    if (_batchNode) return _batchNode->getTexture();
    return _texture;
}

void ParticleSystem::setTexture(Texture2D* texture) {
    if (texture == _texture) return;
    // The new texture is retained before the old one is released, so the swap cannot drop
    // something the new one depends on. Null is accepted and leaves the system without a texture.
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
}

void ParticleSystem::setBatchNode(ParticleBatchNode* batchNode) { _batchNode = batchNode; }

// Does not look at _isActive, so a caller can add particles by hand to a stopped system. Asking
// for more than there is room for fills the remaining slots and drops the rest.
void ParticleSystem::addParticles(int count) {
    if (_paused || count <= 0) return;
    // Where the new particles start from is the same for all of them: worked out once.
    const Vec2 anchor = emitterAnchor();
    for (int i = 0; i < count && _particleCount < static_cast<unsigned int>(_totalParticles); ++i)
        initParticle(static_cast<int>(_particleCount++), anchor);
}

// Records where the emitter stood when a particle was born. FREE keeps the node's origin in world
// space, RELATIVE keeps the position within the parent, and the remaining type needs nothing.
// getParticlePosition undoes each form, so the two switches must change together.
Vec2 ParticleSystem::emitterAnchor() const {
    switch (_positionType) {
    case PositionType::FREE: return convertToWorldSpace(Vec2::ZERO);
    case PositionType::RELATIVE: return _position;
    default: return Vec2::ZERO;
    }
}

// Fills slot i with a new particle, overwriting whatever an earlier one left there. Each varied
// setting is base + variance * random, and rates of change are derived from the start and end
// values over the particle's life. The random draws happen in a fixed order, so moving a line
// changes what a given seed produces.
void ParticleSystem::initParticle(int i, const Vec2& anchor) {
    ParticleData& d = _particleData;
    auto rnd = &ParticleSystem::randomMinus1To1;
    // A variance larger than the base could give a negative life, which is raised to zero. With
    // life 3 and variance 0.25 the result lies between 2.75 and 3.25 seconds.
    const float life = std::max(0.0f, _life + _lifeVar * rnd());
    d.timeToLive[i] = life;
    d.posx[i] = _sourcePosition.x + _posVar.x * rnd();
    d.posy[i] = _sourcePosition.y + _posVar.y * rnd();

    // Start and end colours are clamped before the difference is taken, so the fade runs between
    // two displayable colours. Red going from 0.76 to 0 over 3 seconds changes by about -0.253 a
    // second.
    auto colour = [&](float base, float var) { return clamp01(base + var * rnd()); };
    const float sr = colour(_startColor.r, _startColorVar.r), sg = colour(_startColor.g, _startColorVar.g);
    const float sb = colour(_startColor.b, _startColorVar.b), sa = colour(_startColor.a, _startColorVar.a);
    const float er = colour(_endColor.r, _endColorVar.r), eg = colour(_endColor.g, _endColorVar.g);
    const float eb = colour(_endColor.b, _endColorVar.b), ea = colour(_endColor.a, _endColorVar.a);
    // A particle that lives no time at all changes nothing before it goes.
    const float perSecond = life > 0 ? 1.0f / life : 0.0f;
    d.colorR[i] = sr, d.colorG[i] = sg, d.colorB[i] = sb, d.colorA[i] = sa;
    d.deltaColorR[i] = (er - sr) * perSecond, d.deltaColorG[i] = (eg - sg) * perSecond;
    d.deltaColorB[i] = (eb - sb) * perSecond, d.deltaColorA[i] = (ea - sa) * perSecond;

    const float startSize = std::max(0.0f, _startSize + _startSizeVar * rnd());
    d.size[i] = startSize;
    // The special value means the particle keeps the size it was born with. It has to be tested
    // before use, since it is a marker and not a size.
    if (_endSize == START_SIZE_EQUAL_TO_END_SIZE)
        d.deltaSize[i] = 0;
    else
        d.deltaSize[i] = (std::max(0.0f, _endSize + _endSizeVar * rnd()) - startSize) * perSecond;

    // Spin values stay in degrees, unlike the emission angle below, which is turned into radians
    // for the trigonometry.
    const float startSpin = _startSpin + _startSpinVar * rnd();
    const float endSpin = _endSpin + _endSpinVar * rnd();
    d.rotation[i] = startSpin;
    d.deltaRotation[i] = (endSpin - startSpin) * perSecond;

    d.startPosX[i] = anchor.x;
    d.startPosY[i] = anchor.y;

    const float a = radians(_angle + _angleVar * rnd());
    // The two modes fill different arrays: gravity mode stores a velocity and accelerations,
    // radius mode an angle and a distance. Switching the mode while particles live makes update
    // read arrays those particles never filled.
    if (_emitterMode == Mode::GRAVITY) {
        const float speed = _modeA.speed + _modeA.speedVar * rnd();
        // Angles run counterclockwise from the x axis, so 90 degrees at speed 60 gives a velocity
        // of about (0, 60).
        d.dirX[i] = std::cos(a) * speed;
        d.dirY[i] = std::sin(a) * speed;
        d.radialAccel[i] = _modeA.radialAccel + _modeA.radialAccelVar * rnd();
        d.tangentialAccel[i] = _modeA.tangentialAccel + _modeA.tangentialAccelVar * rnd();
        // Replaces the start spin with the direction of flight, negated and in degrees. A particle
        // heading straight up, at 90 degrees, gets rotation -90. This is worked out at birth and
        // does not follow the path as it bends.
        if (_modeA.rotationIsDir) d.rotation[i] = -std::atan2(d.dirY[i], d.dirX[i]) * 180.0f / kPi;
    } else {
        const float startRadius = _modeB.startRadius + _modeB.startRadiusVar * rnd();
        d.radius[i] = startRadius;
        // The marker keeps the particle at its starting distance, so it only circles. Otherwise
        // the distance moves evenly to the end radius over the particle's life.
        if (_modeB.endRadius == START_RADIUS_EQUAL_TO_END_RADIUS)
            d.deltaRadius[i] = 0;
        else
            d.deltaRadius[i] = (_modeB.endRadius + _modeB.endRadiusVar * rnd() - startRadius) * perSecond;
        d.angle[i] = a;
        // Despite the array's name the stored value is in radians per second, to match angle,
        // which is in radians too. update adds one to the other without converting.
        d.degreesPerSecond[i] = radians(_modeB.rotatePerSecond + _modeB.rotatePerSecondVar * rnd());
    }
}

// The particle stays live and keeps its slot until its time runs out, it just has no size. An
// index beyond the live particles is refused.
bool ParticleSystem::hideParticle(int index) {
    if (index < 0 || static_cast<unsigned int>(index) >= std::min(_particleCount, _particleData.maxCount)) return false;
    _particleData.size[static_cast<size_t>(index)] = 0;
    // The growth rate is cleared as well, or the next update would make the particle visible
    // again.
    _particleData.deltaSize[static_cast<size_t>(index)] = 0;
    return true;
}

// Ends emission only. Particles already out live on and fade as usual, and update removes the node
// after the last one if _autoRemoveOnFinish is set.
void ParticleSystem::stopSystem() {
    _isActive = false;
    _elapsed = _duration;
    _emitCounter = 0;
}

void ParticleSystem::resetSystem() {
    _isActive = true;
    _elapsed = 0;
    _emitCounter = 0;
    // Every live particle ends at the next step.
    for (unsigned int i = 0; i < _particleCount; ++i) _particleData.timeToLive[i] = 0;
}

// One step runs in a fixed order: emit, age and drop, move, rebuild the quads, then perhaps leave
// the parent. A particle born here is also aged and moved by the full dt in the same step. Slots
// freed by dying particles can be refilled from the next step on.
void ParticleSystem::update(float dt) {
    if (_isActive && _emissionRate > 0) {
        // Despite its name this is the number of seconds per particle. At 100 particles a second
        // it is 0.01, so a counter of 0.035 emits 3 and carries about 0.005 over to the next step.
        const float rate = 1.0f / _emissionRate;
        // Time is saved up only while there is room. Otherwise a full system would build up a debt
        // and release it in a burst as soon as slots came free.
        if (_particleCount < static_cast<unsigned int>(_totalParticles)) _emitCounter += dt;
        if (_emitCounter < 0) _emitCounter = 0;
        const int room = _totalParticles - static_cast<int>(_particleCount);
        const int count = std::min(room, static_cast<int>(_emitCounter / rate));
        addParticles(count);
        // Only the time spent on emitted particles is taken off, so fractions are not lost at high
        // frame rates. While paused addParticles adds nothing, so nothing is taken off either.
        if (!_paused) _emitCounter -= rate * static_cast<float>(std::max(count, 0));
        _elapsed += dt;
        if (_elapsed < 0) _elapsed = 0;
        if (_duration != DURATION_INFINITY && _duration < _elapsed) stopSystem();
    }

    ParticleData& d = _particleData;
    // The index does not advance after a removal, because the particle moved into slot i has not
    // been aged yet. With A, B and C live and B expiring, C moves to slot 1, the count becomes 2,
    // and slot 1 is examined again. Particle order is therefore not kept.
    for (unsigned int i = 0; i < _particleCount;) {
        d.timeToLive[i] -= dt;
        if (d.timeToLive[i] > 0) {
            ++i;
            continue;
        }
        // The last live particle takes the dead one's slot.
        d.copyParticle(static_cast<int>(i), static_cast<int>(_particleCount - 1));
        // If the dead particle was already the last one, the copy was onto itself and lowering the
        // count alone removes it.
        --_particleCount;
    }

    for (unsigned int i = 0; i < _particleCount; ++i) {
        if (_emitterMode == Mode::GRAVITY) {
            // Positions are offsets from the emitter, so this vector is also the direction away
            // from it.
            const float x = d.posx[i], y = d.posy[i];
            Vec2 radial;
            const float length = std::sqrt(x * x + y * y);
            // At the emitter itself there is no direction. The vector then stays zero, which
            // avoids a division by zero and leaves gravity as the only pull.
            if (length > 0) radial = Vec2(x / length, y / length);
            // The outward direction turned a quarter counterclockwise, so (1, 0) becomes (0, 1)
            // before scaling. It must be taken before the next statement scales radial, or both
            // accelerations would be multiplied together.
            const Vec2 tangential(-radial.y * d.tangentialAccel[i], radial.x * d.tangentialAccel[i]);
            radial = radial * d.radialAccel[i];
            const Vec2 accel = radial + tangential + _modeA.gravity;
            // Constant acceleration over the step: exact for gravity alone.
            d.posx[i] += (d.dirX[i] + 0.5f * accel.x * dt) * dt;
            // The flip factor is 1 or -1 and mirrors only the movement along y. The stored
            // velocity stays unflipped, so the sign is not applied twice.
            d.posy[i] += (d.dirY[i] + 0.5f * accel.y * dt) * dt * _yCoordFlipped;
            // The velocity changes after the position, because the position formula above needs
            // the velocity from the start of the step.
            d.dirX[i] += accel.x * dt;
            d.dirY[i] += accel.y * dt;
        } else {
            d.angle[i] += d.degreesPerSecond[i] * dt;
            d.radius[i] += d.deltaRadius[i] * dt;
            // The position is rebuilt from angle and distance at each step, so the source position
            // and its variance given at birth have no lasting effect in this mode. Angle 0 at
            // distance 10 lies at (-10, 0).
            d.posx[i] = -std::cos(d.angle[i]) * d.radius[i];
            d.posy[i] = -std::sin(d.angle[i]) * d.radius[i] * _yCoordFlipped;
        }
        d.colorR[i] += d.deltaColorR[i] * dt;
        d.colorG[i] += d.deltaColorG[i] * dt;
        d.colorB[i] += d.deltaColorB[i] * dt;
        d.colorA[i] += d.deltaColorA[i] * dt;
        // A step can overshoot the end of a shrinking particle, so the size is held at zero
        // instead of turning negative.
        d.size[i] = std::max(0.0f, d.size[i] + d.deltaSize[i] * dt);
        d.rotation[i] += d.deltaRotation[i] * dt;
    }
    updateParticleQuads();
    postStep();

    // Must stay the last thing update does. Removal from the parent may drop the last reference
    // and destroy this system, so no member may be touched afterwards.
    if (!_isActive && _particleCount == 0 && _autoRemoveOnFinish) {
        unscheduleUpdate();
        if (_parent) _parent->removeChild(this, true);
    }
}

// Gives the position in the system's own space, and zero for an index that is not live. FREE
// particles stay put in the world when the node moves. RELATIVE ones stay put in the parent: born
// at 100 with offset 5, and the node now at 120, gives 5 + 100 - 120 = -15.
Vec2 ParticleSystem::getParticlePosition(int index) const {
    if (index < 0 || static_cast<unsigned int>(index) >= _particleCount) return Vec2::ZERO;
    const ParticleData& d = _particleData;
    const Vec2 own(d.posx[index], d.posy[index]);
    const Vec2 start(d.startPosX[index], d.startPosY[index]);
    switch (_positionType) {
    case PositionType::FREE: return own + convertToNodeSpace(start);
    case PositionType::RELATIVE: return own + start - _position;
    default: return own;
    }
}

// ---- Particle plists ----------------------------------------------------------------

namespace {

float number(const ValueMap& map, const char* key, float fallback = 0) {
    auto it = map.find(key);
    // The fallback covers a missing key only. A key that is present is converted by asFloat,
    // whatever it holds.
    return it == map.end() ? fallback : it->second.asFloat();
}

// A whole number in [low, high]; out-of-range and non-numbers (NaN) give `fallback`.
long long wholeNumber(const ValueMap& map, const char* key, long long low, long long high, long long fallback) {
    // The value passes through a float, which is exact for whole numbers up to 2^24. Larger ones
    // may be rounded to a neighbour before the range check.
    const double v = number(map, key, static_cast<float>(fallback));
    // Comparisons with NaN are false, so it takes the fallback like any value out of range.
    // Fractions are cut off, so 1.9 becomes 1.
    return v >= static_cast<double>(low) && v <= static_cast<double>(high) ? static_cast<long long>(v) : fallback;
}

std::string text(const ValueMap& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second.asString();
}

// Joins the prefix with each channel name, so "startColor" reads startColorRed and its three
// companions. A missing channel is 0, and that includes alpha.
Color4F colour(const ValueMap& map, const char* prefix) {
    const std::string p(prefix);
    return Color4F(number(map, (p + "Red").c_str()), number(map, (p + "Green").c_str()),
                   number(map, (p + "Blue").c_str()), number(map, (p + "Alpha").c_str()));
}

// Enough of the inflated image to find its size (a JPEG may carry metadata before it).
constexpr size_t kImageHeaderBytes = 256 * 1024;
// What an image file may hold besides its pixels.
constexpr size_t kImageExtraBytes = 1 << 20;

// The embedded image: base64 text (line breaks allowed) of an image file, gzip- or
// zlib-compressed or as it is. False with the reason in `why` when no image can be had.
bool decodeEmbeddedImage(const std::string& encoded, std::string& bytes, std::string& why) {
    // Exported base64 is often broken into lines, so all white space is dropped before decoding.
    // The cast to unsigned char is needed because isspace is undefined for negative values.
    std::string compact;
    compact.reserve(encoded.size());
    for (char c : encoded)
        if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    std::string decoded;
    if (compact.empty() || !base64::decode(compact, decoded) || decoded.empty()) {
        why = "it is no base64";
        return false;
    }
    int width = 0, height = 0;
    // Writes width and height as a side effect. fits() below and the size bound at the end rely on
    // the values of the last successful call.
    const auto declared = [&width, &height](const std::string& head) {
        return Image::readDeclaredSize(reinterpret_cast<const unsigned char*>(head.data()), head.size(), &width, &height);
    };
    const auto fits = [&width, &height, &why]() {
        // The product is formed in 64 bits: 50000 x 50000 is 2.5 billion, which would overflow an
        // int and could slip under the limit.
        if (width > 0 && height > 0 && static_cast<long long>(width) * height <= Image::MAX_PIXELS) return true;
        why = "it declares an image of " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    };
    // An image file stored as it is (no compressed stream begins as an image file does).
    if (declared(decoded)) {
        if (!fits()) return false;
        bytes.swap(decoded);
        return true;
    }
    // The image's own header says how large it is; the stream may inflate to no more than an
    // image of that size can take (8 bytes a pixel, a byte a row, and room for metadata). A
    // TIFF names where its header lies: the stream is inflated that far to read it.
    std::string head;
    // Inflates only the start of the stream, so an image that is too large is refused before its
    // pixels take up memory.
    bool found = ZipUtils::inflatePrefix(decoded, head, kImageHeaderBytes) && declared(head);
    // At most two more attempts are made, each asking the header how many bytes it needs. An empty
    // head means nothing could be inflated, so there is nothing to ask.
    for (int tries = 0; !found && tries < 2 && !head.empty(); ++tries) {
        const size_t needed = Image::bytesToDeclareSize(reinterpret_cast<const unsigned char*>(head.data()), head.size());
        // Zero means the header cannot name a length that would help, and a length above the
        // general limit could not be inflated anyway.
        if (needed == 0 || needed > ZipUtils::MAX_INFLATED_SIZE) break;
        found = ZipUtils::inflatePrefix(decoded, head, needed) && declared(head);
    }
    if (!found) {
        why = "it holds no image";
        return false;
    }
    if (!fits()) return false;
    const long long pixels = static_cast<long long>(width) * height;
    // For a 64 x 64 image this allows 32768 bytes of pixels, 64 row bytes and 1048576 extra,
    // 1081408 in all. The general inflation limit still applies to large images.
    const size_t bound = std::min<size_t>(ZipUtils::MAX_INFLATED_SIZE,
                                          static_cast<size_t>(pixels) * 8 + static_cast<size_t>(height) + kImageExtraBytes);
    // When inflating fails, the reason is written to why for the caller's log line.
    return ZipUtils::inflateBounded(decoded, bytes, bound, &why);
}

} // namespace

// Finds and reads the plist, then leaves the settings to readDictionary. A missing or empty file
// fails before this object has been changed.
bool ParticleSystem::initWithFile(const std::string& plistFile) {
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(plistFile);
    if (fullPath.empty() || !files->isFileExist(fullPath)) {
        log("particle file \"%s\" not found", plistFile.c_str());
        return false;
    }
    ValueMap dictionary = files->getValueMapFromFile(fullPath);
    if (dictionary.empty()) {
        log("particle file \"%s\" holds no properties", plistFile.c_str());
        return false;
    }
    // Must be set before readDictionary, because loadTexture looks for the image beside this path
    // and may use it as a cache key.
    _plistFile = fullPath;
    const size_t slash = fullPath.rfind('/');
    // The slash is kept, so "fx/fire.plist" gives "fx/". A path without a slash gives an empty
    // directory.
    const std::string dirname = slash == std::string::npos ? std::string() : fullPath.substr(0, slash + 1);
    return readDictionary(dictionary, dirname);
}

bool ParticleSystem::initWithDictionary(ValueMap& dictionary) { return readDictionary(dictionary, ""); }

bool ParticleSystem::initWithDictionary(ValueMap& dictionary, const std::string& dirname) {
    return readDictionary(dictionary, dirname);
}

// Reads the settings that both initWithFile and initWithDictionary use. Absent keys count as zero
// unless a fallback is given, and only a bad particle count makes the load fail.
bool ParticleSystem::readDictionary(ValueMap& dict, const std::string& dirname) {
    // Checked as a number first: a count past the int range cannot be converted.
    const float declared = number(dict, "maxParticles");
    // Written as a negated comparison so that NaN is refused too, since declared < 1 would be
    // false for it. The upper check below uses the same form.
    if (!(declared >= 1)) {
        log("particle properties without a positive maxParticles");
        return false;
    }
    if (!(declared <= static_cast<float>(ParticleData::MAX_COUNT))) {
        log("particle properties ask for %g particles; at most %d can be held", declared, ParticleData::MAX_COUNT);
        return false;
    }
    // Has to come before the assignments below, because it resets the blend function, the position
    // type and the emitter mode.
    if (!initWithTotalParticles(static_cast<int>(declared))) return false;
    _angle = number(dict, "angle");
    _angleVar = number(dict, "angleVariance");
    _duration = number(dict, "duration");
    _blendFunc.src = static_cast<unsigned int>(wholeNumber(dict, "blendFuncSource", 0, 0xFFFFFFFFLL, 1));
    _blendFunc.dst = static_cast<unsigned int>(wholeNumber(dict, "blendFuncDestination", 0, 0xFFFFFFFFLL, 0x0303));
    _startColor = colour(dict, "startColor");
    _startColorVar = colour(dict, "startColorVariance");
    _endColor = colour(dict, "finishColor");
    _endColorVar = colour(dict, "finishColorVariance");
    _startSize = number(dict, "startParticleSize");
    _startSizeVar = number(dict, "startParticleSizeVariance");
    _endSize = number(dict, "finishParticleSize");
    _endSizeVar = number(dict, "finishParticleSizeVariance");
    // The plist's source position moves the node itself. _sourcePosition, the offset particles
    // start from inside the node, is not read from the plist.
    setPosition(Vec2(number(dict, "sourcePositionx"), number(dict, "sourcePositiony")));
    _posVar = Vec2(number(dict, "sourcePositionVariancex"), number(dict, "sourcePositionVariancey"));
    _startSpin = number(dict, "rotationStart");
    _startSpinVar = number(dict, "rotationStartVariance");
    _endSpin = number(dict, "rotationEnd");
    _endSpinVar = number(dict, "rotationEndVariance");
    // Only the value 1 selects radius mode. A missing key or any other number means gravity.
    _emitterMode = wholeNumber(dict, "emitterType", -1000000, 1000000, 0) == 1 ? Mode::RADIUS : Mode::GRAVITY;
    // Only the sign counts: a negative value flips y, while zero or a missing key does not.
    _yCoordFlipped = wholeNumber(dict, "yCoordFlipped", -1000000, 1000000, 1) < 0 ? -1.0f : 1.0f;
    // The clamp keeps the cast within 0 to 2, so 7 is read as 2 and -3 as 0. Values outside the
    // wider range, and a missing key, give 0.
    _positionType = static_cast<PositionType>(
        std::clamp<long long>(wholeNumber(dict, "positionType", -1000000, 1000000, 0), 0, 2));
    // Only the chosen mode's settings are read. Those of the other mode keep what they held
    // before.
    if (_emitterMode == Mode::GRAVITY) {
        _modeA.gravity = Vec2(number(dict, "gravityx"), number(dict, "gravityy"));
        _modeA.speed = number(dict, "speed");
        _modeA.speedVar = number(dict, "speedVariance");
        _modeA.radialAccel = number(dict, "radialAcceleration");
        _modeA.radialAccelVar = number(dict, "radialAccelVariance");
        _modeA.tangentialAccel = number(dict, "tangentialAcceleration");
        _modeA.tangentialAccelVar = number(dict, "tangentialAccelVariance");
        // Accepts either a non-zero number or the text "true", as plists write flags both ways.
        _modeA.rotationIsDir = number(dict, "rotationIsDir") != 0 || text(dict, "rotationIsDir") == "true";
    } else {
        // The plist's maximum radius is where a particle starts and its minimum where it ends, so
        // with ordinary values the particles move inwards.
        _modeB.startRadius = number(dict, "maxRadius");
        _modeB.startRadiusVar = number(dict, "maxRadiusVariance");
        _modeB.endRadius = number(dict, "minRadius");
        _modeB.endRadiusVar = number(dict, "minRadiusVariance");
        _modeB.rotatePerSecond = number(dict, "rotatePerSecond");
        _modeB.rotatePerSecondVar = number(dict, "rotatePerSecondVariance");
    }
    _life = number(dict, "particleLifespan");
    _lifeVar = number(dict, "particleLifespanVariance");
    // Emits as many particles in one lifetime as the system can hold: 200 particles living 4
    // seconds gives 50 a second, which keeps the slots about full. Without a positive life the
    // rate is zero and update emits nothing.
    _emissionRate = _life > 0 ? static_cast<float>(_totalParticles) / _life : 0;
    loadTexture(dict, dirname);
    return true;
}

// A texture that cannot be had leaves the system without one; the system still runs.
void ParticleSystem::loadTexture(ValueMap& dict, const std::string& dirname) {
    // The image is sought in three places, and the first success wins: a file of that name, a
    // texture already cached under the name, then the data embedded in the plist.
    const std::string name = text(dict, "textureFileName");
    TextureCache* cache = Director::getInstance()->getTextureCache();
    std::string refusal;
    if (!name.empty()) {
        // Beside the plist, else through the search paths; never outside the game folders.
        const std::string found = FileUtils::getInstance()->resolveReferencedPath(
            _plistFile.empty() ? dirname : _plistFile, name, FileUtils::ReferenceLookup::Beside, &refusal);
        if (!refusal.empty()) log("particle texture \"%s\" %s; it is not read", name.c_str(), refusal.c_str());
        if (!found.empty()) {
            if (Texture2D* texture = cache->addImage(found)) {
                setTexture(texture);
                return;
            }
        }
        // The embedded image further down is cached under this same name, so a second system with
        // the same settings finds it here and need not decode it again.
        if (Texture2D* texture = cache->getTextureForKey(name)) {
            setTexture(texture);
            return;
        }
    }
    const std::string embedded = text(dict, "textureImageData");
    if (embedded.empty()) {
        // A refused path was already logged above, so the message appears only when the name
        // simply led nowhere.
        if (!name.empty() && refusal.empty()) log("particle texture \"%s\" not found", name.c_str());
        return;
    }
    // The initial text is used when the bytes unpack but the image loader rejects them.
    // decodeEmbeddedImage replaces it with a more exact reason when it fails itself.
    std::string bytes, why = "the image does not decode";
    auto* image = new Image();
    // The image loader runs only if unpacking succeeded, so bytes holds the file contents by then.
    const bool decoded = decodeEmbeddedImage(embedded, bytes, why) &&
                         image->initWithImageData(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                  static_cast<ssize_t>(bytes.size()));
    if (!decoded) {
        log("particle texture data of \"%s\" does not decode (%s); the system has no texture",
            (_plistFile.empty() ? name : _plistFile).c_str(), why.c_str());
    } else if (Texture2D* texture = cache->addImage(image, name.empty() ? _plistFile : name)) {
        setTexture(texture);
    }
    // Balances the new above on both paths, after a failed decode as well as after the texture was
    // made.
    image->release();
}

// ---- ParticleSystemQuad ----------------------------------------------------------------

ParticleSystemQuad::~ParticleSystemQuad() {
    // Only the frame is released here. The texture belongs to the base class, whose destructor
    // releases it.
    if (_displayFrame) _displayFrame->release();
}

ParticleSystemQuad* ParticleSystemQuad::create() {
    auto* system = new ParticleSystemQuad();
    system->init();
    system->autorelease();
    return system;
}

ParticleSystemQuad* ParticleSystemQuad::create(const std::string& plistFile) {
    return madeParticles<ParticleSystemQuad>(&ParticleSystemQuad::initWithFile, plistFile);
}

ParticleSystemQuad* ParticleSystemQuad::create(ValueMap& dictionary) {
    // The cast picks the overload taking only a dictionary. Without it the template could not tell
    // which initWithDictionary is meant.
    return madeParticles<ParticleSystemQuad>(static_cast<bool (ParticleSystem::*)(ValueMap&)>(&ParticleSystem::initWithDictionary), dictionary);
}

ParticleSystemQuad* ParticleSystemQuad::createWithTotalParticles(int numberOfParticles) {
    return madeParticles<ParticleSystemQuad>(&ParticleSystemQuad::initWithTotalParticles, numberOfParticles);
}

// Shows the whole texture, so a part chosen earlier by rectangle or frame is forgotten. The base
// class's loadTexture is meant for this case, where one image file is one particle. Null gives an
// empty rectangle.
void ParticleSystemQuad::setTexture(Texture2D* texture) {
    const Size size = texture ? texture->getContentSize() : Size();
    setTextureWithRect(texture, Rect(0, 0, size.width, size.height));
}

void ParticleSystemQuad::setTextureWithRect(Texture2D* texture, const Rect& rect) {
    // Calls the base version by name. The setTexture of this class calls setTextureWithRect, so an
    // unqualified call would never end.
    ParticleSystem::setTexture(texture);
    _textureRect = rect;
    _textureRectRotated = false;
}

// A null frame, or one without a texture, is ignored and the current look stays.
void ParticleSystemQuad::setDisplayFrame(SpriteFrame* frame) {
    if (!frame || !frame->getTexture()) return;
    setTextureWithRect(frame->getTexture(), frame->getRect());
    // Set after setTextureWithRect, which clears the flag.
    _textureRectRotated = frame->isRotated();
    // The same frame given again still has its rectangle and rotation read afresh above. Only the
    // reference counting is skipped.
    if (frame == _displayFrame) return;
    frame->retain();
    if (_displayFrame) _displayFrame->release();
    _displayFrame = frame;
}

// ---- Ready-made effects ----------------------------------------------------------------

namespace {

// The parameters of an effect; the emission rate is its particles over their life.
struct Preset {
    // The tables below fill these fields by position, so adding, removing or reordering one means
    // changing every table.
    int particles;
    // A positive value is the emitting time in seconds, and applyPreset then bases the rate on it.
    // The endless effects use -1 and get their rate from the particle life.
    float duration;
    ParticleSystem::Mode mode;
    Vec2 gravity;
    float speed, speedVar, radialAccel, radialAccelVar, tangentialAccel, tangentialAccelVar;
    float startRadius, startRadiusVar, endRadius, rotatePerSecond, rotatePerSecondVar;
    float angle, angleVar;
    Vec2 posVar;
    float life, lifeVar;
    float startSize, startSizeVar, endSize;
    Color4F startColor, startColorVar, endColor, endColorVar;
    bool additive;
    bool centred; // placed at the middle of the window, else at its top edge
};

const ParticleSystem::Mode kGravity = ParticleSystem::Mode::GRAVITY;
const ParticleSystem::Mode kRadius = ParticleSystem::Mode::RADIUS;
// Used as the end size by all the tables, so these particles keep their birth size and only their
// colour changes.
const float kSame = ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE;

// Particles rise at 40 to 80 units a second within 10 degrees of vertical and darken to black,
// which adds nothing under additive blending. At full count the rate is 250 / 3, about 83 a
// second.
const Preset kFire{250, -1, kGravity, {0, 0}, 60, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 90, 10, {40, 20}, 3, 0.25f, 54, 10, kSame,
                   {0.76f, 0.25f, 0.12f, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, false};
// Launched upwards at about 180 against a gravity of -90, a particle climbs for roughly 2 of its
// 3.5 seconds and then falls.
const Preset kFireworks{1500, -1, kGravity, {0, -90}, 180, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 90, 20, {0, 0}, 3.5f, 1, 8, 2, kSame,
                        {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0.1f}, {0.1f, 0.1f, 0.1f, 0.2f}, {0.1f, 0.1f, 0.1f, 0.2f},
                        false, true};
// An angle variance of 360 sends particles in every direction, and the short life keeps them close
// to the centre.
const Preset kSun{350, -1, kGravity, {0, 0}, 20, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 90, 360, {0, 0}, 1, 0.5f, 30, 10, kSame,
                  {0.76f, 0.25f, 0.12f, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, true};
// Negative radial acceleration pulls the particles back towards the centre while the tangential
// part turns them, which bends their paths into arms.
const Preset kGalaxy{200, -1, kGravity, {0, 0}, 60, 10, -80, 0, 80, 0, 0, 0, 0, 0, 0, 90, 360, {0, 0}, 4, 1, 37, 10, kSame,
                     {0.12f, 0.25f, 0.76f, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, true};
const Preset kFlower{250, -1, kGravity, {0, 0}, 80, 10, -60, 0, 15, 0, 0, 0, 0, 0, 0, 90, 360, {0, 0}, 4, 1, 30, 10, kSame,
                     {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, true};
// There is little speed of its own here. The strong gravity towards the upper left draws the
// particles out into a tail.
const Preset kMeteor{150, -1, kGravity, {-200, 200}, 15, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 90, 360, {0, 0}, 2, 1, 60, 10, kSame,
                     {0.2f, 0.4f, 0.7f, 1}, {0, 0, 0.2f, 0.1f}, {0, 0, 0, 1}, {0, 0, 0, 0}, true, true};
// Speed, angle, life and both accelerations have no variance, so every particle follows the same
// curve and only the colours differ.
const Preset kSpiral{500, -1, kGravity, {0, 0}, 150, 0, -380, 0, 45, 0, 0, 0, 0, 0, 0, 90, 0, {0, 0}, 12, 0, 20, 0, kSame,
                     {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0}, false, true};
// The only table with a positive duration: 700 particles over 0.1 seconds is a rate of 7000 a
// second, after which the emitter stops and the particles live on for 3 to 7 seconds.
const Preset kExplosion{700, 0.1f, kGravity, {0, 0}, 70, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 90, 360, {0, 0}, 5, 2, 15, 10, kSame,
                        {0.7f, 0.1f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}, false, true};
const Preset kSmoke{200, -1, kGravity, {0, 0}, 25, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 90, 5, {20, 0}, 4, 1, 60, 10, kSame,
                    {0.8f, 0.8f, 0.8f, 1}, {0.02f, 0.02f, 0.02f, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, false, false};
// The zero position variance makes applyPreset spread the flakes over the window's width. With a
// life of 45 seconds only about 16 a second appear, so the scene takes a while to fill.
const Preset kSnow{700, -1, kGravity, {0, -1}, 5, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, -90, 5, {0, 0}, 45, 15, 10, 5, kSame,
                   {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}, false, false};
// Drops fall faster as they go: at speed 130 for 4.5 seconds with gravity -10 they cover about 585
// + 101 = 686 units.
const Preset kRain{1000, -1, kGravity, {10, -10}, 130, 30, 0, 1, 0, 1, 0, 0, 0, 0, 0, -90, 5, {0, 0}, 4.5f, 0, 4, 2, kSame,
                   {0.7f, 0.8f, 1, 1}, {0, 0, 0, 0}, {0.7f, 0.8f, 1, 0.5f}, {0, 0, 0, 0}, false, false};

bool applyPreset(ParticleSystemQuad* system, const Preset& p, int numberOfParticles) {
    // The qualified name reaches the base version directly. A virtual call would land in the
    // effect's own initWithTotalParticles, which calls applyPreset again without end.
    if (!system->ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) return false;
    system->setDuration(p.duration);
    system->setEmitterMode(p.mode);
    system->setGravity(p.gravity);
    system->setSpeed(p.speed);
    system->setSpeedVar(p.speedVar);
    system->setRadialAccel(p.radialAccel);
    system->setRadialAccelVar(p.radialAccelVar);
    system->setTangentialAccel(p.tangentialAccel);
    system->setTangentialAccelVar(p.tangentialAccelVar);
    system->setStartRadius(p.startRadius);
    system->setStartRadiusVar(p.startRadiusVar);
    system->setEndRadius(p.endRadius);
    system->setRotatePerSecond(p.rotatePerSecond);
    system->setRotatePerSecondVar(p.rotatePerSecondVar);
    system->setAngle(p.angle);
    system->setAngleVar(p.angleVar);
    const Size win = Director::getInstance()->getWinSize();
    // Effects that are not centred go to the top edge when gravity pulls down, as snow and rain
    // do. The others, fire and smoke, sit 60 units above the bottom.
    system->setPosition(p.centred ? Vec2(win.width / 2, win.height / 2) : Vec2(win.width / 2, p.gravity.y < 0 ? win.height : 60));
    // An effect off the centre without a horizontal spread of its own covers half the window's
    // width to either side. Fire has 40 and smoke 20, so they keep their narrow base.
    system->setPosVar(p.centred || p.posVar.x != 0 ? p.posVar : Vec2(win.width / 2, 0));
    system->setLife(p.life);
    system->setLifeVar(p.lifeVar);
    system->setStartSize(p.startSize);
    system->setStartSizeVar(p.startSizeVar);
    system->setEndSize(p.endSize);
    system->setStartColor(p.startColor);
    system->setStartColorVar(p.startColorVar);
    system->setEndColor(p.endColor);
    system->setEndColorVar(p.endColorVar);
    // Uses the requested count and not the table's, so a fire of 100 particles emits 100 / 3,
    // about 33 a second, and still fills its slots over one lifetime.
    system->setEmissionRate(p.duration > 0 ? numberOfParticles / p.duration
                                           : static_cast<float>(numberOfParticles) / p.life);
    // Comes after the init call, which resets the blend function to its default.
    system->setBlendAdditive(p.additive);
    return true;
}

} // namespace

// Writes the creation functions of one effect. create goes through init, which passes the table's
// particle count to initWithTotalParticles, and that applies the table. createWithTotalParticles
// enters at the last step with the caller's count.
#define CC_PARTICLE_PRESET_BODY(Name, preset)                                                              \
    Name* Name::create() {                                                                                 \
        auto* system = new Name();                                                                         \
        if (!system->init()) {                                                                             \
            delete system;                                                                                 \
            return nullptr;                                                                                \
        }                                                                                                  \
        system->autorelease();                                                                             \
        return system;                                                                                     \
    }                                                                                                      \
    Name* Name::createWithTotalParticles(int numberOfParticles) {                                          \
        return madeParticles<Name>(&Name::initWithTotalParticles, numberOfParticles);                 \
    }                                                                                                      \
    bool Name::init() { return initWithTotalParticles(preset.particles); }                                 \
    bool Name::initWithTotalParticles(int numberOfParticles) { return applyPreset(this, preset, numberOfParticles); }

// No semicolons are needed, since each expansion ends with a complete function body.
CC_PARTICLE_PRESET_BODY(ParticleFire, kFire)
CC_PARTICLE_PRESET_BODY(ParticleFireworks, kFireworks)
CC_PARTICLE_PRESET_BODY(ParticleSun, kSun)
CC_PARTICLE_PRESET_BODY(ParticleGalaxy, kGalaxy)
CC_PARTICLE_PRESET_BODY(ParticleFlower, kFlower)
CC_PARTICLE_PRESET_BODY(ParticleMeteor, kMeteor)
CC_PARTICLE_PRESET_BODY(ParticleSpiral, kSpiral)
CC_PARTICLE_PRESET_BODY(ParticleExplosion, kExplosion)
CC_PARTICLE_PRESET_BODY(ParticleSmoke, kSmoke)
CC_PARTICLE_PRESET_BODY(ParticleSnow, kSnow)
CC_PARTICLE_PRESET_BODY(ParticleRain, kRain)
#undef CC_PARTICLE_PRESET_BODY

// ---- ParticleBatchNode ----------------------------------------------------------------

ParticleBatchNode::~ParticleBatchNode() {
    if (_texture) _texture->release();
}

ParticleBatchNode* ParticleBatchNode::create(const std::string& fileImage, int capacity) {
    return madeParticles<ParticleBatchNode>(&ParticleBatchNode::initWithFile, fileImage, capacity);
}

ParticleBatchNode* ParticleBatchNode::createWithTexture(Texture2D* texture, int capacity) {
    return madeParticles<ParticleBatchNode>(&ParticleBatchNode::initWithTexture, texture, capacity);
}

// A negative capacity is refused before anything is stored. A null texture is accepted here,
// whereas initWithFile fails when its image cannot be loaded.
bool ParticleBatchNode::initWithTexture(Texture2D* texture, int capacity) {
    if (capacity < 0) return false;
    _capacity = capacity;
    setTexture(texture);
    return true;
}

bool ParticleBatchNode::initWithFile(const std::string& fileImage, int capacity) {
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(fileImage);
    if (!texture) return false;
    return initWithTexture(texture, capacity);
}

// Systems linked to this node ask it for their texture, so a change here shows in all of them at
// once.
void ParticleBatchNode::setTexture(Texture2D* texture) {
    if (texture == _texture) return;
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
}

// A system may join if it has no texture yet or the very same texture object. Equal images in two
// texture objects do not count as the same. A null child fails the cast and is refused like a node
// of another type.
bool ParticleBatchNode::accepts(Node* child) const {
    auto* system = dynamic_cast<ParticleSystem*>(child);
    if (!system) {
        log("a particle batch node takes particle systems only");
        return false;
    }
    Texture2D* own = system->getTexture();
    if (own && own != _texture) {
        log("a particle system with another texture cannot join the batch node");
        return false;
    }
    return true;
}

// Finds the first index after the furthest range in use. With systems at 0 holding 100 and at 100
// holding 50, the answer is 150. Gaps left by removed systems are not reused.
int ParticleBatchNode::nextAtlasIndex(const ParticleSystem* system) const {
    long next = 0;
    for (Node* child : getChildren())
        if (auto* other = dynamic_cast<ParticleSystem*>(child))
            if (other != system)
                next = std::max(next, static_cast<long>(other->getAtlasIndex()) + std::max(0, other->getTotalParticles()));
    return static_cast<int>(std::min<long>(next, INT_MAX));
}

void ParticleBatchNode::addChild(Node* child, int zOrder, int tag) {
    if (!accepts(child)) return;
    Node::addChild(child, zOrder, tag);
    if (child->getParent() == this) {
        auto* system = static_cast<ParticleSystem*>(child);
        system->setAtlasIndex(nextAtlasIndex(system));
    }
}

void ParticleBatchNode::addChild(Node* child, int zOrder, const std::string& name) {
    // A child that has a parent is turned away before anything changes, so its link and index at
    // its present owner stay valid.
    if (!accepts(child) || child->getParent()) return;
    Node::addChild(child, zOrder, name);
    if (child->getParent() == this) {
        auto* system = static_cast<ParticleSystem*>(child);
        system->setBatchNode(this);
        system->setAtlasIndex(nextAtlasIndex(system));
    }
}

void ParticleBatchNode::insertChild(ParticleSystem* system, int index) {
    if (!system) return;
    addChild(system, system->getLocalZOrder(), system->getTag());
    // Replaces the index that addChild worked out, and only if the system really was taken in.
    if (system->getParent() == this) system->setAtlasIndex(index);
}

// Takes an index counted across the whole batch and turns it into one within a system. With a
// system at 100 holding 50, index 120 is its particle 20. The first range that contains the index
// is used, and hideParticle ignores a slot that is not live.
void ParticleBatchNode::disableParticle(int particleIndex) {
    if (particleIndex < 0) return;
    for (Node* child : getChildren()) {
        auto* system = dynamic_cast<ParticleSystem*>(child);
        if (!system) continue;
        const long place = static_cast<long>(particleIndex) - system->getAtlasIndex();
        if (place >= 0 && place < system->getTotalParticles()) {
            system->hideParticle(static_cast<int>(place));
            return;
        }
    }
}

void ParticleBatchNode::removeChild(Node* child, bool cleanup) {
    // The link is cleared before the base call, since removal may destroy the child. Only a system
    // that belongs to this node is touched, so passing a stranger does not cut it off from its own
    // batch.
    if (auto* system = dynamic_cast<ParticleSystem*>(child))
        if (system->getParent() == this) system->setBatchNode(nullptr);
    Node::removeChild(child, cleanup);
}

void ParticleBatchNode::removeChildAtIndex(int index, bool doCleanup) {
    if (index < 0 || index >= getChildren().size()) return;
    // Goes through this class's removeChild so that the batch link is cleared as well.
    removeChild(getChildren().at(index), doCleanup);
}

void ParticleBatchNode::removeAllChildrenWithCleanup(bool doCleanup) {
    // The links are cleared while the children can still be reached. A system that someone else
    // keeps alive then goes back to its own texture.
    for (Node* child : getChildren())
        if (auto* system = dynamic_cast<ParticleSystem*>(child)) system->setBatchNode(nullptr);
    Node::removeAllChildrenWithCleanup(doCleanup);
}

} // namespace cc
