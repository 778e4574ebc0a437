// 3D particle systems stepped by the scheduler; loaded systems read by ParticleScript3D.
#include "engine/particles/ParticleSystem3D.h"
#include "engine/particles/ParticleScript3D.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Geometry3D.h"
#include "engine/base/Log.h"
#include "engine/base/internal/Making.h"
#include "engine/base/MatrixMath.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Camera.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace cc {

namespace {

// Appends `item` and takes one reference to it, which releaseAll or a single removal later gives
// back. A null item is skipped, so the part lists never hold null and their loops can call through
// every entry unchecked. Duplicates are accepted here; callers that refuse them look first.
template <class T>
void retainInto(std::vector<T*>& list, T* item) {
    if (!item) return;
    item->retain();
    list.push_back(item);
}

// Empties the list by swapping it into a local one before releasing anything. Releasing can run a
// part's destructor, and if that reaches back to the owner it finds an empty list rather than one
// being walked.
template <class T>
void releaseAll(std::vector<T*>& list) {
    std::vector<T*> dropped;
    dropped.swap(list);
    for (T* item : dropped) item->release();
}

// Puts `next` in the slot with a reference of its own and gives up the old one. The retain comes
// first so that setting the object already held does not drop its last reference in between. A
// null `next` just clears the slot.
template <class T>
void replaceRef(T*& slot, T* next) {
    if (next) next->retain();
    if (slot) slot->release();
    slot = next;
}

} // namespace

// ---- Pool and parts --------------------------------------------------------------------

Particle3D* ParticlePool::create(size_t quota) {
    // A quota of 0 refuses every particle, so a plain system, whose quota starts at 0, emits
    // nothing until setParticleQuota is called.
    if (_active.size() >= quota) return nullptr;
    _active.push_back(new Particle3D());
    return _active.back();
}

void ParticlePool::clear() {
    for (Particle3D* p : _active) delete p;
    _active.clear();
}

void ParticlePool::trim(size_t count) {
    // New particles are appended at the back, so popping from there removes the newest first:
    // trimming 5 particles to 3 drops the last two emitted.
    while (_active.size() > count) {
        delete _active.back();
        _active.pop_back();
    }
}

void ParticlePool::removeExpired() {
    // remove_if applies the test exactly once to each particle, so each expired one is deleted
    // once, and the survivors keep their emission order. A particle with exactly 0 seconds left
    // counts as expired.
    auto end = std::remove_if(_active.begin(), _active.end(), [](Particle3D* p) {
        if (p->timeToLive > 0) return false;
        delete p;
        return true;
    });
    // The slots from `end` on hold leftover pointers that may be deleted or already moved forward,
    // so they are erased without being deleted again.
    _active.erase(end, _active.end());
}

// Turns a rate into whole particles and carries the fraction in `_owed` to the next call, so slow
// rates still emit at short steps. At 10 a second and steps of 0.25 s, the first call owes 2.5 and
// returns 2, the next owes 0.5 + 2.5 = 3 and returns 3. While the emitter is disabled nothing
// builds up, but the fraction already owed is kept.
int Particle3DEmitter::due(float delta) {
    if (!_enabled || _rate <= 0 || delta <= 0) return 0;
    _owed += _rate * delta;
    const int whole = static_cast<int>(_owed);
    _owed -= static_cast<float>(whole);
    return whole;
}

// Starts the particle at the emitting system's origin; the caller moves it into the world when the
// system does not keep its particles local.
void Particle3DEmitter::initParticle(Particle3D& particle) const {
    particle.position = Vec3();
    particle.direction = _direction;
    particle.timeToLive = particle.totalTimeToLive = _lifetime;
}

// ---- ParticleSystem3D ------------------------------------------------------------------

ParticleSystem3D::~ParticleSystem3D() {
    making::dropRef(_emitter);
    making::dropRef(_render);
    releaseAll(_affectors);
}

