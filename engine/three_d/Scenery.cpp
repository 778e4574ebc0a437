// Billboards, sky boxes and height-map terrains.
#include "engine/three_d/Scenery.h"
#include "engine/render/TextureCache.h"

#include "engine/scene/Camera.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/MatrixMath.h"
#include "engine/base/internal/Making.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLState.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace cc {

using making::autoreleasedIf;
using making::dropRef;

// ---- the viewer ----------------------------------------------------------------

namespace {
// Matrices are stored by columns, so a row's three factors lie four floats apart; its translation,
// m[12 + r], is left out.
Vec3 rowOf(const Mat4& m, int r) { return Vec3(m.m[r], m.m[4 + r], m.m[8 + r]); }
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 scaled(const Vec3& v, float k) { return Vec3(v.x * k, v.y * k, v.z * k); }
// The triple product of three rows; it is zero when they lie in one plane and so fix no single
// point.
float det3(const Vec3& a, const Vec3& b, const Vec3& c) { return dot(a, Vec3::cross(b, c)); }
} // namespace

// Recovers the viewer from the combined projection and view matrix alone, so it serves whatever
// made the matrix.
ViewerPose viewerPoseOf(const Mat4& vp) {
    ViewerPose pose;
    const Vec3 x = rowOf(vp, 0), y = rowOf(vp, 1), z = rowOf(vp, 2), w = rowOf(vp, 3);
    // In an orthographic matrix clip w is constant, so the w row has no x, y or z factors; any
    // length there means perspective.
    pose.perspective = std::sqrt(dot(w, w)) > 1e-9f;
    // Clip w grows with the distance in front of the eye; clip z with depth in an
    // orthographic box.
    pose.forward = vec3::normalized(pose.perspective ? w : z);
    // Normalizing takes the projection's scale out of the rows and leaves directions in the world.
    pose.right = vec3::normalized(x);
    pose.up = vec3::normalized(y);
    if (pose.perspective) {
        // x = y = w = 0 at the eye: rows . eye = -(their translations).
        const float d = det3(x, y, w);
        // Rows too close to one plane would make the division below blow up; the eye then stays as
        // ViewerPose starts it.
        if (std::fabs(d) > 1e-12f) {
            // The z row (m[14]) takes no part. Worked through: rows x = (1,0,0), y = (0,1,0), w =
            // (0,0,-1) with translations -2, -3, 5 give b = (2,3,-5) and d = -1, and the sum
            // below, (-2,-3,-5) / -1, puts the eye at (2,3,5).
            const Vec3 b(-vp.m[12], -vp.m[13], -vp.m[15]);
            // Cramer's rule on the rows' system, solved through the adjugate's columns.
            const Vec3 yw = Vec3::cross(y, w), wx = Vec3::cross(w, x), xy = Vec3::cross(x, y);
            pose.eye = scaled(scaled(yw, b.x) + scaled(wx, b.y) + scaled(xy, b.z), 1 / d);
        }
    } else {
        // An orthographic viewer stands far behind the box's centre.
        pose.eye = scaled(pose.forward, -1e6f);
    }
    return pose;
}

ViewerPose viewerPose(const Renderer* renderer) {
    // The camera drawing now sees with its projection times its view (the window's for a
    // default camera left where the director put it).
    if (const Camera* camera = renderer ? renderer->getDrawingCamera() : nullptr)
        return viewerPoseOf(camera->drawingProjection(
            Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION)));
    // With no camera drawing, the renderer's current projection stands in.
    return viewerPoseOf(renderer ? renderer->getProjection() : Mat4());
}

// ---- cube maps and the sky box command ----------------------------------------------------------------

CubeMapTexture::~CubeMapTexture() {
    // A texture name means something only in the context that made it. After a new context the
    // same number may belong to another texture, so it is dropped without being deleted.
    if (_name && GL::hasContext() && _generation == GL::contextGeneration()) {
        glDeleteTextures(1, &_name);
        GL::forgetTexture(_name);
    }
    dropRef(_texture);
}

// Gives the GL cube map for the texture, built on first use and kept until another texture is
// asked for or the context changes. Returns 0 when there is no context or the faces cannot be
// used.
unsigned int CubeMapTexture::nameFor(TextureCube* texture) {
    if (!texture || !GL::hasContext()) return 0;
    if (texture == _texture && _name && _generation == GL::contextGeneration()) return _name;
    if (_name && _generation == GL::contextGeneration()) {
        glDeleteTextures(1, &_name);
        GL::forgetTexture(_name);
    }
    // Cleared before the build, so each early return below leaves no stale name. After a failure
    // the next call tries the faces again.
    _name = 0;
    replaceRetained(_texture, texture);
    _generation = GL::contextGeneration();
    const std::vector<std::string>& faces = texture->getFacePaths();
    if (faces.size() != 6) return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    GL::bindTextureCube(0, name);
    bool ok = true;
    // Stays -1 until the first face is accepted; that face's width then binds the other five.
    int side = -1;
    for (int i = 0; i < 6 && ok; ++i) {
        auto* image = new Image();
        ok = image->initWithImageFile(FileUtils::getInstance()->fullPathForFilename(faces[static_cast<size_t>(i)]));
        const Image::PixelFormat format = image->getRenderFormat();
        const bool rgba = format == Image::PixelFormat::RGBA8888, rgb = format == Image::PixelFormat::RGB888;
        const int w = image->getWidth(), h = image->getHeight();
        // The length check keeps glTexImage2D from reading past the pixels: a 256 x 256 RGBA face
        // needs 262144 bytes. The product is taken in ssize_t so that large sides do not overflow
        // an int.
        ok = ok && (rgba || rgb) && w == h && w > 0 && (side < 0 || w == side) &&
             image->getDataLen() >= static_cast<ssize_t>(w) * h * (rgba ? 4 : 3);
        if (ok) {
            side = w;
            GL::PixelTransferScope unpacked(GL::PixelTransferScope::Direction::UNPACK);
            // GL numbers the six face targets in a row as +X, -X, +Y, -Y, +Z, -Z, so the paths
            // must come in that order; i = 3 fills -Y.
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(i), 0, rgba ? GL_RGBA : GL_RGB, w, h, 0,
                         rgba ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, image->getData());
        }
        image->release();
    }
    // One bad face drops the whole cube map, with the faces already uploaded. `_warned` keeps
    // repeated tries to a single log line.
    if (!ok) {
        glDeleteTextures(1, &name);
        GL::forgetTexture(name);
        GL::bindTextureCube(0, 0);
        if (!_warned) log("sky box: the six faces must load as square RGB or RGBA images of one size");
        _warned = true;
        return 0;
    }
    // Only level 0 was uploaded. GL's default minifying filter wants mipmaps and would leave the
    // texture incomplete, so the linear filter is required; clamping keeps the edges of a face
    // from blending with its opposite side.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    GL::bindTextureCube(0, 0);
    _name = name;
    return _name;
}

