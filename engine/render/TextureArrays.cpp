// Array textures holding textures of one kind as layers (see TextureArrays.h).
#include "engine/render/TextureArrays.h"
#include "engine/render/GLState.h"
#include "engine/render/Texture2D.h"
#include "engine/base/Log.h"

#include <GL/glew.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace cc {
namespace TextureArrays {
namespace {

// What textures must share to be layers of one array: size, mipmap levels, GL format, and
// the sampling parameters the 2D texture has on the context.
struct Kind {
    int width = 0, height = 0, levels = 1;
    unsigned int internalFormat = 0, format = 0, type = 0, bitsPerPixel = 0;
    int minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
    bool operator==(const Kind& o) const {
        return width == o.width && height == o.height && levels == o.levels && internalFormat == o.internalFormat &&
               format == o.format && type == o.type && minFilter == o.minFilter && magFilter == o.magFilter &&
               wrapS == o.wrapS && wrapT == o.wrapT;
    }
};

struct Array {
    Kind kind;
    GLuint name = 0;
    std::vector<const Texture2D*> layers;  // its capacity; null: a free layer
    unsigned int used = 0;
    size_t bytes = 0;
};

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<Array>> arrays;
    std::unordered_map<const Texture2D*, std::pair<Array*, unsigned int>> members;
    unsigned int generation = ~0u;  // the context the arrays were made on
    int support = -1;               // per context: -1 not asked yet
    unsigned int maxLayers = 0;
    bool copyImage = false;  // glCopyImageSubData copies layers without a trip through memory
    bool allowed = true;
    bool warned = false;
    bool emptied = false;  // an array lost its last member: deleted by the next draw that asks
};

Registry& registry() {
    static auto* r = new Registry();  // textures freed at exit still call forget
    return *r;
}

int levelsFor(int width, int height) {
    int levels = 1;
    for (int side = std::max(width, height); side > 1; side >>= 1) ++levels;
    return levels;
}

// A new context: the names of the old one's arrays are gone with it.
void followContext(Registry& r) {
    const unsigned int generation = GL::contextGeneration();
    if (r.generation == generation) return;
    r.generation = generation;
    r.arrays.clear();
    r.members.clear();
    r.support = -1;
}

bool supportedLocked(Registry& r) {
    followContext(r);
    if (r.support < 0) {
        r.support = 0;
        if ((GLEW_VERSION_3_0 || GLEW_EXT_texture_array) && glTexImage3D && glTexSubImage3D) {
            GLint layers = 0;
            glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &layers);
            r.maxLayers = static_cast<unsigned int>(std::min<GLint>(std::max<GLint>(layers, 0), kMaxLayers));
            r.support = r.maxLayers >= 2 ? 1 : 0;
        }
        r.copyImage = (GLEW_VERSION_4_3 || GLEW_ARB_copy_image) && glCopyImageSubData;
        glGetError();  // a context that does not know the limit leaves an error of its own
    }
    return r.support == 1;
}

// The kind of a texture uploaded to the context; false for one that cannot join.
bool kindOf(const Texture2D* texture, Kind& kind) {
    const unsigned int name = texture->getName();
    if (!name || texture->getAlphaTexture() || GL::isDrawTarget(name)) return false;
    if (!texture->getGLFormat(kind.internalFormat, kind.format, kind.type)) return false;
    kind.width = texture->getPixelsWide();
    kind.height = texture->getPixelsHigh();
    kind.levels = texture->hasMipmaps() ? levelsFor(kind.width, kind.height) : 1;
    kind.bitsPerPixel = texture->getBitsPerPixelForFormat();
    // The sampling the 2D texture has, as GL keeps it (what its uploads and scripts set).
    GL::bindTexture2D(0, name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &kind.minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &kind.magFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &kind.wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &kind.wrapT);
    return true;
}

void deleteArray(Array& array) {
    if (!array.name) return;
    glDeleteTextures(1, &array.name);
    GL::forgetTexture(array.name);
    array.name = 0;
}

// Copies every level of `texture` into `layer` of the bound-to-be array.
bool copyLayer(const Registry& r, const Texture2D* texture, const Array& array, unsigned int layer) {
    const Kind& k = array.kind;
    for (int level = 0; level < k.levels; ++level) {
        const int w = std::max(1, k.width >> level), h = std::max(1, k.height >> level);
        if (r.copyImage) {
            glCopyImageSubData(texture->getName(), GL_TEXTURE_2D, level, 0, 0, 0, array.name, GL_TEXTURE_2D_ARRAY,
                               level, 0, 0, static_cast<GLint>(layer), w, h, 1);
            if (glGetError() == GL_NO_ERROR) continue;
        }
        // Through memory: read the level back, then upload it into the layer.
        std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * (k.bitsPerPixel / 8));
        GL::bindTexture2D(0, texture->getName());
        {
            GL::PixelTransferScope packed(GL::PixelTransferScope::Direction::PACK);
            glGetTexImage(GL_TEXTURE_2D, level, k.format, k.type, pixels.data());
        }
        GL::bindTexture2DArray(0, array.name);
        {
            GL::PixelTransferScope unpacked(GL::PixelTransferScope::Direction::UNPACK);
            glTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, 0, 0, static_cast<GLint>(layer), w, h, 1, k.format, k.type,
                            pixels.data());
        }
        if (glGetError() != GL_NO_ERROR) return false;
    }
    return true;
}