// Starting from STOP begins with an empty pool, while starting from PAUSE goes on with the
// particles already there. Calling it on a running system changes nothing.
void ParticleSystem3D::startParticleSystem() {
    if (_state == State::RUNNING) return;
    if (_state == State::STOP) _pool.clear();
    _state = State::RUNNING;
    scheduleUpdate();
}

void ParticleSystem3D::stopParticleSystem() {
    _state = State::STOP;
    _pool.clear();
    unscheduleUpdate();
}

// The update stays scheduled while paused; update() returns early instead, so the particles stand
// still and remain drawn.
void ParticleSystem3D::pauseParticleSystem() {
    if (_state == State::RUNNING) _state = State::PAUSE;
}

void ParticleSystem3D::resumeParticleSystem() {
    if (_state == State::PAUSE) _state = State::RUNNING;
}

void ParticleSystem3D::setEmitter(Particle3DEmitter* emitter) { replaceRef(_emitter, emitter); }

// An affector already in the list is not added again, so it acts once a step on each particle.
void ParticleSystem3D::addAffector(Particle3DAffector* affector) {
    if (affector && std::find(_affectors.begin(), _affectors.end(), affector) == _affectors.end())
        retainInto(_affectors, affector);
}

void ParticleSystem3D::removeAffector(int index) {
    if (index < 0 || static_cast<size_t>(index) >= _affectors.size()) {
        log("ParticleSystem3D: no affector at index %d (%zu affectors)", index, _affectors.size());
        return;
    }
    // The pointer is kept and its slot erased before the release, since that release may destroy
    // the affector.
    Particle3DAffector* affector = _affectors[static_cast<size_t>(index)];
    _affectors.erase(_affectors.begin() + index);
    affector->release();
}

void ParticleSystem3D::removeAllAffector() { releaseAll(_affectors); }

void ParticleSystem3D::setRender(Particle3DRender* render) { replaceRef(_render, render); }

void ParticleSystem3D::setParticleQuota(unsigned int quota) {
    _particleQuota = quota;
    _pool.trim(quota);
}

void ParticleSystem3D::update(float delta) {
    if (_state != State::RUNNING || !_isEnabled) return;
    step(delta);
}

// Existing particles age and move first, the expired ones then leave and free room under the
// quota, and only after that are new ones made. A new particle therefore is not aged in the step
// that makes it, but the affectors already act on it.
void ParticleSystem3D::step(float delta) {
    for (Particle3D* p : _pool.getActiveDataList()) {
        p->timeToLive -= delta;
        p->position = p->position + vec3::scaled(p->direction, delta);
    }
    _pool.removeExpired();
    if (_emitter) {
        const int due = _emitter->due(delta);
        // A system that does not keep its particles local lets them go in the world.
        const Mat4 toWorld = due > 0 && !_keepLocal ? getNodeToWorldTransform() : Mat4();
        for (int n = due; n > 0; --n) {
            Particle3D* p = _pool.create(_particleQuota);
            // Once the quota is full the rest of this step's particles are lost, not postponed, as
            // due() has already taken them off its count. With 98 alive, a quota of 100 and 5 due,
            // 2 are made and 3 dropped.
            if (!p) break;
            _emitter->initParticle(*p);
            if (!_keepLocal) p->position = vec3::transformPoint(toWorld, p->position);
        }
    }
    for (Particle3D* p : _pool.getActiveDataList())
        for (Particle3DAffector* a : _affectors) a->updateAffector(*p, delta);
}

void ParticleSystem3D::draw(Renderer* renderer, const Mat4& transform) {
    if (_render && renderer && _pool.getActiveCount() > 0) _render->render(renderer, transform, this);
}

// ---- Quad render ---------------------------------------------------------------------

Particle3DQuadRender* Particle3DQuadRender::create(const std::string& texturePath) {
    auto* render = new Particle3DQuadRender();
    if (!texturePath.empty()) {
        render->_texture = TextureCache::getShared()->addImage(texturePath);
        if (render->_texture)
            render->_texture->retain();
        else
            log("Particle3DQuadRender: texture \"%s\" not loaded; particles are drawn plain", texturePath.c_str());
    }
    render->autorelease();
    return render;
}