namespace {
// The box is centred on the eye, so the viewer can never come nearer to a side. Writing w in place
// of z makes the depth 1 after the division, which is the far plane whatever the box's size.
const char* const kSkyVertex = R"(#version 120
attribute vec4 a_position;
uniform mat4 u_viewProjection;
uniform vec3 u_eye;
varying vec3 v_direction;
void main() {
    vec4 p = u_viewProjection * vec4(u_eye + a_position.xyz, 1.0);
    gl_Position = p.xyww;
    v_direction = a_position.xyz;
}
)";
// textureCube uses only the direction of its vector, so the interpolated corner position needs no
// normalizing.
const char* const kSkyFragment = R"(#version 120
uniform samplerCube u_cube;
uniform vec4 u_color;
varying vec3 v_direction;
void main() {
    gl_FragColor = u_color * textureCube(u_cube, v_direction);
}
)";
mesh_gl::ProgramSlot& skyProgram() {
    static mesh_gl::ProgramSlot slot(kSkyVertex, kSkyFragment);
    return slot;
}
} // namespace

// The function holds this command's address, so the command must stay in place until the renderer
// has run it.
SkyboxCommand::SkyboxCommand() {
    func = [this]() { execute(); };
}

void SkyboxCommand::init(float globalZOrder, Renderer* renderer, TextureCube* texture, const Color4F& tint) {
    CustomCommand::init(globalZOrder);
    _renderer = renderer;
    _texture = texture;
    _tint = tint;
    // Behind everything: at the far plane, tested but never written.
    DepthState depth;
    depth.test = true;
    depth.write = false;
    setDepthState(depth);
    set3D(true);
}

// Runs when the renderer reaches the command, so the projection is the one in force then, not the
// one at the time of init. Counts are added only for a sky that was drawn.
void SkyboxCommand::execute() {
    if (!GL::hasContext() || !_renderer || !_texture) return;
    if (drawSky(_renderer->getProjection(), _texture, &_cube, _tint)) {
        ++_executions;
        _renderer->addDrawnBatches(1, 8);
    }
}

// Shared by the sky box command and the camera brush. It leaves the depth state to its caller, and
// returns true only when the draw call was made.
bool drawSky(const Mat4& viewProjection, TextureCube* texture, CubeMapTexture* cubeMaps, const Color4F& tint) {
    if (!GL::hasContext() || !texture || !cubeMaps) return false;
    mesh_gl::ProgramSlot& slot = skyProgram();
    GLProgram* program = slot.get();
    const unsigned int cube = cubeMaps->nameFor(texture);
    if (!program || !cube) return false;
    // The bits of a corner's number pick its signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner
    // 5 (binary 101) is (1, -1, 1).
    static const float corners[8 * 3] = {-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1,
                                         -1, -1, 1,  1, -1, 1,  -1, 1, 1,  1, 1, 1};
    // Two triangles for each side; the first six indices make the side at z = -1.
    static const unsigned int faces[36] = {0, 1, 2, 2, 1, 3, 4, 6, 5, 5, 6, 7, 0, 2, 4, 4, 2, 6,
                                           1, 5, 3, 3, 5, 7, 0, 4, 1, 1, 4, 5, 2, 3, 6, 6, 3, 7};
    program->use();
    // The eye must come from the same matrix the vertices are multiplied by, or the box would not
    // be centred on the viewer.
    const ViewerPose pose = viewerPoseOf(viewProjection);
    glUniformMatrix4fv(slot.uniform("u_viewProjection"), 1, GL_FALSE, viewProjection.m);
    glUniform3f(slot.uniform("u_eye"), pose.eye.x, pose.eye.y, pose.eye.z);
    glUniform4f(slot.uniform("u_color"), tint.r, tint.g, tint.b, tint.a);
    glUniform1i(slot.uniform("u_cube"), 0);
    GL::bindTextureCube(0, cube);
    // The sky replaces the colours under it; with blending off the tint's alpha is written but
    // mixes nothing.
    GL::setBlend(false, 0, 0);
    static mesh_gl::Buffers buffers;
    buffers.upload(corners, 24, faces, 36);
    GL::enableVertexAttribs(1u << GLProgram::VERTEX_ATTRIB_POSITION);
    mesh_gl::pointAttribute(GLProgram::VERTEX_ATTRIB_POSITION, 3, 3, 0);
    // The null pointer is an offset of 0 into the bound index buffer, so the upload above has to
    // come first.
    glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
    mesh_gl::Buffers::unbind();
    GL::bindTextureCube(0, 0);
    return true;
}

void installSkyBoxBrushDrawing() {
    CameraBackgroundSkyBoxBrush::setDrawHook([](CameraBackgroundSkyBoxBrush* brush, Camera*) {
        // One cube map for the brushes: another brush's texture replaces it.
        static CubeMapTexture cubeMaps;
        if (!brush || !GL::hasContext()) return;
        // The brush has filled the depth buffer with the far plane; the sky goes there
        // without testing or writing depth.
        const GL::DrawState before = GL::knownDrawState();
        GL::Depth none = GL::recordedDrawState().depth;
        none.test = none.write = false;
        GL::setDepth(none);
        Renderer* renderer = Director::getInstance()->getRenderer();
        if (drawSky(renderer->getProjection(), brush->getTexture(), &cubeMaps, Color4F(1, 1, 1, 1)))
            renderer->addDrawnBatches(1, 8);
        // Depth is put back only if it was known before the sky was drawn; otherwise there is no
        // earlier value to return to.
        if (before.parts & GL::DrawState::DEPTH) GL::setDepth(before.depth);
    });
}

// ---- BillBoard ----------------------------------------------------------------

BillBoard* BillBoard::create(Mode mode) {
    auto* board = new BillBoard();
    // The mode is stored without the check in setMode.
    board->_mode = mode;
    return autoreleasedIf(board, board->init());
}

BillBoard* BillBoard::create(const std::string& filename, Mode mode) {
    auto* board = new BillBoard();
    board->_mode = mode;
    return autoreleasedIf(board, board->initWithFile(filename));
}