// Makes the GL array of `array` with `capacity` layers and copies its members into it.
bool allocate(Registry& r, Array& array, unsigned int capacity) {
    const Kind& k = array.kind;
    deleteArray(array);
    glGenTextures(1, &array.name);
    GL::bindTexture2DArray(0, array.name);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, k.minFilter);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, k.magFilter);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, k.wrapS);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, k.wrapT);
    array.bytes = 0;
    {
        GL::PixelTransferScope unpacked(GL::PixelTransferScope::Direction::UNPACK);
        for (int level = 0; level < k.levels; ++level) {
            const int w = std::max(1, k.width >> level), h = std::max(1, k.height >> level);
            glTexImage3D(GL_TEXTURE_2D_ARRAY, level, static_cast<GLint>(k.internalFormat), w, h,
                         static_cast<GLsizei>(capacity), 0, k.format, k.type, nullptr);
            array.bytes += static_cast<size_t>(w) * h * capacity * (k.bitsPerPixel / 8);
        }
    }
    bool ok = glGetError() == GL_NO_ERROR;
    array.layers.resize(capacity, nullptr);
    for (unsigned int layer = 0; ok && layer < capacity; ++layer)
        if (array.layers[layer]) ok = copyLayer(r, array.layers[layer], array, layer);
    if (!ok) {
        if (!r.warned)
            cc::log("Texture arrays: the context refused an array of %u layers of %d x %d; those textures draw "
                    "without one",
                    capacity, k.width, k.height);
        r.warned = true;
        deleteArray(array);
        array.bytes = 0;
        r.emptied = true;  // its members are let go by the next draw that asks
    }
    return ok;
}

// A layer of an array of `kind` for `texture`, the array grown when it is full: false when
// the context refuses.
bool join(Registry& r, const Texture2D* texture, const Kind& kind) {
    Array* array = nullptr;
    for (auto& candidate : r.arrays)
        if (candidate->kind == kind && candidate->name &&
            (candidate->used < candidate->layers.size() || candidate->layers.size() < r.maxLayers)) {
            array = candidate.get();
            break;
        }
    if (!array) {
        r.arrays.emplace_back(new Array());
        array = r.arrays.back().get();
        array->kind = kind;
    }
    unsigned int layer = 0;
    while (layer < array->layers.size() && array->layers[layer]) ++layer;
    if (layer == array->layers.size()) {
        // Room for twice as many (at least eight), within the context's limit.
        const auto capacity = static_cast<unsigned int>(
            std::min<size_t>(std::max<size_t>(8, array->layers.size() * 2), r.maxLayers));
        if (!allocate(r, *array, capacity)) return false;
    }
    array->layers[layer] = texture;
    ++array->used;
    r.members[texture] = {array, layer};
    GL::bindTexture2DArray(0, array->name);
    if (!copyLayer(r, texture, *array, layer)) {
        array->layers[layer] = nullptr;
        --array->used;
        r.members.erase(texture);
        return false;
    }
    return true;
}

// Arrays left without members (or whose making failed) go.
void dropEmpty(Registry& r) {
    r.emptied = false;
    for (size_t i = 0; i < r.arrays.size();) {
        Array& array = *r.arrays[i];
        if (array.used == 0 || !array.name) {
            for (unsigned int layer = 0; layer < array.layers.size(); ++layer)
                if (array.layers[layer]) r.members.erase(array.layers[layer]);
            deleteArray(array);
            r.arrays.erase(r.arrays.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

} // namespace

bool supported() {
    if (!GL::hasContext()) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.allowed && supportedLocked(r);
}

void setAllowed(bool allowed) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.allowed = allowed;
}

bool allowed() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.allowed;
}

unsigned int layersFor(Texture2D* const* textures, unsigned int count, unsigned char* layers) {
    if (count == 0 || count > kMaxLayers || !GL::hasContext()) return 0;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.allowed || !supportedLocked(r)) return 0;
    if (r.emptied) dropEmpty(r);
    // The common case: every texture has its layer in one array already.
    Array* array = nullptr;
    bool allMembers = true;
    for (unsigned int i = 0; i < count; ++i) {
        auto it = r.members.find(textures[i]);
        if (it == r.members.end()) {
            allMembers = false;
            continue;
        }
        if (array && it->second.first != array) return 0;  // of two kinds, or two arrays of one
        array = it->second.first;
        layers[i] = static_cast<unsigned char>(it->second.second);
    }
    if (allMembers) return array ? array->name : 0;
    // Some join: all must be of one kind (the kind of the array the members are in).
    Kind kind;
    bool haveKind = false;
    if (array) {
        kind = array->kind;
        haveKind = true;
    }
    for (unsigned int i = 0; i < count; ++i) {
        if (r.members.count(textures[i])) continue;
        Kind k;
        if (!kindOf(textures[i], k)) return 0;
        if (haveKind && !(k == kind)) return 0;
        kind = k;
        haveKind = true;
    }
    for (unsigned int i = 0; i < count; ++i) {
        if (r.members.count(textures[i])) continue;
        if (!join(r, textures[i], kind)) return 0;
    }
    // Joining may have grown an array (a new name) or opened a second one when the first was full.
    Array* shared = nullptr;
    for (unsigned int i = 0; i < count; ++i) {
        const auto& member = r.members[textures[i]];
        if (shared && member.first != shared) return 0;
        shared = member.first;
        layers[i] = static_cast<unsigned char>(member.second);
    }
    return shared ? shared->name : 0;
}

void forget(const Texture2D* texture) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.members.find(texture);
    if (it == r.members.end()) return;
    Array* array = it->second.first;
    array->layers[it->second.second] = nullptr;
    --array->used;
    r.members.erase(it);
    // An array left empty is deleted by the next draw that asks (GL calls belong to the drawing thread).
    if (array->used == 0) r.emptied = true;
}

size_t bytesHeld() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    size_t bytes = 0;
    for (const auto& array : r.arrays) bytes += array->bytes;
    return bytes;
}

size_t arrayCount() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.arrays.size();
}

size_t memberCount() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.members.size();
}

} // namespace TextureArrays
} // namespace cc