Particle3DQuadRender::~Particle3DQuadRender() {
    if (_texture) _texture->release();
}

void Particle3DQuadRender::setTexture(Texture2D* texture) { replaceRef(_texture, texture); }

// Builds one camera-facing quad per live particle and queues them as a single command. The node's
// transform is undone on the corners here because the command applies it again.
void Particle3DQuadRender::render(Renderer* renderer, const Mat4& transform, ParticleSystem3D* system) {
    // The camera's right and up in the world: the drawing camera's, else the director's
    // view, which looks down -z without turning.
    Vec3 right(1, 0, 0), up(0, 1, 0);
    if (const Camera* camera = renderer ? renderer->getDrawingCamera() : nullptr) {
        Mat4 world;
        // The inverse of the view matrix turns camera axes into world ones. They are normalised so
        // that a scale in the view does not change the size of the squares; if there is no
        // inverse, the default axes stay.
        if (matrix::inverse(camera->getViewMatrix(), &world)) {
            right = vec3::normalized(vec3::transformVector(world, Vec3(1, 0, 0)));
            up = vec3::normalized(vec3::transformVector(world, Vec3(0, 1, 0)));
        }
    }
    // Corners are made in the world and taken back into the node's space, where the
    // renderer expects them.
    Mat4 toNode;
    // A transform without an inverse, such as one with a scale of 0, leaves no way back into the
    // node's space, so nothing is queued.
    if (!matrix::inverse(transform, &toNode)) return;
    const bool local = system->isKeepLocal();
    const Color4B tint = displayedColorOf(system);
    // Clamps before converting, so a colour pushed outside 0..1 saturates instead of wrapping
    // around in the byte.
    auto channel = [](float v) { return static_cast<uint8_t>(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255)); };
    const auto& particles = system->getParticlePool().getActiveDataList();
    Drawing& drawing = _drawings.next(renderer);
    std::vector<V3F_C4B_T2F_Quad>& quads = drawing.quads;
    quads.resize(particles.size());
    for (size_t i = 0; i < particles.size(); ++i) {
        const Particle3D& p = *particles[i];
        // Alpha is worked out first because each colour channel is multiplied by it. With a white
        // render and tint and a particle of red 1 and alpha 0.5, `a` is 0.5 and both the red and
        // alpha bytes become 128.
        const float a = _color.a * p.color.a * tint.a / 255.0f;
        const Color4B color(channel(_color.r * p.color.r * tint.r / 255.0f * a),
                            channel(_color.g * p.color.g * tint.g / 255.0f * a),
                            channel(_color.b * p.color.b * tint.b / 255.0f * a), channel(a));
        // Half the side along the camera's right and up, turned by the particle's rotation.
        const float hx = std::max(0.0f, _quadSize * p.size.x) / 2, hy = std::max(0.0f, _quadSize * p.size.y) / 2;
        // At 90 degrees the cosine is about 0 and the sine 1, so the side that ran along `right`
        // now runs along `up`, and the one along `up` runs along minus `right`: a
        // counter-clockwise turn as the camera sees it.
        const float r = p.rotation * 3.14159265f / 180.0f, cs = std::cos(r), sn = std::sin(r);
        const Vec3 dr = vec3::scaled(right, hx * cs) + vec3::scaled(up, hx * sn);
        const Vec3 du = vec3::scaled(up, hy * cs) - vec3::scaled(right, hy * sn);
        // Local particles are taken into the world first, so that the camera's world axes can be
        // added to either kind.
        const Vec3 centre = local ? vec3::transformPoint(transform, p.position) : p.position;
        auto corner = [&](const Vec3& offset, float u, float v) {
            V3F_C4B_T2F out;
            out.vertices = vec3::transformPoint(toNode, centre + offset);
            out.colors = color;
            out.texCoords = Tex2F{u, v};
            return out;
        };
        V3F_C4B_T2F_Quad& q = quads[i];
        // The texture's v runs downward: the bottom corners take 1 and the top ones 0.
        q.bl = corner(Vec3() - dr - du, 0, 1);
        q.br = corner(dr - du, 1, 1);
        q.tl = corner(du - dr, 0, 0);
        q.tr = corner(dr + du, 1, 0);
    }
    GLProgramState* state =
        drawStateOf(system, _texture ? GLProgramCache::POSITION_TEXTURE_COLOR : GLProgramCache::POSITION_COLOR);
    drawing.command.setOwner(this);
    // The command is given a pointer to the quads, so the vector must not be resized after this.
    // Both live in `drawing`, which outlasts this call.
    drawing.command.init(system->getGlobalZOrder(), _texture, state, system->getBlendFunc(), quads.data(), quads.size(),
                         transform);
    renderer->addCommand(&drawing.command);
}