BillBoard* BillBoard::create(const std::string& filename, const Rect& rect, Mode mode) {
    auto* board = new BillBoard();
    board->_mode = mode;
    return autoreleasedIf(board, board->initWithFile(filename, rect));
}

BillBoard* BillBoard::createWithTexture(Texture2D* texture, Mode mode) {
    auto* board = new BillBoard();
    board->_mode = mode;
    // A null texture fails the creation before initWithTexture is reached.
    return autoreleasedIf(board, texture && board->initWithTexture(texture));
}

// Refuses values outside the two modes, such as a cast integer, and keeps the mode it had.
void BillBoard::setMode(Mode mode) {
    if (mode != Mode::VIEW_POINT_ORIENTED && mode != Mode::VIEW_PLANE_ORIENTED) {
        log("BillBoard::setMode: no mode %d", static_cast<int>(mode));
        return;
    }
    _mode = mode;
}

// Builds a fresh matrix for this draw and leaves the node's own transform alone. From the given
// transform it keeps the anchor's place and the scale; the rotation comes wholly from the viewer.
void BillBoard::draw(Renderer* renderer, const Mat4& transform) {
    if (!renderer) return;
    const ViewerPose pose = viewerPose(renderer);
    // The anchor's world place stays; the sprite's plane turns, keeping its scale.
    const Vec2 anchor = getAnchorPointInPoints();
    const Vec4 pivot4 = matrix::transform(transform, Vec4(anchor.x, anchor.y, 0, 1));
    const Vec3 pivot(pivot4.x, pivot4.y, pivot4.z);
    const auto length = [](const float* c) { return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]); };
    // The length of each column is the scale along that axis, whatever the rotation: a column (0,
    // 2, 0) is an axis turned a quarter and scaled by 2.
    const float sx = length(transform.m), sy = length(transform.m + 4), sz = length(transform.m + 8);
    Vec3 normal, right, up;
    // Boards in this mode all take the view plane's axes, so they stay parallel to each other
    // wherever they stand.
    if (_mode == Mode::VIEW_PLANE_ORIENTED) {
        normal = scaled(pose.forward, -1);
        right = pose.right;
        up = pose.up;
    } else {
        // Here the board faces the eye itself, so boards at different places turn by different
        // angles.
        normal = pose.eye - pivot;
        // An eye right at the anchor gives no direction; the board then faces back along the view.
        normal = dot(normal, normal) > 1e-12f ? vec3::normalized(normal) : scaled(pose.forward, -1);
        // With up (0,1,0) and normal (0,0,1) this gives right = (1,0,0), and normal x right below
        // gives up (0,1,0) again.
        right = Vec3::cross(pose.up, normal);
        // Seen from straight above or below, the normal runs along the viewer's up and the cross
        // product vanishes; the viewer's own right takes over.
        if (dot(right, right) < 1e-12f) right = pose.right;
        right = vec3::normalized(right);
        up = Vec3::cross(normal, right);
    }
    Mat4 turned;
    const Vec3 axes[3] = {scaled(right, sx), scaled(up, sy), scaled(normal, sz)};
    for (int c = 0; c < 3; ++c) {
        turned.m[c * 4] = axes[c].x;
        turned.m[c * 4 + 1] = axes[c].y;
        turned.m[c * 4 + 2] = axes[c].z;
    }
    // Chosen so that the turned matrix sends the anchor back to the pivot. With the pivot at x =
    // 100, an unrotated scale of 2 and the anchor at x = 10, m[12] is 100 - 20 = 80, and 80 + 2 *
    // 10 is 100 again.
    turned.m[12] = pivot.x - (turned.m[0] * anchor.x + turned.m[4] * anchor.y);
    turned.m[13] = pivot.y - (turned.m[1] * anchor.x + turned.m[5] * anchor.y);
    turned.m[14] = pivot.z - (turned.m[2] * anchor.x + turned.m[6] * anchor.y);
    _turned = turned;
    // Among the 3D objects: hidden by what stands nearer, drawn far to near with the other
    // see-through 3D commands, writing no depth of its own.
    Look3D look;
    look.depth.test = true;
    const Vec3 toBoard = pivot - pose.eye;
    // Depth is measured along the view direction, not as the straight distance to the eye, so
    // boards in one plane across the view sort as equals.
    look.depthInView = dot(toBoard, pose.forward);
    drawSprite(renderer, turned, &look);
}

// ---- Skybox ----------------------------------------------------------------

Skybox* Skybox::create() { return autoreleasedIf(new Skybox(), true); }

Skybox* Skybox::create(const std::string& positiveX, const std::string& negativeX, const std::string& positiveY,
                       const std::string& negativeY, const std::string& positiveZ, const std::string& negativeZ) {
    auto* box = new Skybox();
    return autoreleasedIf(box, box->init(positiveX, negativeX, positiveY, negativeY, positiveZ, negativeZ));
}

Skybox::~Skybox() { dropRef(_texture); }

bool Skybox::init(const std::string& positiveX, const std::string& negativeX, const std::string& positiveY,
                  const std::string& negativeY, const std::string& positiveZ, const std::string& negativeZ) {
    TextureCube* cube = TextureCube::create(positiveX, negativeX, positiveY, negativeY, positiveZ, negativeZ);
    if (!cube) return false;
    setTexture(cube);
    return true;
}

void Skybox::setTexture(TextureCube* texture) { replaceRetained(_texture, texture); }

void Skybox::reload() {
    if (_texture) _texture->reloadTexture();
}

// The node's transform is ignored: moving or turning the node does not move the sky. Only its
// global z order and displayed colour count.
void Skybox::draw(Renderer* renderer, const Mat4&) {
    if (!renderer || !_texture) return;
    const Color4B c = displayedColorOf(this);
    _command.setOwner(this);
    _command.init(getGlobalZOrder(), renderer, _texture, Color4F(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f));
    renderer->addCommand(&_command);
}

// ---- Terrain ----------------------------------------------------------------

namespace {
// A texture of the image's pixels exactly as the file stores them (no premultiplied alpha).
Texture2D* storedTexture(const std::string& path) {
    TextureCache* cache = Director::getInstance()->getTextureCache();
    const std::string full = FileUtils::getInstance()->fullPathForFilename(path);
    if (full.empty()) return nullptr;
    // The suffix keeps this copy apart from one loaded as an ordinary picture under the plain
    // path.
    const std::string key = full + "#as-stored";
    if (Texture2D* cached = cache->getTextureForKey(key)) return cached;
    auto* image = new Image();
    // Must be set before the image is loaded, since it governs how the pixels are decoded.
    image->setStoredPremultiplied(true);
    Texture2D* texture = image->initWithImageFile(full) ? cache->addImage(image, key) : nullptr;
    image->release();
    return texture;
}
} // namespace

