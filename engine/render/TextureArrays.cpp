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
// the sampling the 2D texture was given (all read from the texture's own record).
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
    bool refusedGrowth = false;  // the context refused a bigger one: new members open another
};

// What the context knows of a texture a draw asked for: its layer, or its kind, or that it
// cannot join. Kept until the texture changes (forget) or the context goes, so that a steady
// frame asks GL nothing about it.
struct Entry {
    Array* array = nullptr;  // the array holding its layer; null: not a member
    unsigned int layer = 0;
    bool joinable = false;  // false: a render target, one with an alpha texture, or refused
    Kind kind;
};

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<Array>> arrays;
    std::unordered_map<const Texture2D*, Entry> known;
    size_t members = 0;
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
    r.known.clear();
    r.members = 0;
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

// The kind of a texture uploaded to the context, from what the texture knows of itself (no
// GL query); false for one that cannot join.
bool kindOf(const Texture2D* texture, Kind& kind) {
    const unsigned int name = texture->getName();
    if (!name || texture->getAlphaTexture() || GL::isDrawTarget(name)) return false;
    if (!texture->getGLFormat(kind.internalFormat, kind.format, kind.type)) return false;
    TexParams sampling;
    if (!texture->getGLTexParameters(sampling)) return false;
    kind.width = texture->getPixelsWide();
    kind.height = texture->getPixelsHigh();
    kind.levels = texture->hasMipmaps() ? levelsFor(kind.width, kind.height) : 1;
    kind.bitsPerPixel = texture->getBitsPerPixelForFormat();
    kind.minFilter = static_cast<int>(sampling.minFilter);
    kind.magFilter = static_cast<int>(sampling.magFilter);
    kind.wrapS = static_cast<int>(sampling.wrapS);
    kind.wrapT = static_cast<int>(sampling.wrapT);
    return kind.width > 0 && kind.height > 0 && kind.bitsPerPixel % 8 == 0;
}

// The entry of `texture`, its verdict worked out the first time it is asked for.
Entry& entryOf(Registry& r, const Texture2D* texture) {
    auto found = r.known.find(texture);
    if (found != r.known.end()) return found->second;
    Entry& entry = r.known[texture];
    entry.joinable = kindOf(texture, entry.kind);
    return entry;
}

void deleteArray(Array& array) {
    if (!array.name) return;
    glDeleteTextures(1, &array.name);
    GL::forgetTexture(array.name);
    array.name = 0;
}

// Copies `depth` layers of every level from `source` (a 2D texture when `sourceTarget` is
// GL_TEXTURE_2D, else an array from its first layer) into the array `target` from `layer` on.
// One error check, and one more when the context refuses the direct copy: the copy then goes
// through memory, as every copy on this context does from then on.
bool copyLevels(Registry& r, const Kind& k, GLuint source, GLenum sourceTarget, GLuint target, unsigned int layer,
                unsigned int depth) {
    if (r.copyImage) {
        for (int level = 0; level < k.levels; ++level) {
            const int w = std::max(1, k.width >> level), h = std::max(1, k.height >> level);
            glCopyImageSubData(source, sourceTarget, level, 0, 0, 0, target, GL_TEXTURE_2D_ARRAY, level, 0, 0,
                               static_cast<GLint>(layer), w, h, static_cast<GLsizei>(depth));
        }
        if (glGetError() == GL_NO_ERROR) return true;
        r.copyImage = false;
    }
    std::vector<unsigned char> pixels;
    for (int level = 0; level < k.levels; ++level) {
        const int w = std::max(1, k.width >> level), h = std::max(1, k.height >> level);
        pixels.resize(static_cast<size_t>(w) * h * depth * (k.bitsPerPixel / 8));
        if (sourceTarget == GL_TEXTURE_2D)
            GL::bindTexture2D(0, source);
        else
            GL::bindTexture2DArray(0, source);
        {
            GL::PixelTransferScope packed(GL::PixelTransferScope::Direction::PACK);
            glGetTexImage(sourceTarget, level, k.format, k.type, pixels.data());
        }
        GL::bindTexture2DArray(0, target);
        {
            GL::PixelTransferScope unpacked(GL::PixelTransferScope::Direction::UNPACK);
            glTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, 0, 0, static_cast<GLint>(layer), w, h,
                            static_cast<GLsizei>(depth), k.format, k.type, pixels.data());
        }
    }
    return glGetError() == GL_NO_ERROR;
}