// ---- PUParticleSystem3D ----------------------------------------------------------------

PUParticleSystem3D::PUParticleSystem3D() : _maxVelocity(std::numeric_limits<float>::max()) {
    _particleQuota = 500;
}

PUParticleSystem3D* PUParticleSystem3D::create() { return created(new PUParticleSystem3D()); }

PUParticleSystem3D* PUParticleSystem3D::create(const std::string& filePath) {
    auto* system = new PUParticleSystem3D();
    return making::autoreleasedIf(system, system->initWithFilePath(filePath));
}

PUParticleSystem3D* PUParticleSystem3D::create(const std::string& filePath, const std::string& materialPath) {
    auto* system = new PUParticleSystem3D();
    return making::autoreleasedIf(system, system->initWithFilePathAndMaterialPath(filePath, materialPath));
}

PUParticleSystem3D::~PUParticleSystem3D() {
    releaseAll(_emitters);
    releaseAll(_listeners);
    releaseAll(_behaviours);
    releaseAll(_observers);
}

// init() must succeed before the script is loaded; initSystem skips that step and loads into a
// system that has already been initialised.
bool PUParticleSystem3D::initWithFilePath(const std::string& filePath) { return init() && load(filePath, ""); }

bool PUParticleSystem3D::initWithFilePathAndMaterialPath(const std::string& filePath,
                                                         const std::string& materialPath) {
    return init() && load(filePath, materialPath);
}

bool PUParticleSystem3D::initSystem(const std::string& filePath) { return load(filePath, ""); }

bool PUParticleSystem3D::load(const std::string& filePath, const std::string& materialPath) {
    std::string error;
    if (loadParticleScript3D(*this, filePath, materialPath, &error)) return true;
    log("PUParticleSystem3D: \"%s\" not loaded: %s", filePath.c_str(), error.c_str());
    return false;
}

// Adds its own particles to those of its techniques, each of which counts its own child systems in
// the same way.
unsigned int PUParticleSystem3D::getAliveParticleCount() const {
    unsigned int count = ParticleSystem3D::getAliveParticleCount();
    for (const PUParticleSystem3D* t : getTechniques()) count += t->getAliveParticleCount();
    return count;
}

// Collects only direct children of this class and passes over other nodes. The list is new on each
// call and its pointers are not retained.
std::vector<PUParticleSystem3D*> PUParticleSystem3D::getTechniques() const {
    std::vector<PUParticleSystem3D*> out;
    for (Node* child : getChildren())
        if (auto* system = dynamic_cast<PUParticleSystem3D*>(child)) out.push_back(system);
    return out;
}

void PUParticleSystem3D::startParticleSystem() {
    // This has to look at the state before the base call sets it to RUNNING. The clock goes back
    // to 0 only after a stop, not after a pause, but both cases enable every emitter again,
    // including those an observer had disabled.
    if (_state != State::RUNNING) {
        if (_state == State::STOP) _timeElapsedSinceStart = 0;
        for (PUEmitter* e : _emitters) e->setEnabled(true);
    }
    ParticleSystem3D::startParticleSystem();
    for (PUParticleSystem3D* t : getTechniques()) t->startParticleSystem();
}