Terrain* Terrain::create(const TerrainData& data, CrackFixedType fixType) {
    auto* terrain = new Terrain();
    return autoreleasedIf(terrain, terrain->initWithTerrainData(data, fixType));
}

Terrain::~Terrain() {
    dropRef(_lightMap);
    dropRef(_alphaMap);
    for (Texture2D* t : _detailTextures) t->release();
}

// Checks the numbers before storing any of them, then loads the heights and after them the
// textures, stopping at the first failure.
bool Terrain::initWithTerrainData(const TerrainData& data, CrackFixedType fixType) {
    if (data._detailMapAmount < 0 || data._detailMapAmount > MAX_DETAIL_MAPS) {
        log("Terrain: %d detail maps asked for; a terrain has at most %d", data._detailMapAmount, MAX_DETAIL_MAPS);
        return false;
    }
    // Written as negations so that NaN is refused too. A chunk side of at least 1 keeps the
    // whole-number side used later from being zero.
    if (!(data._mapScale > 0) || !(data._chunkSize.width >= 1) || !(data._chunkSize.height >= 1)) {
        log("Terrain: the map scale and the chunk size must be positive");
        return false;
    }
    _data = data;
    _crackFixedType = fixType;
    _skirtRatio = data._skirtHeightRatio;
    return initProperties() && initHeightMap(data._heightMapSrc) && initTextures();
}

bool Terrain::initProperties() { return true; }

// Reads and checks the new map in full before touching the members, so a refused map leaves the
// old heights, sizes and chunk levels in place.
bool Terrain::initHeightMap(const std::string& heightMap) {
    // Refused before anything is decoded: maps larger than a terrain draws, and chunk sizes
    // that cut the map into more chunks than the levels of detail can rebuild each change.
    const std::string path = FileUtils::getInstance()->fullPathForFilename(heightMap);
    // A path that is not found gives empty data, which ends in the "does not load" message below.
    const Data file = path.empty() ? Data() : FileUtils::getInstance()->getDataFromFile(path);
    int declaredW = 0, declaredH = 0;
    // Only the declared size is read here, and multiplied in 64 bits: 65536 x 65536 would not fit
    // in 32.
    if (Image::readDeclaredSize(file.getBytes(), static_cast<size_t>(file.getSize()), &declaredW, &declaredH) &&
        static_cast<long long>(declaredW) * declaredH > static_cast<long long>(MAX_HEIGHT_MAP_PIXELS)) {
        log("Terrain: the height map \"%s\" has %d x %d pixels; a terrain takes at most %zu pixels", heightMap.c_str(),
            declaredW, declaredH, MAX_HEIGHT_MAP_PIXELS);
        return false;
    }
    auto* image = new Image();
    image->setStoredPremultiplied(true);  // heights are the red channel as stored
    const bool loaded = image->initWithImageData(file.getBytes(), static_cast<ssize_t>(file.getSize()));
    const int w = image->getWidth(), h = image->getHeight();
    // Two pixels a side make one cell. With a single pixel the texture coordinates would divide by
    // zero, and getHeight would have no neighbour to blend with.
    if (!loaded || w < 2 || h < 2) {
        image->release();
        log("Terrain: the height map \"%s\" %s", heightMap.c_str(), loaded ? "is smaller than 2 x 2 pixels" : "does not load");
        return false;
    }
    {
        const long long cw = std::max(1, static_cast<int>(_data._chunkSize.width));
        const long long ch = std::max(1, static_cast<int>(_data._chunkSize.height));
        // A side of w pixels has w - 1 cells, and the division rounds up so that a part chunk
        // counts. With chunks of 32, 129 pixels give (128 + 31) / 32 = 4 and 130 pixels give 160 /
        // 32 = 5.
        const long long chunks = ((w - 1 + cw - 1) / cw) * ((h - 1 + ch - 1) / ch);
        if (chunks > static_cast<long long>(MAX_CHUNKS)) {
            log("Terrain: chunks of %lld x %lld cut the height map \"%s\" into %lld chunks; at most %d", cw, ch,
                heightMap.c_str(), chunks, MAX_CHUNKS);
            image->release();
            return false;
        }
    }
    const int channels = image->getRenderFormat() == Image::PixelFormat::RGBA8888 ? 4 : 3;
    const unsigned char* pixels = image->getData();
    std::vector<float> heights(static_cast<size_t>(w) * h);
    // Maps the red byte 0..255 onto 0..the map height: 128 with a map height of 50 becomes about
    // 25.1.
    for (size_t i = 0; i < heights.size(); ++i) heights[i] = pixels[i * channels] / 255.0f * _data._mapHeight;
    image->release();
    _heights = std::move(heights);
    _imageWidth = w;
    _imageHeight = h;
    _data._heightMapSrc = heightMap;
    const int cw = std::max(1, static_cast<int>(_data._chunkSize.width));
    const int ch = std::max(1, static_cast<int>(_data._chunkSize.height));
    _chunksX = (w - 1 + cw - 1) / cw;
    _chunksZ = (h - 1 + ch - 1) / ch;
    // -1 marks a level not chosen yet; it differs from each real level (0..3), so the next
    // updateChunks sets every chunk.
    _lods.assign(static_cast<size_t>(_chunksX) * _chunksZ, -1);
    _geometryDirty = true;
    // The two extremes give updateChunks a middle height to measure distances from.
    const auto range = std::minmax_element(_heights.begin(), _heights.end());
    _minHeight = *range.first;
    _maxHeight = *range.second;
    return true;
}