// Makes the GL array of `array` with `capacity` layers, the layers of the one it had copied
// into it; false when the context refuses (the array it had stays as it was).
bool allocate(Registry& r, Array& array, unsigned int capacity) {
    const Kind& k = array.kind;
    GLuint name = 0;
    glGenTextures(1, &name);
    GL::bindTexture2DArray(0, name);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, k.minFilter);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, k.magFilter);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, k.wrapS);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, k.wrapT);
    size_t bytes = 0;
    {
        GL::PixelTransferScope unpacked(GL::PixelTransferScope::Direction::UNPACK);
        for (int level = 0; level < k.levels; ++level) {
            const int w = std::max(1, k.width >> level), h = std::max(1, k.height >> level);
            glTexImage3D(GL_TEXTURE_2D_ARRAY, level, static_cast<GLint>(k.internalFormat), w, h,
                         static_cast<GLsizei>(capacity), 0, k.format, k.type, nullptr);
            bytes += static_cast<size_t>(w) * h * capacity * (k.bitsPerPixel / 8);
        }
    }
    bool ok = glGetError() == GL_NO_ERROR;
    const auto held = static_cast<unsigned int>(array.layers.size());
    if (ok && array.name && held) ok = copyLevels(r, k, array.name, GL_TEXTURE_2D_ARRAY, name, 0, held);
    if (!ok) {
        if (!r.warned)
            cc::log("Texture arrays: the context refused an array of %u layers of %d x %d; those textures draw "
                    "without one",
                    capacity, k.width, k.height);
        r.warned = true;
        glDeleteTextures(1, &name);
        GL::forgetTexture(name);
        if (!array.name) r.emptied = true;  // an array never made goes with the next draw that asks
        return false;
    }
    deleteArray(array);
    array.name = name;
    array.bytes = bytes;
    array.layers.resize(capacity, nullptr);
    return true;
}

// A layer of an array of the entry's kind for `texture`, the array grown when it is full:
// false when the context refuses.
bool join(Registry& r, const Texture2D* texture, Entry& entry) {
    Array* array = nullptr;
    for (auto& candidate : r.arrays)
        if (candidate->kind == entry.kind && candidate->name &&
            (candidate->used < candidate->layers.size() ||
             (candidate->layers.size() < r.maxLayers && !candidate->refusedGrowth))) {
            array = candidate.get();
            break;
        }
    if (!array) {
        r.arrays.emplace_back(new Array());
        array = r.arrays.back().get();
        array->kind = entry.kind;
    }
    unsigned int layer = 0;
    while (layer < array->layers.size() && array->layers[layer]) ++layer;
    if (layer == array->layers.size()) {
        // Room for twice as many (at least eight), within the context's limit.
        const auto capacity = static_cast<unsigned int>(
            std::min<size_t>(std::max<size_t>(8, array->layers.size() * 2), r.maxLayers));
        if (!allocate(r, *array, capacity)) {
            array->refusedGrowth = true;
            return false;
        }
    }
    if (!copyLevels(r, array->kind, texture->getName(), GL_TEXTURE_2D, array->name, layer, 1)) return false;
    array->layers[layer] = texture;
    ++array->used;
    entry.array = array;
    entry.layer = layer;
    ++r.members;
    return true;
}

// Arrays left without members (or whose making failed) go.
void dropEmpty(Registry& r) {
    r.emptied = false;
    for (size_t i = 0; i < r.arrays.size();) {
        Array& array = *r.arrays[i];
        if (array.used == 0 || !array.name) {
            for (const Texture2D* member : array.layers) {
                if (!member) continue;
                auto it = r.known.find(member);
                if (it != r.known.end()) it->second.array = nullptr;
                --r.members;
            }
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
    // The common case: every texture has its layer in one array already. A texture that cannot
    // join, or one of another kind, ends the look at once, every frame the same way.
    Entry* entries[kMaxLayers];
    Array* array = nullptr;
    bool allMembers = true;
    for (unsigned int i = 0; i < count; ++i) {
        Entry& entry = entryOf(r, textures[i]);
        if (!entry.joinable) return 0;
        entries[i] = &entry;
        if (!entry.array) {
            allMembers = false;
            continue;
        }
        if (array && entry.array != array) return 0;  // of two kinds, or two arrays of one
        array = entry.array;
        layers[i] = static_cast<unsigned char>(entry.layer);
    }
    if (allMembers) return array ? array->name : 0;
    // Some join: all must be of one kind (the kind of the array the members are in).
    const Kind* kind = array ? &array->kind : nullptr;
    for (unsigned int i = 0; i < count; ++i) {
        if (entries[i]->array) continue;
        if (kind && !(entries[i]->kind == *kind)) return 0;
        kind = &entries[i]->kind;
    }
    for (unsigned int i = 0; i < count; ++i) {
        if (entries[i]->array) continue;
        if (!join(r, textures[i], *entries[i])) {
            entries[i]->joinable = false;  // until it changes: no second try every frame
            return 0;
        }
    }
    // Joining may have opened a second array when the first was full.
    Array* shared = nullptr;
    for (unsigned int i = 0; i < count; ++i) {
        if (shared && entries[i]->array != shared) return 0;
        shared = entries[i]->array;
        layers[i] = static_cast<unsigned char>(entries[i]->layer);
    }
    return shared ? shared->name : 0;
}

void forget(const Texture2D* texture) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.known.find(texture);
    if (it == r.known.end()) return;
    Array* array = it->second.array;
    const unsigned int layer = it->second.layer;
    r.known.erase(it);
    if (!array) return;
    array->layers[layer] = nullptr;
    --array->used;
    --r.members;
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
    return r.members;
}

} // namespace TextureArrays
} // namespace cc