void PUParticleSystem3D::stopParticleSystem() {
    ParticleSystem3D::stopParticleSystem();
    for (PUEmitter* e : _emitters) e->setEnabled(false);
    for (PUParticleSystem3D* t : getTechniques()) t->stopParticleSystem();
}

void PUParticleSystem3D::pauseParticleSystem() {
    ParticleSystem3D::pauseParticleSystem();
    for (PUParticleSystem3D* t : getTechniques()) t->pauseParticleSystem();
}

void PUParticleSystem3D::resumeParticleSystem() {
    ParticleSystem3D::resumeParticleSystem();
    for (PUParticleSystem3D* t : getTechniques()) t->resumeParticleSystem();
}

// Goes past update()'s checks, so a stopped, paused or disabled system also advances.
void PUParticleSystem3D::forceUpdate(float delta) { step(delta); }

// Adds to the base step this system's clock, its own emitters and its observers. The clock goes
// first, so observers see time that includes this step. Particles from `_emitters` come after the
// base has run the affectors, so those first act on them in the next step. Observers come last,
// when no loop over the particles is open, so one may stop the system and clear the pool.
void PUParticleSystem3D::step(float delta) {
    _timeElapsedSinceStart += delta;
    ParticleSystem3D::step(delta);
    for (PUEmitter* emitter : _emitters) forceEmission(emitter, static_cast<unsigned int>(emitter->due(delta)));
    // Observers may change the system's parts: they act on a copy of the list.
    std::vector<PUObserver*> observers = _observers;
    // The extra reference keeps an observer alive when another one, or its own action, removes it
    // during this pass; it is still called this time.
    for (PUObserver* o : observers) o->retain();
    for (PUObserver* o : observers) o->observe(*this, delta);
    for (PUObserver* o : observers) o->release();
}

// There is no check for duplicates: an emitter added twice is asked for particles twice a step,
// and so emits at double its rate.
void PUParticleSystem3D::addEmitter(PUEmitter* emitter) { retainInto(_emitters, emitter); }
void PUParticleSystem3D::removeAllEmitter() { releaseAll(_emitters); }

// Makes up to `requested` particles at once, without looking at the emitter's enabled flag or the
// system's state; step() calls it with the count from due(). It ends early when the quota is full.
void PUParticleSystem3D::forceEmission(PUEmitter* emitter, unsigned int requested) {
    if (!emitter || requested == 0) return;
    // A system that does not keep its particles local lets them go in the world.
    const Mat4 toWorld = _keepLocal ? Mat4() : getNodeToWorldTransform();
    for (; requested > 0; --requested) {
        Particle3D* p = _pool.create(_particleQuota);
        if (!p) break;
        emitter->initParticle(*p);
        if (!_keepLocal) {
            p->position = vec3::transformPoint(toWorld, p->position);
            // The direction is turned and scaled by the node's transform but not shifted by its
            // position, so a node turned a quarter sends its particles a quarter turned.
            p->direction = vec3::transformVector(toWorld, p->direction);
        }
    }
}