// Loads the alpha map, if one is named, and then the detail maps in order. The detail textures in
// use are replaced only after every map has loaded.
bool Terrain::initTextures() {
    std::vector<std::string> maps;
    if (!_data._alphaMapSrc.empty()) maps.push_back(_data._alphaMapSrc);
    for (int i = 0; i < _data._detailMapAmount; ++i) maps.push_back(_data._detailMaps[i]._detailMapSrc);
    std::vector<Texture2D*> details;
    for (size_t i = 0; i < maps.size(); ++i) {
        const std::string& path = maps[i];
        // The first entry is the alpha map only when a path was given for it; otherwise entry 0 is
        // already a detail map.
        const bool alpha = i == 0 && !_data._alphaMapSrc.empty();
        // The alpha map's four channels are four weights: read as stored, never multiplied by
        // the fourth (it has a cache key of its own, apart from the same file as a picture).
        Texture2D* texture = alpha ? storedTexture(path) : Director::getInstance()->getTextureCache()->addImage(path);
        if (!texture) {
            log("Terrain: the map \"%s\" does not load", path.c_str());
            return false;
        }
        if (alpha) {
            // An alpha map already set stays, so one given through setAlphaMap survives a reload.
            if (!_alphaMap) setAlphaMap(texture);
        } else {
            details.push_back(texture);
        }
    }
    // The new ones are retained before the old ones are released: a texture in both lists could
    // otherwise lose its last reference in between.
    for (Texture2D* t : details) t->retain();
    for (Texture2D* t : _detailTextures) t->release();
    _detailTextures = details;
    return true;
}

// The result is dropped: a map that fails is logged and the terrain goes on with its old heights.
void Terrain::resetHeightMap(const std::string& heightMap) { initHeightMap(heightMap); }

// Reads the files again from the stored paths, which is also when a path given to setDetailMap
// gets loaded.
void Terrain::reload() {
    if (!_data._heightMapSrc.empty()) initHeightMap(_data._heightMapSrc);
    initTextures();
}

// The second coordinate of `worldSpace` is the world's z. The result is in height map pixels with
// fractions, and may lie outside the map.
Vec2 Terrain::convertToTerrainSpace(const Vec2& worldSpace) const {
    // The world point in the node's space (its full transform undone), then in pixels.
    Mat4 toLocal;
    Vec3 local(worldSpace.x, 0, worldSpace.y);
    // A transform that cannot be undone, such as one with a zero scale, leaves the point as given.
    if (matrix::inverse(getNodeToWorldTransform(), &toLocal)) local = vec3::transformPoint(toLocal, local);
    const float s = _data._mapScale;
    // The terrain is centred on the node, so its origin is the middle pixel. With 129 pixels and a
    // map scale of 2, local x = 0 gives 64 and x = 10 gives 5 + 64 = 69.
    return Vec2(local.x / s + (_imageWidth - 1) / 2.0f, local.z / s + (_imageHeight - 1) / 2.0f);
}

// Gives the height before any node scale; pixels outside the map read as 0.
float Terrain::getImageHeight(int pixelX, int pixelY) const {
    if (pixelX < 0 || pixelY < 0 || pixelX >= _imageWidth || pixelY >= _imageHeight) return 0;
    return heightAt(pixelX, pixelY);
}

Vec3 Terrain::getNormal(int pixelX, int pixelY) const {
    if (pixelX < 0 || pixelY < 0 || pixelX >= _imageWidth || pixelY >= _imageHeight) return Vec3(0, 1, 0);
    const auto h = [this](int i, int j) {
        return heightAt(std::max(0, std::min(_imageWidth - 1, i)), std::max(0, std::min(_imageHeight - 1, j)));
    };
    // Slopes over the neighbours (one-sided at the edges), in the terrain's units.
    const int x0 = std::max(0, pixelX - 1), x1 = std::min(_imageWidth - 1, pixelX + 1);
    const int z0 = std::max(0, pixelY - 1), z1 = std::min(_imageHeight - 1, pixelY + 1);
    const float s = _data._mapScale;
    // Divides by the distance really spanned: two pixels inside the map, one at an edge. It cannot
    // be zero, since a map has at least two pixels a side. Heights 3 and 7 across two pixels at
    // scale 2 give a slope of 4 / 4 = 1.
    const float dx = (h(x1, pixelY) - h(x0, pixelY)) / ((x1 - x0) * s);
    const float dz = (h(pixelX, z1) - h(pixelX, z0)) / ((z1 - z0) * s);
    // A surface rising towards +x leans its normal towards -x, hence the signs; flat ground gives
    // (0, 1, 0).
    return vec3::normalized(Vec3(-dx, 1, -dz));
}

float Terrain::getHeight(float x, float z, Vec3* normal) const {
    // Without heights `normal` is left untouched, unlike a point outside the map, which sets it
    // straight up.
    if (_heights.empty()) return 0;
    const Vec2 grid = convertToTerrainSpace(Vec2(x, z));
    // Phrased as a negation so that NaN coordinates count as outside and never reach the integer
    // casts.
    if (!(grid.x >= 0 && grid.y >= 0 && grid.x <= _imageWidth - 1 && grid.y <= _imageHeight - 1)) {
        if (normal) *normal = Vec3(0, 1, 0);
        return 0;
    }
    // Stops one short of the last pixel so that i + 1 and j + 1 exist. On the far edge of 129
    // pixels, grid.x = 128 gives i = 127 and u = 1, which is the last column's own height.
    const int i = std::min(static_cast<int>(grid.x), _imageWidth - 2);
    const int j = std::min(static_cast<int>(grid.y), _imageHeight - 2);
    const float u = grid.x - i, v = grid.y - j;
    // Blends along x on the two rows, then between the rows: heights 0 and 10 with u = 0.25 give
    // 2.5.
    const float top = heightAt(i, j) * (1 - u) + heightAt(i + 1, j) * u;
    const float bottom = heightAt(i, j + 1) * (1 - u) + heightAt(i + 1, j + 1) * u;
    if (normal) {
        const auto mix = [](const Vec3& a, const Vec3& b, float t) {
            return Vec3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
        };
        *normal = vec3::normalized(mix(mix(getNormal(i, j), getNormal(i + 1, j), u),
                                       mix(getNormal(i, j + 1), getNormal(i + 1, j + 1), u), v));
    }
    // Heights scale with the node's vertical scale.
    return (top * (1 - v) + bottom * v) * getScaleY();
}

float Terrain::getHeight(const Vec2& pointXZ, Vec3* normal) const { return getHeight(pointXZ.x, pointXZ.y, normal); }

// Limits how many detail maps are drawn; the loaded textures stay, so raising the limit again
// needs no reload.
void Terrain::setMaxDetailMapAmount(int maxValue) {
    if (maxValue < 0 || maxValue > MAX_DETAIL_MAPS) {
        log("Terrain::setMaxDetailMapAmount: %d is outside 0 .. %d", maxValue, MAX_DETAIL_MAPS);
        return;
    }
    _maxDetailMapAmount = maxValue;
}

// Stores the description only. The new size counts from the next draw, but the picture changes
// only when the textures are loaded again, and an index at or past the terrain's detail map amount
// is not loaded even then.
void Terrain::setDetailMap(unsigned int index, DetailMap detailMap) {
    if (index >= static_cast<unsigned int>(MAX_DETAIL_MAPS)) {
        log("Terrain::setDetailMap: no detail map %u (a terrain has %d)", index, MAX_DETAIL_MAPS);
        return;
    }
    _data._detailMaps[index] = std::move(detailMap);
}

void Terrain::setLODDistance(float lod1, float lod2, float lod3) {
    // Strict growth gives each level a band of its own; a NaN fails the test as well, and the old
    // distances stay.
    if (!(lod1 >= 0 && lod1 < lod2 && lod2 < lod3)) {
        log("Terrain::setLODDistance: the distances must grow (%g, %g, %g)", lod1, lod2, lod3);
        return;
    }
    _lodDistance[0] = lod1;
    _lodDistance[1] = lod2;
    _lodDistance[2] = lod3;
}

// A picture that fails to load keeps the light map in use. Once set, the light map replaces the
// directional light in the shader.
void Terrain::setLightMap(const std::string& path) {
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(path);
    if (texture) replaceRetained(_lightMap, texture);
}

void Terrain::setAlphaMap(Texture2D* texture) { replaceRetained(_alphaMap, texture); }

} // namespace cc