void PUParticleSystem3D::addListener(PUListener* listener) {
    if (listener && std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
        retainInto(_listeners, listener);
}

void PUParticleSystem3D::removeListener(PUListener* listener) {
    auto it = std::find(_listeners.begin(), _listeners.end(), listener);
    if (it == _listeners.end()) return;
    // The entry leaves the list before the release, which may destroy the listener. Only a
    // listener found in the list is released, so a stranger's reference count is left alone.
    _listeners.erase(it);
    listener->release();
}

void PUParticleSystem3D::removeAllListener() { releaseAll(_listeners); }
void PUParticleSystem3D::addBehaviourTemplate(PUBehaviour* behaviour) { retainInto(_behaviours, behaviour); }
void PUParticleSystem3D::removeAllBehaviourTemplate() { releaseAll(_behaviours); }
void PUParticleSystem3D::addObserver(PUObserver* observer) { retainInto(_observers, observer); }
void PUParticleSystem3D::removerAllObserver() { releaseAll(_observers); }

PUParticleSystem3D* PUParticleSystem3D::getParentParticleSystem() const {
    for (Node* n = getParent(); n; n = n->getParent())
        if (auto* system = dynamic_cast<PUParticleSystem3D*>(n)) return system;
    return nullptr;
}

Vec3 PUParticleSystem3D::getDerivedPosition() const {
    return vec3::transformPoint(getNodeToWorldTransform(), Vec3());
}

// Multiplies the scales axis by axis up to the root, leaving rotations out: a node scaled by 3
// under a parent scaled by 2 gives 6.
Vec3 PUParticleSystem3D::getDerivedScale() const {
    Vec3 scale(1, 1, 1);
    for (const Node* n = this; n; n = n->getParent()) {
        scale.x *= n->getScaleX();
        scale.y *= n->getScaleY();
        scale.z *= n->getScaleZ();
    }
    return scale;
}

void PUParticleSystem3D::calulateRotationOffset() {
    // The rotation part of the world transform, without its scale and translation.
    const Mat4 world = getNodeToWorldTransform();
    _rotationOffset.setIdentity();
    for (int column = 0; column < 3; ++column) {
        // The matrix is stored by columns, so this is where one of the node's axes points in the
        // world, and its length is the scale along that axis. A column (0, 2, 0) becomes (0, 1,
        // 0); one of length 0 stays zero, which avoids a division by 0.
        const Vec3 axis(world.m[column * 4], world.m[column * 4 + 1], world.m[column * 4 + 2]);
        const float length = vec3::length(axis);
        for (int row = 0; row < 3; ++row)
            _rotationOffset.m[column * 4 + row] = length > 0 ? world.m[column * 4 + row] / length : 0;
    }
    _rotationCentre = getDerivedPosition();
}

// Uses the rotation and centre stored by the last calulateRotationOffset(), so call that again
// after the node or an ancestor has moved.
void PUParticleSystem3D::rotationOffset(Vec3& pos) {
    const Vec3 offset = pos - _rotationCentre;
    pos = _rotationCentre + vec3::transformVector(_rotationOffset, offset);
}

void PUParticleSystem3D::makeParticleLocal(Particle3D* particle) {
    if (!particle || _keepLocal) return;
    particle->position = particle->position - getDerivedPosition();
}

PUParticleSystem3D* PUParticleSystem3D::clone() {
    PUParticleSystem3D* copy = create();
    copyAttributesTo(copy);
    return copy;
}

// Copies settings only. Emitters, affectors, observers, the render, child techniques and live
// particles stay with the source, so the target keeps whatever parts it had. A null target or the
// system itself is ignored.
void PUParticleSystem3D::copyAttributesTo(PUParticleSystem3D* system) {
    if (!system || system == this) return;
    system->setName(getName());
    system->_state = State::STOP;
    system->_isEnabled = _isEnabled;
    system->_keepLocal = _keepLocal;
    // Goes through the setter so that a target with more particles than the new quota is trimmed
    // to it.
    system->setParticleQuota(_particleQuota);
    system->_blendFunc = _blendFunc;
    system->_emittedSystemQuota = _emittedSystemQuota;
    system->_emittedEmitterQuota = _emittedEmitterQuota;
    system->_defaultWidth = _defaultWidth;
    system->_defaultHeight = _defaultHeight;
    system->_defaultDepth = _defaultDepth;
    system->_maxVelocity = _maxVelocity;
    system->_scaleVelocity = _scaleVelocity;
    system->_materialName = _materialName;
    system->_markedForEmission = _markedForEmission;
}

} // namespace cc