namespace cc {

// ---- terrain chunks ----------------------------------------------------------------

int Terrain::getChunkLOD(int chunkX, int chunkZ) const {
    // -1 for a place off the terrain is below every real level, so buildGeometry treats the outer
    // border as having no coarser neighbour.
    if (chunkX < 0 || chunkZ < 0 || chunkX >= _chunksX || chunkZ >= _chunksZ) return -1;
    return _lods[static_cast<size_t>(chunkZ) * _chunksX + chunkX];
}

// Picks a level for each chunk by its distance, then rebuilds at most once. All levels must be
// settled before building, because a chunk's border depends on its neighbours' levels.
void Terrain::updateChunks(const Vec3& viewerInWorld) {
    if (_heights.empty()) return;
    // Chunks are built from at most 1025 x 1025 pixels, and drawn while their vertices and
    // indices fit one draw.
    const size_t kMaxPixels = 1025 * 1025;
    if (_heights.size() > kMaxPixels) {
        if (!_tooLargeLogged)
            log("Terrain: a height map of %d x %d pixels is too large to draw (at most %zu pixels)", _imageWidth,
                _imageHeight, kMaxPixels);
        _tooLargeLogged = true;
        return;
    }
    const Mat4 world = getNodeToWorldTransform();
    const int cw = std::max(1, static_cast<int>(_data._chunkSize.width));
    const int ch = std::max(1, static_cast<int>(_data._chunkSize.height));
    const float s = _data._mapScale;
    for (int cz = 0; cz < _chunksZ; ++cz)
        for (int cx = 0; cx < _chunksX; ++cx) {
            // The chunk's centre on the terrain, in the world.
            const float i = (cx * cw + std::min((cx + 1) * cw, _imageWidth - 1)) / 2.0f;
            // The span is clipped at the map's end, so the last chunk is measured from its true
            // middle: chunk 3 of 32 rows in a map of 101 has (96 + 100) / 2 = 98.
            const float j = (cz * ch + std::min((cz + 1) * ch, _imageHeight - 1)) / 2.0f;
            const Vec3 local((i - (_imageWidth - 1) / 2.0f) * s, (_minHeight + _maxHeight) / 2,
                             (j - (_imageHeight - 1) / 2.0f) * s);
            const Vec3 centre = vec3::transformPoint(world, local);
            const Vec3 d = centre - viewerInWorld;
            const float distance = std::sqrt(dot(d, d));
            // Counts the distances already passed. With limits 50, 100 and 200, a chunk 120 away
            // gets level 2; one at 200 or more gets 3, the coarsest.
            int lod = 0;
            while (lod < 3 && distance >= _lodDistance[lod]) ++lod;
            int& slot = _lods[static_cast<size_t>(cz) * _chunksX + cx];
            // Only a changed level asks for new geometry, so a viewer who stays within the same
            // bands costs no rebuild.
            if (slot != lod) {
                slot = lod;
                _geometryDirty = true;
            }
        }
    if (_geometryDirty) buildGeometry();
    // Eight floats make one vertex. Emptying the lists below is what makes draw skip the terrain.
    if (_vertices.size() / 8 > Renderer::kMaxVertices || _indices.size() > Renderer::kMaxIndices) {
        if (!_tooLargeLogged)
            log("Terrain: %zu vertices and %zu indices at these levels are more than one draw holds; not drawn",
                _vertices.size() / 8, _indices.size());
        // The flag is shared with the pixel limit above, so a terrain logs only one of the two
        // messages, once.
        _tooLargeLogged = true;
        _vertices.clear();
        _indices.clear();  // built again when the levels change
    }
}

// Rebuilds all chunks into one vertex list and one index list, drawn in a single call. Each chunk
// has its own copy of its border vertices, which lets neighbours differ in level.
void Terrain::buildGeometry() {
    _geometryDirty = false;
    _vertices.clear();
    _indices.clear();
    _skirtVertices = 0;
    const int cw = std::max(1, static_cast<int>(_data._chunkSize.width));
    const int ch = std::max(1, static_cast<int>(_data._chunkSize.height));
    const float s = _data._mapScale;
    const float uDen = static_cast<float>(_imageWidth - 1), vDen = static_cast<float>(_imageHeight - 1);
    const auto pushVertex = [&](int i, int j, float height) {
        const Vec3 n = getNormal(i, j);
        // The layout is position, normal, texture coordinates: floats 0..2, 3..5 and 6..7. The
        // attribute offsets in executeDraw must match it.
        _vertices.insert(_vertices.end(), {(i - uDen / 2) * s, height, (j - vDen / 2) * s, n.x, n.y, n.z, i / uDen, j / vDen});
        return static_cast<unsigned int>(_vertices.size() / 8 - 1);
    };
    for (int cz = 0; cz < _chunksZ; ++cz)
        for (int cx = 0; cx < _chunksX; ++cx) {
            // A level not chosen yet builds at full detail; a negative shift would be undefined.
            const int lod = std::max(0, getChunkLOD(cx, cz));
            const int step = 1 << lod;
            // A chunk's last pixel is also the next one's first, so neighbours meet without a gap
            // between them.
            const int i0 = cx * cw, i1 = std::min((cx + 1) * cw, _imageWidth - 1);
            const int j0 = cz * ch, j1 = std::min((cz + 1) * ch, _imageHeight - 1);
            // The sampled columns and rows: every step pixels, and always the last one.
            std::vector<int> is, js;
            // At level 3 (every 8 pixels) a chunk over 0..30 samples 0, 8, 16, 24 and then 30, so
            // it reaches its border though 30 is no multiple of 8.
            for (int i = i0; i < i1; i += step) is.push_back(i);
            is.push_back(i1);
            for (int j = j0; j < j1; j += step) js.push_back(j);
            js.push_back(j1);
            // Height of a border point matched to a coarser neighbour's edge.
            const auto edgeHeight = [&](int i, int j) {
                float h = heightAt(i, j);
                // In the other modes the border keeps its true heights.
                if (_crackFixedType != CrackFixedType::INCREASE_LOWER) return h;
                const auto along = [&](int at, int from, int to, int coarse, bool alongI) {
                    // Between the neighbour's samples on this edge, on a straight line.
                    const int cstep = 1 << coarse;
                    // Finds the neighbour's samples on either side. From 0, with the neighbour at
                    // step 4, point 6 lies between a = 4 and b = 8, so t = 0.5 and it takes the
                    // mean of the two heights.
                    const int a = from + ((at - from) / cstep) * cstep, b = std::min(a + cstep, to);
                    // A point the neighbour samples too keeps its own height; the second test
                    // guards the division below.
                    if (a == at || b == a) return alongI ? heightAt(at, j) : heightAt(i, at);
                    const float t = static_cast<float>(at - a) / static_cast<float>(b - a);
                    const float ha = alongI ? heightAt(a, j) : heightAt(i, a);
                    const float hb = alongI ? heightAt(b, j) : heightAt(i, b);
                    return ha + (hb - ha) * t;
                };
                // Only the finer side bends to the coarser one; equal or finer neighbours change
                // nothing. The ends of an edge are samples at each level, so a corner keeps its
                // height whichever edge is tried first.
                const int left = getChunkLOD(cx - 1, cz), right = getChunkLOD(cx + 1, cz);
                const int below = getChunkLOD(cx, cz - 1), above = getChunkLOD(cx, cz + 1);
                if (i == i0 && left > lod) h = along(j, j0, j1, left, false);
                else if (i == i1 && right > lod) h = along(j, j0, j1, right, false);
                else if (j == j0 && below > lod) h = along(i, i0, i1, below, true);
                else if (j == j1 && above > lod) h = along(i, i0, i1, above, true);
                return h;
            };
            const unsigned int first = static_cast<unsigned int>(_vertices.size() / 8);
            const size_t cols = is.size();
            for (int j : js)
                for (int i : is) {
                    const bool border = i == i0 || i == i1 || j == j0 || j == j1;
                    pushVertex(i, j, border ? edgeHeight(i, j) : heightAt(i, j));
                }
            for (size_t r = 0; r + 1 < js.size(); ++r)
                for (size_t c = 0; c + 1 < cols; ++c) {
                    // `a` is a grid point and `b` the one a row further on. With first = 0, five
                    // columns, r = 1 and c = 2, a is 7 and b is 12, giving triangles 7, 12, 8 and
                    // 8, 12, 13.
                    const unsigned int a = first + static_cast<unsigned int>(r * cols + c);
                    const unsigned int b = a + static_cast<unsigned int>(cols);
                    _indices.insert(_indices.end(), {a, b, a + 1, a + 1, b, b + 1});
                }
            // The rest is for skirts only; other modes go on to the next chunk here.
            if (_crackFixedType != CrackFixedType::SKIRT) continue;
            // A skirt: the border again, lowered, joined to the border by a strip.
            const float drop = _skirtRatio * s * static_cast<float>(step);
            // Hangs a wall from one edge to cover the cracks beside a chunk of another level. The
            // drop grows with the step, as wider sampling can miss more: ratio 2, scale 1 and step
            // 4 lower it by 8.
            const auto skirt = [&](const std::vector<std::pair<size_t, size_t>>& border) {
                unsigned int prevTop = 0, prevLow = 0;
                for (size_t k = 0; k < border.size(); ++k) {
                    // Border pairs are (column, row) places in `is` and `js`, not pixels, so they
                    // lead straight to the vertex already in the chunk's grid.
                    const unsigned int top = first + static_cast<unsigned int>(border[k].second * cols + border[k].first);
                    const int i = is[border[k].first], j = js[border[k].second];
                    // The lowered vertex keeps the pixel's normal and texture coordinates, so the
                    // wall is shaded like the ground above it.
                    const unsigned int low = pushVertex(i, j, _vertices[top * 8 + 1] - drop);
                    ++_skirtVertices;
                    // Two triangles join each border point to the one before; the first point has
                    // none before it.
                    if (k > 0) _indices.insert(_indices.end(), {prevTop, prevLow, top, top, prevLow, low});
                    prevTop = top;
                    prevLow = low;
                }
            };
            // The strips are built apart, so a corner gets a lowered vertex from each of the two
            // edges that meet there.
            std::vector<std::pair<size_t, size_t>> bottom, top, left, right;
            for (size_t c = 0; c < cols; ++c) {
                bottom.emplace_back(c, 0);
                top.emplace_back(c, js.size() - 1);
            }
            for (size_t r = 0; r < js.size(); ++r) {
                left.emplace_back(0, r);
                right.emplace_back(cols - 1, r);
            }
            skirt(bottom);
            skirt(top);
            skirt(left);
            skirt(right);
        }
}

namespace {
// `v_ground` is the position before the model matrix, so the detail pattern stays fixed to the
// terrain when the node moves or scales.
const char* const kTerrainVertex = R"(#version 120
attribute vec4 a_position;
attribute vec3 a_normal;
attribute vec2 a_texCoord;
uniform mat4 u_viewProjection;
uniform mat4 u_model;
uniform mat3 u_normalMatrix;
varying vec3 v_normal;
varying vec2 v_texCoord;
varying vec2 v_ground;
void main() {
    v_normal = u_normalMatrix * a_normal;
    v_texCoord = a_texCoord;
    v_ground = a_position.xz;
    gl_Position = u_viewProjection * (u_model * a_position);
}
)";
// Detail maps repeat every `size` terrain units; the alpha map's channels weigh them.
const char* const kTerrainFragment = R"(#version 120
uniform sampler2D u_alphaMap;
uniform sampler2D u_detail0;
uniform sampler2D u_detail1;
uniform sampler2D u_detail2;
uniform sampler2D u_detail3;
uniform sampler2D u_lightMap;
uniform int u_detailCount;
uniform int u_hasAlpha;
uniform int u_hasLightMap;
uniform vec4 u_detailSize;
uniform vec3 u_lightDirection;
uniform vec4 u_color;
varying vec3 v_normal;
varying vec2 v_texCoord;
varying vec2 v_ground;
void main() {
    vec4 colour = vec4(1.0);
    if (u_detailCount > 0) {
        vec4 d0 = texture2D(u_detail0, fract(v_ground / u_detailSize.x));
        if (u_hasAlpha != 0) {
            vec4 w = texture2D(u_alphaMap, v_texCoord);
            colour = d0 * w.r;
            if (u_detailCount > 1) colour += texture2D(u_detail1, fract(v_ground / u_detailSize.y)) * w.g;
            if (u_detailCount > 2) colour += texture2D(u_detail2, fract(v_ground / u_detailSize.z)) * w.b;
            if (u_detailCount > 3) colour += texture2D(u_detail3, fract(v_ground / u_detailSize.w)) * w.a;
            colour.a = 1.0;
        } else {
            colour = d0;
        }
    }
    if (u_hasLightMap != 0)
        colour.rgb *= texture2D(u_lightMap, v_texCoord).rgb;
    else
        colour.rgb *= max(0.0, dot(normalize(v_normal), -u_lightDirection));
    gl_FragColor = colour * u_color;
}
)";
mesh_gl::ProgramSlot& terrainProgram() {
    static mesh_gl::ProgramSlot slot(kTerrainVertex, kTerrainFragment);
    return slot;
}
} // namespace

// Settles the levels and geometry now and queues a command; the GL calls wait for executeDraw,
// which reads the members as they are by then.
void Terrain::draw(Renderer* renderer, const Mat4& transform) {
    if (!renderer || _heights.empty()) return;
    updateChunks(viewerPose(renderer).eye);
    if (_indices.empty()) return;
    _renderer = renderer;
    _model = transform;
    _command.init(getGlobalZOrder());
    _command.setOwner(this);
    DepthState depth;
    // The terrain both hides and is hidden by other 3D objects.
    depth.test = depth.write = true;
    _command.setDepthState(depth);
    _command.set3D(true);
    _command.func = [this]() { executeDraw(); };
    renderer->addCommand(&_command);
}

void Terrain::executeDraw() {
    if (!GL::hasContext() || !_renderer || _indices.empty()) return;
    mesh_gl::ProgramSlot& slot = terrainProgram();
    GLProgram* program = slot.get();
    if (!program) return;
    program->use();
    glUniformMatrix4fv(slot.uniform("u_viewProjection"), 1, GL_FALSE, _renderer->getProjection().m);
    glUniformMatrix4fv(slot.uniform("u_model"), 1, GL_FALSE, _model.m);
    float normals[9];
    mesh_gl::normalMatrix(_model, normals);
    glUniformMatrix3fv(slot.uniform("u_normalMatrix"), 1, GL_FALSE, normals);
    // A zero direction cannot be normalized; light straight down is used instead.
    const Vec3 light = dot(_lightDir, _lightDir) > 0 ? vec3::normalized(_lightDir) : Vec3(0, -1, 0);
    glUniform3f(slot.uniform("u_lightDirection"), light.x, light.y, light.z);
    const Color4B c = displayedColorOf(this);
    glUniform4f(slot.uniform("u_color"), c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
    // Never more than are loaded, nor more than setMaxDetailMapAmount allows.
    const int details = std::min(static_cast<int>(_detailTextures.size()), _maxDetailMapAmount);
    glUniform1i(slot.uniform("u_detailCount"), details);
    glUniform1i(slot.uniform("u_hasAlpha"), _alphaMap ? 1 : 0);
    glUniform1i(slot.uniform("u_hasLightMap"), _lightMap ? 1 : 0);
    float sizes[4] = {1, 1, 1, 1};
    for (int i = 0; i < MAX_DETAIL_MAPS; ++i) {
        const float size = _data._detailMaps[i]._detailMapSize;
        // The shader divides by these sizes, so a missing or negative one becomes 1.
        sizes[i] = size > 0 ? size : 1;
    }
    glUniform4f(slot.uniform("u_detailSize"), sizes[0], sizes[1], sizes[2], sizes[3]);
    // Ties a sampler to its texture unit and binds the texture there; without a texture it binds
    // 0, so nothing from an earlier draw stays on the unit.
    const auto bindUnit = [&slot](const char* name, int unit, Texture2D* texture) {
        glUniform1i(slot.uniform(name), unit);
        if (texture) texture->prepareForDraw();
        GL::bindTexture2D(static_cast<unsigned int>(unit), texture ? texture->getName() : 0);
    };
    const char* const detailNames[4] = {"u_detail0", "u_detail1", "u_detail2", "u_detail3"};
    // Units are fixed: the alpha map on 0, the detail maps on 1..4, the light map on 5. All the
    // detail units are set, even those the count leaves out.
    for (int i = 0; i < MAX_DETAIL_MAPS; ++i)
        bindUnit(detailNames[i], 1 + i, i < details ? _detailTextures[static_cast<size_t>(i)] : nullptr);
    bindUnit("u_lightMap", 5, _lightMap);
    bindUnit("u_alphaMap", 0, _alphaMap);
    GL::setBlend(false, 0, 0);
    // One set of buffers serves every terrain, so the whole geometry is uploaded again at each
    // draw.
    static mesh_gl::Buffers buffers;
    buffers.upload(_vertices.data(), _vertices.size(), _indices.data(), _indices.size());
    GL::enableVertexAttribs((1u << GLProgram::VERTEX_ATTRIB_POSITION) | (1u << GLProgram::VERTEX_ATTRIB_TEX_COORD) |
                            (1u << 3));
    // Each vertex spans eight floats; attribute 3 carries the normal, and the last argument is the
    // offset used in buildGeometry's layout.
    mesh_gl::pointAttribute(GLProgram::VERTEX_ATTRIB_POSITION, 3, 8, 0);
    mesh_gl::pointAttribute(3, 3, 8, 3);
    mesh_gl::pointAttribute(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, 8, 6);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(_indices.size()), GL_UNSIGNED_INT, nullptr);
    mesh_gl::Buffers::unbind();
    _renderer->addDrawnBatches(1, _vertices.size() / 8);
}

} // namespace cc
