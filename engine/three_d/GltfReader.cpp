// glTF 2.0 models (.gltf with its buffers, .glb) through tinygltf: meshes and their
// materials, the node tree as bones, skins and animation clips, every count and index
// checked against the data before anything is built from it.
#include "engine/three_d/ModelReaders.h"
#include "engine/base/Geometry3D.h"

#include "engine/base/Log.h"
#include "engine/base/MatrixMath.h"
#include "engine/base/internal/BoundedJson.h"
#include "engine/files/FileUtils.h"
#include "engine/three_d/Animation3D.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <sys/stat.h>

namespace cc {
namespace model_files {

namespace {

// What the file-system hooks may read: files inside the resource folders, as seen from the model.
struct FileRules {
    // The path references are resolved against. readGltfBytes fills it once, and the hooks receive
    // a pointer to this struct as their user argument.
    std::string modelPath;
};

bool isRemote(const std::string& uri) {
    return uri.find("://") != std::string::npos || uri.compare(0, 2, "//") == 0;
}

// tinygltf has put the model's folder before the name: the path is taken as it is, and the
// hooks stay quiet (the model's reader says what could not be read).
bool insideFolders(const std::string& path, const FileRules* rules) {
    std::string refusal;
    // The resolver's answer has to equal the path asked for. If it settles on a file somewhere
    // else, or on none, the hook refuses, because tinygltf would go on to open the path it named
    // and not the one found.
    return !isRemote(path) && FileUtils::getInstance()->resolveReferencedPath(
                                  rules->modelPath, path, FileUtils::ReferenceLookup::SearchPaths, &refusal) == path;
}

// Tells tinygltf whether a referenced file is there. A refused path looks the same as a missing
// one.
bool hookFileExists(const std::string& path, void* user) {
    const auto* rules = static_cast<const FileRules*>(user);
    struct stat info;
    // The folder test comes first, so stat() is not run on a path outside. S_ISREG turns down
    // directories, pipes and devices, which can exist under a fitting name but cannot be read as a
    // buffer.
    return insideFolders(path, rules) && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Gives the path back unchanged: a "~" or "$NAME" in a file name stays literal text, and the path
// that is tested is the path that gets opened.
std::string hookExpand(const std::string& path, void*) { return path; }

bool hookReadFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    const auto* rules = static_cast<const FileRules*>(user);
    std::string why;
    // When the folder test fails, readRegularFile is not called and `why` stays empty, so the
    // message below then carries the path alone. A failed read adds its reason after a colon.
    if (!insideFolders(path, rules) || !readRegularFile(path, kMaxFileBytes, *out, &why)) {
        // Appended and not assigned, since the string may already hold earlier messages. The
        // newline ends this one: readGltfBytes logs just the first line of the whole text.
        if (err) *err += "cannot read \"" + path + "\"" + (why.empty() ? "" : ": " + why) + "\n";
        return false;
    }
    return true;
}

// Fills the write slot of the callback set. It fails whatever it is given, so no path through the
// library can create a file.
bool hookWriteFile(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "models are never written\n";
    return false;
}

// Images stay in their file format: the engine decodes them (with its own limits) when a
// sprite is made.
bool keepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
                    int size, void*) {
    // The size comes as a signed int; a negative one would put the end of the range before its
    // start in the assign below.
    if (size < 0) return false;
    image->image.assign(bytes, bytes + size);
    // No pixels are decoded, so there are no dimensions to give. as_is marks the bytes as still
    // encoded, and readMaterial later copies them out just as they are.
    image->width = image->height = 0;
    image->as_is = true;
    return true;
}

// The checks made on the JSON before tinygltf sees it: nesting, the sizes buffers declare,
// remote addresses and the size of data URIs.
bool checkJson(const std::string& json, std::string* why) {
    // This document serves the checks alone and is dropped on return; tinygltf parses the text
    // again for itself.
    rapidjson::Document doc;
    if (!json::parseBounded(doc, json, why, 64)) return false;
    // rapidjson's HasMember may be asked of objects only, so a top level such as [] or 3 has to be
    // turned away before the lookups below.
    if (!doc.IsObject()) {
        *why = "the JSON is no object";
        return false;
    }
    // Walks one top-level list. `sized` is set for buffers, whose declared byteLength values are
    // added up; images have none to add. A list or item of the wrong shape is passed over here and
    // left to tinygltf to judge.
    const auto checkUris = [why](const rapidjson::Value& list, const char* what, bool sized) {
        if (!list.IsArray()) return true;
        // The sum runs over the whole list, so many buffers that each fit can still be refused
        // together: with a limit L, two of 0.6 L pass one by one, but the second brings the sum to
        // 1.2 L and fails.
        std::size_t total = 0;
        for (const auto& item : list.GetArray()) {
            if (!item.IsObject()) continue;
            if (sized && item.HasMember("byteLength")) {
                const auto& length = item["byteLength"];
                // The order matters: first that the length is a whole number of 0 or more, then
                // that it fits alone, then the sum. As each term is compared before it is added,
                // the sum is at most twice the limit at the moment it is tested.
                if (!length.IsUint64() || length.GetUint64() > kMaxFileBytes ||
                    (total += static_cast<std::size_t>(length.GetUint64())) > kMaxFileBytes) {
                    *why = std::string(what) + " larger than " + std::to_string(kMaxFileBytes) + " bytes";
                    return false;
                }
            }
            // Having no uri is legitimate: the buffer of a .glb lies in its binary chunk, and an
            // image may lie in a buffer view.
            if (!item.HasMember("uri") || !item["uri"].IsString()) continue;
            // Built with its length, so a zero character inside the JSON string does not cut the
            // text short before it is tested.
            const std::string uri(item["uri"].GetString(), item["uri"].GetStringLength());
            // Data URIs are told apart first, which keeps their long payload out of the search for
            // a scheme in isRemote.
            if (uri.compare(0, 5, "data:") == 0) {
                if (uri.size() > kMaxDataUriBytes) {
                    *why = std::string("a data URI of ") + what + " longer than " + std::to_string(kMaxDataUriBytes) + " bytes";
                    return false;
                }
            } else if (isRemote(uri)) {
                *why = std::string(what) + " at a remote address (" + uri.substr(0, 64) + "), which is not fetched";
                return false;
            }
        }
        return true;
    };
    // HasMember goes before operator[], which rapidjson does not allow for a missing key. Both
    // lists are optional in a model.
    if (doc.HasMember("buffers") && !checkUris(doc["buffers"], "buffers", true)) return false;
    if (doc.HasMember("images") && !checkUris(doc["images"], "images", false)) return false;
    // Tested on the bare JSON so that an oversized list is refused before tinygltf builds a node
    // for each entry. readNodes tests the parsed list again.
    if (doc.HasMember("nodes") && doc["nodes"].IsArray() && doc["nodes"].Size() > kMaxNodes) {
        *why = "more than " + std::to_string(kMaxNodes) + " nodes";
        return false;
    }
    return true;
}

// Puts four bytes together with the lowest first, whatever the host's byte order or the pointer's
// alignment: 00 01 00 00 gives 256. Each byte is widened before its shift, as a byte of 0x80 or
// more shifted by 24 would not fit a signed int. The caller must have four bytes at p.
uint32_t readLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The JSON chunk of a .glb, after its header and chunk lengths are checked against the bytes.
bool glbJson(const std::string& bytes, std::string* json, std::string* why) {
    // The fixed part is 20 bytes: a header of 12 with the version at 4 and the total length at 8,
    // then the JSON chunk's length at 12 and type at 16. Its text starts at 20.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // The size is tested first, as the reads at offsets 4 to 16 need those 20 bytes. The four
    // opening letters were already compared by readGltfBytes.
    if (bytes.size() < 20 || readLe32(p + 4) != 2) {
        *why = "not a version 2 binary glTF";
        return false;
    }
    const uint32_t total = readLe32(p + 8), jsonLength = readLe32(p + 12), jsonType = readLe32(p + 16);
    // `total < 20` has to be tested before `total - 20`, which would wrap to a huge unsigned
    // number and let any jsonLength through. A total smaller than the bytes at hand is accepted;
    // the chunks are then measured against total and not against the bytes.
    if (total > bytes.size() || total < 20 || jsonType != 0x4E4F534Au || jsonLength > total - 20) {
        *why = "the binary glTF's lengths do not fit its " + std::to_string(bytes.size()) + " bytes";
        return false;
    }
    // Chunks start on multiples of four, so the length is rounded up: 13 bytes of JSON become 16,
    // and the next chunk is looked for at 20 + 16 = 36.
    const std::size_t binAt = 20 + ((static_cast<std::size_t>(jsonLength) + 3) & ~std::size_t(3));
    // With binAt at or past the total there is no second chunk, which is allowed. Otherwise its 8
    // header bytes must fit before its length is read, and before `total - binAt - 8` is formed: a
    // total of 40 with binAt 36 fails, as 44 > 40.
    if (binAt < total && (binAt + 8 > total || readLe32(p + binAt) > total - binAt - 8)) {
        *why = "the binary glTF's buffer chunk runs past its end";
        return false;
    }
    json->assign(bytes.data() + 20, jsonLength);
    return true;
}

// A URI's %XX escapes as the bytes they stand for (file names with spaces and the like).
std::string percentDecoded(const std::string& uri) {
    // Decoding is done once: "%2520" becomes "%20" and stays so. readMaterial decodes a name
    // before it has it resolved, so folder steps written as escapes are judged in their plain
    // form.
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        const auto hex = [](char c) {
            // The digit's value from 0 to 15, or -1 for a character that is no hex digit.
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        // Both digits must exist and be valid; otherwise the '%' is copied as an ordinary
        // character, as in "50%" or "a%zz". For "a%20b" the digits give 2 * 16 + 0 = 32, a space,
        // and i skips the two digits on top of the loop's own step.
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            out += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

// Numbers in one element. Types this reader has no use for, such as 2x2 and 3x3 matrices, give 0,
// which floats() refuses as a wrong type.
int componentsOf(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
    }
}

// Bytes in one number, or 0 for a type that is not read. floats() uses it both for an accessor's
// own values and for the width of its sparse indices.
int componentBytes(int componentType) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
    }
}

// One stored number as a float. Normalized integers are spread over 0 to 1 when unsigned and -1 to
// 1 when signed; the others keep their value, so a byte of 255 gives 1.0 or 255.0. The caller
// makes sure the bytes are there.
float readComponent(const unsigned char* at, int componentType, bool normalized) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        const auto v = static_cast<signed char>(*at);
        // The signed range has one more step below zero than above: -128 / 127 is about -1.008,
        // which the max brings back to -1.
        return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? *at / 255.0f : *at;
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        int16_t v;
        // Copied and not read through a cast pointer, since offsets and strides from the file need
        // not leave the value aligned for its type.
        std::memcpy(&v, at, 2);
        return normalized ? std::max(v / 32767.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t v;
        std::memcpy(&v, at, 2);
        return normalized ? v / 65535.0f : v;
    }
    // A plain cast would round 16777217 down to 16777216, which is a different index. Values above
    // 2^24 all become 33554432 instead, so none of them can land on a smaller number by rounding.
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        uint32_t v;
        std::memcpy(&v, at, 4);
        // Indices past what a float holds exactly are past every vertex list anyway.
        return v > (1u << 24) ? static_cast<float>(1u << 25) : static_cast<float>(v);
    }
    // Only FLOAT gets here, as floats() has already refused types without a size. The value is
    // passed on as stored, NaN and infinity included.
    default: {
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
    }
}

// Turns one parsed model into ModelData. An object is meant for a single read(): its totals, names
// and caches grow during the read and are not reset. It keeps a reference to the parsed model,
// which therefore has to outlive it. Steps that can fail return false and leave the reason in
// _why.
class Reader {
public:
    Reader(const tinygltf::Model& model, std::string fullPath) : _m(model), _fullPath(std::move(fullPath)) {}
    bool read(ModelData* out);
    const std::string& why() const { return _why; }
    // The clips that started before 0 (moved to start at 0) and those whose keys were out of order (put in order).
    const std::vector<std::string>& shiftedClips() const { return _shiftedClips; }
    // Holds a clip's name once, however many of its channels were sorted. A clip can stand in this
    // list and in the shifted one.
    const std::vector<std::string>& sortedClips() const { return _sortedClips; }
    // What the model read takes of the process's budget for model data.
    ModelCharge& charge() { return _charge; }

private:
    const tinygltf::Model& _m;
    // The model's own path: external image names are resolved from it, and it begins the texture
    // keys of embedded images.
    std::string _fullPath;
    std::string _why;
    std::vector<std::string> _names;  // the bone name of each node
    // Running totals over the whole model. Remaining room is worked out as limit minus total in
    // unsigned arithmetic, so a total may only be raised after its check has passed; one above its
    // limit would make that room wrap to a huge number.
    std::size_t _vertices = 0, _indices = 0, _keys = 0, _primitives = 0, _valuesRead = 0;
    // By image index. Parts that show the same image share one string, which is also what lets
    // _chargedImages recognise it by its address.
    std::map<int, std::shared_ptr<const std::string>> _imageBytes;
    std::map<int, std::vector<Mat4>> _inverseBinds;  // by skin
    std::vector<std::string> _shiftedClips, _sortedClips;
    ModelCharge _charge;
    // Addresses of the image strings already paid for. They stay valid because _imageBytes keeps
    // those strings alive as long as the reader.
    std::set<const std::string*> _chargedImages;

    // Takes `bytes` of the budget for what the model will hold; fails past it.
    bool charged(std::size_t bytes) {
        std::string why;
        return _charge.add(bytes, &why) || fail(why);
    }
    bool fail(const std::string& why) {
        // The first reason wins: it comes from the place nearest the cause, and a caller further
        // out cannot cover it with a vaguer one.
        if (_why.empty()) _why = why;
        return false;
    }
    // The `bytes` bytes at `offset` in the buffer view, checked against the view and its buffer.
    bool viewBytes(int viewIndex, std::size_t offset, std::size_t bytes, const std::string& name, const unsigned char** at,
                   const tinygltf::BufferView** view);
    // The accessor's elements as floats, `components` a element (sparse substitutions made);
    // its type must be one of `types` (bit per component count) and its count at most `limit`.
    bool floats(int index, unsigned allowedComponents, std::initializer_list<int> componentTypes, std::size_t limit,
                std::vector<float>* out, int* components, std::size_t* count, const char* what);
    bool readNodes(ModelData* out);
    bool readMeshes(ModelData* out);
    bool readPrimitive(const tinygltf::Primitive& primitive, int nodeIndex, const std::string& meshName, MeshData* mesh);
    void readMaterial(int index, MeshData* mesh);
    TexParams samplingOf(int sampler) const;
    bool readAnimations(ModelData* out);
};

bool Reader::viewBytes(int viewIndex, std::size_t offset, std::size_t bytes, const std::string& name,
                       const unsigned char** at, const tinygltf::BufferView** view) {
    // Negative indices are tested before the cast, which would turn -1 into a huge unsigned value.
    // The buffer's index inside the view gets the same treatment.
    if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= _m.bufferViews.size()) return fail(name + " names no buffer view");
    const tinygltf::BufferView& v = _m.bufferViews[static_cast<std::size_t>(viewIndex)];
    if (v.buffer < 0 || static_cast<std::size_t>(v.buffer) >= _m.buffers.size()) return fail(name + "'s view names no buffer");
    const std::vector<unsigned char>& buffer = _m.buffers[static_cast<std::size_t>(v.buffer)].data;
    // Written as a subtraction because offset + length could wrap round and look small. In a
    // buffer of 100 bytes, a view at 90 with length 20 is refused since 20 > 100 - 90.
    if (v.byteOffset > buffer.size() || v.byteLength > buffer.size() - v.byteOffset)
        return fail(name + "'s view runs past its buffer");
    // The same form inside the view. A request for 0 bytes at 0 passes for a view that fits its
    // buffer; floats() uses that to get the view's start and then measures the strided elements
    // itself.
    if (offset > v.byteLength || bytes > v.byteLength - offset) return fail(name + " runs past its view");
    *at = buffer.data() + v.byteOffset + offset;
    // The view is handed back just to callers that need its stride; the sparse lists are packed
    // tight and pass a null pointer.
    if (view) *view = &v;
    return true;
}

bool Reader::floats(int index, unsigned allowedComponents, std::initializer_list<int> componentTypes, std::size_t limit,
                    std::vector<float>* out, int* components, std::size_t* count, const char* what) {
    // Failure messages carry this name, for example "POSITION (accessor 3)". A missing attribute
    // arrives as index -1 and so fails as one that does not exist.
    const std::string name = std::string(what) + " (accessor " + std::to_string(index) + ")";
    if (index < 0 || static_cast<std::size_t>(index) >= _m.accessors.size()) return fail(name + " does not exist");
    const tinygltf::Accessor& a = _m.accessors[static_cast<std::size_t>(index)];
    const int n = componentsOf(a.type);
    const int size = componentBytes(a.componentType);
    // Each component count has its own bit: 1u << 3 admits VEC3 alone, and 1u << 3 | 1u << 4
    // admits VEC3 and VEC4, as COLOR_0 does.
    if (n == 0 || !(allowedComponents & (1u << n)) || size == 0 ||
        std::find(componentTypes.begin(), componentTypes.end(), a.componentType) == componentTypes.end())
        return fail(name + " has the wrong type");
    // The count comes from the file, so it is bounded before it is multiplied into sizes below.
    if (a.count > limit) return fail(name + " holds " + std::to_string(a.count) + " elements, more than " + std::to_string(limit));
    // Bytes of one element packed tight: 12 for a VEC3 of floats. It is the stride when the view
    // states none, and the spacing of sparse values.
    const std::size_t element = static_cast<std::size_t>(n) * static_cast<std::size_t>(size);
    const std::size_t values = a.count * static_cast<std::size_t>(n);
    const std::size_t substituted = a.sparse.isSparse && a.sparse.count > 0 ? static_cast<std::size_t>(a.sparse.count) : 0;
    if (substituted > a.count) return fail(name + " substitutes " + std::to_string(substituted) + " of its " + std::to_string(a.count) + " elements");
    // Every read is paid for, so that a small file cannot make the reader go over the same
    // (or no) bytes without end.
    if (values + substituted * static_cast<std::size_t>(n) > kMaxAccessorValues - _valuesRead)
        return fail("more than " + std::to_string(kMaxAccessorValues) + " accessor values read");
    // The base: the view's elements, or zeros without a view (what a sparse accessor
    // substitutes into, as the format says).
    const unsigned char* base = nullptr;
    std::size_t stride = element;
    if (a.bufferView >= 0 && a.count > 0) {
        const tinygltf::BufferView* view = nullptr;
        // Asks for no bytes, just for the view and its first byte; the extent of the elements is
        // tested below, where the stride is known.
        if (!viewBytes(a.bufferView, 0, 0, name, &base, &view)) return false;
        stride = view->byteStride ? view->byteStride : element;
        // A stride below the element's size would make neighbouring elements overlap. 252 is the
        // largest stride the format allows.
        if (stride < element || stride > 252) return fail(name + "'s view has a stride that does not fit its elements");
        // The last element has to end inside the view. The division avoids a product that could
        // overflow: with a view of 100 bytes, offset 4, element 12 and stride 16, (100 - 4 - 12) /
        // 16 = 5, so up to 6 elements fit and the sixth ends at byte 96 of the view. count - 1
        // cannot wrap, as a count of 0 does not enter this block.
        if (a.byteOffset > view->byteLength || element > view->byteLength - a.byteOffset ||
            (a.count - 1) > (view->byteLength - a.byteOffset - element) / stride)
            return fail(name + " runs past its view");
        base += a.byteOffset;
    }
    // The substitutions: strictly increasing element indices and their values, packed tight.
    const unsigned char* indexAt = nullptr;
    const unsigned char* valueAt = nullptr;
    // Of use for a sparse accessor only; without substitutions nothing reads it.
    const int indexSize = componentBytes(a.sparse.indices.componentType);
    if (a.sparse.isSparse) {
        const auto& sparse = a.sparse;
        // Past this test `substituted` equals the sparse count, which the list sizes below rely
        // on.
        if (sparse.count < 1) return fail(name + " is sparse with no substitutions");
        if (sparse.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
            sparse.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
            sparse.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            return fail(name + "'s sparse indices are not unsigned integers");
        if (sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0) return fail(name + "'s sparse data starts before its view");
        // Both lists are measured in full before an element is read: substituted * indexSize bytes
        // of indices and substituted * element bytes of values. viewBytes has already recorded the
        // reason when either fails.
        if (!viewBytes(sparse.indices.bufferView, static_cast<std::size_t>(sparse.indices.byteOffset),
                       substituted * static_cast<std::size_t>(indexSize), name + "'s sparse index list", &indexAt, nullptr) ||
            !viewBytes(sparse.values.bufferView, static_cast<std::size_t>(sparse.values.byteOffset), substituted * element,
                       name + "'s sparse value list", &valueAt, nullptr))
            return false;
    }
    // What the accessor expands to, with or without bytes behind it, must fit beside the
    // models held.
    std::string passes;
    // This asks whether there is room, before the allocation below, and takes nothing. The floats
    // are a working copy; what the model keeps is charged by readPrimitive and readAnimations.
    if (!_charge.fits(values * sizeof(float), &passes)) return fail(passes);
    // Substituted elements count on top of the base ones: 100 VEC3 elements with 10 substitutions
    // cost 300 + 30 = 330 values.
    _valuesRead += values + substituted * static_cast<std::size_t>(n);
    *components = n;
    *count = a.count;
    out->assign(values, 0.0f);
    // Converts one element stored at `from` into slot e of the output. Base elements and
    // substitutions both go through it, so they are converted and normalized alike.
    const auto readElement = [&](const unsigned char* from, std::size_t e) {
        for (int c = 0; c < n; ++c)
            (*out)[e * static_cast<std::size_t>(n) + static_cast<std::size_t>(c)] =
                readComponent(from + static_cast<std::size_t>(c * size), a.componentType, a.normalized);
    };
    // Without a view the zeros from the assign stay as the base.
    if (base)
        for (std::size_t e = 0; e < a.count; ++e) readElement(base + e * stride, e);
    uint64_t next = 0;  // the least index the next substitution may have
    for (std::size_t k = 0; k < substituted; ++k) {
        const unsigned char* at = indexAt + k * static_cast<std::size_t>(indexSize);
        uint32_t e = 0;
        if (indexSize == 1) {
            e = *at;
        } else if (indexSize == 2) {
            uint16_t v;
            std::memcpy(&v, at, 2);
            e = v;
        } else {
            std::memcpy(&e, at, 4);
        }
        // Refuses repeated and falling indices at once. For 2, 5, 5 the least allowed index is 6
        // after the first 5, so the second one fails. No element is thus substituted twice.
        if (e < next) return fail(name + "'s sparse indices do not increase");
        if (e >= a.count) return fail(name + "'s sparse index " + std::to_string(e) + " is past its " + std::to_string(a.count) + " elements");
        readElement(valueAt + k * element, e);
        next = static_cast<uint64_t>(e) + 1;
    }
    return true;
}

// A texture's sampler as GL parameters (glTF writes GL's own numbers). Without a sampler,
// or for numbers glTF does not name, textures repeat and filter linearly, as the format
// says. Mipmaps are not made: a mipmap minifying filter samples the image itself with its
// nearest or linear part.
TexParams Reader::samplingOf(int sampler) const {
    TexParams p;
    p.wrapS = p.wrapT = TINYGLTF_TEXTURE_WRAP_REPEAT;
    p.minFilter = p.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    // A sampler index that leads nowhere falls back to the defaults and does not fail the model.
    if (sampler < 0 || static_cast<std::size_t>(sampler) >= _m.samplers.size()) return p;
    const tinygltf::Sampler& s = _m.samplers[static_cast<std::size_t>(sampler)];
    const auto wrap = [](int mode) -> unsigned int {
        const bool named = mode == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE || mode == TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT;
        return named ? static_cast<unsigned int>(mode) : TINYGLTF_TEXTURE_WRAP_REPEAT;
    };
    const auto filter = [](int mode) -> unsigned int {
        // The first word of a mipmap filter tells how the image itself is sampled, so
        // NEAREST_MIPMAP_LINEAR becomes NEAREST and LINEAR_MIPMAP_NEAREST becomes LINEAR. An unset
        // filter ends as LINEAR too.
        const bool nearest = mode == TINYGLTF_TEXTURE_FILTER_NEAREST || mode == TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST ||
                             mode == TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR;
        return nearest ? TINYGLTF_TEXTURE_FILTER_NEAREST : TINYGLTF_TEXTURE_FILTER_LINEAR;
    };
    p.wrapS = wrap(s.wrapS);
    p.wrapT = wrap(s.wrapT);
    p.minFilter = filter(s.minFilter);
    p.magFilter = filter(s.magFilter);
    return p;
}

// An empty list passes, which is how a node that leaves out a part of its transform gets through.
bool allFinite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Fills out->nodes with the file's own numbering, so child, joint and channel indices can be used
// on it directly. It also fills _names, which the mesh and animation steps index; it has to run
// before them.
bool Reader::readNodes(ModelData* out) {
    const std::size_t count = _m.nodes.size();
    if (count > kMaxNodes) return fail("more than " + std::to_string(kMaxNodes) + " nodes");
    out->nodes.resize(count);
    // Bone names: the node's own, made unique, or "node<index>".
    std::set<std::string> taken;
    _names.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = _m.nodes[i].name.empty() ? "node" + std::to_string(i) : _m.nodes[i].name;
        // The first node keeps its name and later ones get their index added: "arm" at nodes 0 and
        // 4 gives "arm" and "arm#4". If an earlier node is itself called "arm#4", node 4 ends as
        // "arm#4#". Uniqueness matters because skins and animation curves refer to bones by name,
        // and two equal names would merge.
        if (taken.count(name)) name += "#" + std::to_string(i);
        while (taken.count(name)) name += "#";
        taken.insert(name);
        _names[i] = name;
        out->nodes[i].name = name;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const tinygltf::Node& node = _m.nodes[i];
        for (int child : node.children) {
            if (child < 0 || static_cast<std::size_t>(child) >= count) return fail("node " + std::to_string(i) + " has a child that does not exist");
            ModelNode& c = out->nodes[static_cast<std::size_t>(child)];
            // A parent already set means that two nodes claim the child, or that one node lists it
            // twice. A node that lists itself is caught here as well.
            if (c.parent >= 0 || static_cast<std::size_t>(child) == i)
                return fail("node " + std::to_string(child) + " has more than one parent");
            c.parent = static_cast<int>(i);
        }
        ModelNode& n = out->nodes[i];
        // All four lists are tested whichever of them is used below, so a NaN in an ignored part
        // also refuses the model.
        if (!allFinite(node.matrix) || !allFinite(node.translation) || !allFinite(node.rotation) || !allFinite(node.scale))
            return fail("node " + std::to_string(i) + " has a transform that is not finite");
        // A matrix takes precedence over the separate parts and is split into the same three
        // fields, so the rest of the engine sees one form of node transform.
        if (node.matrix.size() == 16) {
            Mat4 m;
            for (int k = 0; k < 16; ++k) m.m[k] = static_cast<float>(node.matrix[static_cast<std::size_t>(k)]);
            matrix::decompose(m, &n.scale, &n.rotation, &n.translation);
        } else {
            // Each part counts only at its full length; one that is absent leaves the value the
            // ModelNode was built with.
            if (node.translation.size() == 3)
                n.translation = Vec3(static_cast<float>(node.translation[0]), static_cast<float>(node.translation[1]),
                                     static_cast<float>(node.translation[2]));
            // The file stores a quaternion as x, y, z, w, and the numbers are passed on in that
            // order.
            if (node.rotation.size() == 4)
                n.rotation = Quaternion(static_cast<float>(node.rotation[0]), static_cast<float>(node.rotation[1]),
                                        static_cast<float>(node.rotation[2]), static_cast<float>(node.rotation[3]));
            if (node.scale.size() == 3)
                n.scale = Vec3(static_cast<float>(node.scale[0]), static_cast<float>(node.scale[1]),
                               static_cast<float>(node.scale[2]));
        }
    }
    // Each node has at most one parent; one that no root reaches sits on a cycle.
    std::vector<std::vector<int>> children(count);
    // Starts with the roots and serves as an explicit stack, so a chain of thousands of nodes does
    // not turn into recursion just as deep.
    std::vector<int> stack;
    for (std::size_t i = 0; i < count; ++i) {
        if (out->nodes[i].parent >= 0) children[static_cast<std::size_t>(out->nodes[i].parent)].push_back(static_cast<int>(i));
        else stack.push_back(static_cast<int>(i));
    }
    // No visited marks are needed: with at most one parent, a node is pushed at most once. With 0
    // as the parent of 1, and 2 and 3 as each other's parents, the walk starts from 0 alone and
    // reaches 2 of 4 nodes, so the model is refused.
    std::size_t reached = 0;
    while (!stack.empty()) {
        const int at = stack.back();
        stack.pop_back();
        ++reached;
        for (int child : children[static_cast<std::size_t>(at)]) stack.push_back(child);
    }
    if (reached != count) return fail("its nodes' parents form a cycle");
    return true;
}

// Does not fail the model: a missing or broken reference ends the work early and leaves what was
// set so far. A part with a bad texture index thus keeps its colour and alpha mode and is drawn
// untextured.
void Reader::readMaterial(int index, MeshData* mesh) {
    mesh->alphaMode = MeshData::ALPHA_OPAQUE;  // glTF's default material
    if (index < 0 || static_cast<std::size_t>(index) >= _m.materials.size()) return;
    const tinygltf::Material& material = _m.materials[static_cast<std::size_t>(index)];
    mesh->materialName = material.name;
    const std::vector<double>& factor = material.pbrMetallicRoughness.baseColorFactor;
    // Clamps to 0 to 1: 1.5 becomes 1 and -0.2 becomes 0. A value that is not finite counts as 1,
    // which leaves that channel unchanged.
    const auto unit = [](double v) { return std::isfinite(v) ? static_cast<float>(std::max(0.0, std::min(1.0, v))) : 1.0f; };
    if (factor.size() == 4) {
        mesh->diffuseColor = Vec3(unit(factor[0]), unit(factor[1]), unit(factor[2]));
        mesh->opacity = unit(factor[3]);
    }
    if (material.alphaMode == "BLEND") mesh->alphaMode = MeshData::ALPHA_BLEND;
    else if (material.alphaMode == "MASK") mesh->alphaMode = MeshData::ALPHA_MASK;
    mesh->alphaCutoff = std::isfinite(material.alphaCutoff) ? static_cast<float>(material.alphaCutoff) : 0.5f;
    // The way to the pixels has two steps, from the texture to its source and from there to the
    // image, and each index is tested before it is used.
    const int texture = material.pbrMetallicRoughness.baseColorTexture.index;
    if (texture < 0 || static_cast<std::size_t>(texture) >= _m.textures.size()) return;
    const int source = _m.textures[static_cast<std::size_t>(texture)].source;
    if (source < 0 || static_cast<std::size_t>(source) >= _m.images.size()) return;
    // Set after both indices have held, so a part without an image keeps the sampling it was built
    // with.
    mesh->textureSampling = samplingOf(_m.textures[static_cast<std::size_t>(texture)].sampler);
    const tinygltf::Image& image = _m.images[static_cast<std::size_t>(source)];
    if (!image.uri.empty() && image.uri.compare(0, 5, "data:") != 0) {
        // A file beside the model: read through the texture cache, shared with other sprites.
        // A missing one (its name leading nowhere outside) is the texture reader's to report.
        const std::string name = percentDecoded(image.uri);
        std::string refusal;
        // Three outcomes: a refusal is logged and the part stays untextured; an empty path without
        // a refusal means nothing was found, and the plain path beside the model is recorded;
        // otherwise the path found is used.
        const std::string path = FileUtils::getInstance()->resolveReferencedPath(
            _fullPath, name, FileUtils::ReferenceLookup::BesideOnly, &refusal);
        if (!refusal.empty())
            log("Bundle3D: the image \"%s\" of \"%s\" %s; it is not read", name.c_str(), _fullPath.c_str(), refusal.c_str());
        else
            mesh->texturePath = path.empty() ? folderOf(_fullPath) + name : path;
        return;
    }
    // A reference into the map: the first part to show an image creates the entry and fills it,
    // and later parts take the same pointer without copying the bytes again.
    auto& bytes = _imageBytes[source];
    if (!bytes) bytes = std::make_shared<const std::string>(image.image.begin(), image.image.end());
    mesh->textureBytes = bytes;
    // Made of the model's path and the image's index, for example "models/car.glb#image2". Parts
    // with the same image get equal keys, and two images of one model get different ones.
    mesh->textureKey = _fullPath + "#image" + std::to_string(source);
}

// Builds one drawable part from a primitive and the node that places it. Attributes, corners and
// skin are read and checked into local lists first, then the memory is charged, and only then is
// `mesh` written, so a failed check leaves it untouched. Points and lines succeed with an empty
// mesh, which readMeshes drops.
bool Reader::readPrimitive(const tinygltf::Primitive& primitive, int nodeIndex, const std::string& meshName,
                           MeshData* mesh) {
    const tinygltf::Node& node = _m.nodes[static_cast<std::size_t>(nodeIndex)];
    // -1 stands for an attribute the primitive does not have; floats() refuses that index, so
    // optional attributes are tested for it first.
    const auto attribute = [&primitive](const char* name) {
        auto found = primitive.attributes.find(name);
        return found == primitive.attributes.end() ? -1 : found->second;
    };
    const int F = TINYGLTF_COMPONENT_TYPE_FLOAT, UB = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
              US = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, UI = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    std::vector<float> positions, normals, texCoords, joints, weights, indexList;
    int n = 0;
    std::size_t vertexCount = 0, count = 0;
    // The one attribute that is required. Its limit is what the vertices read so far leave of the
    // model's allowance, and its count is what the other attributes are measured against.
    if (!floats(attribute("POSITION"), 1u << 3, {F}, kMaxVertices - _vertices, &positions, &n, &vertexCount, "POSITION"))
        return false;
    // floats() refuses more normals than vertices and the comparison below refuses fewer. The same
    // pair of tests guards the other attributes, which is why one vertex number can index all the
    // lists further down.
    if (attribute("NORMAL") >= 0) {
        if (!floats(attribute("NORMAL"), 1u << 3, {F}, vertexCount, &normals, &n, &count, "NORMAL")) return false;
        if (count != vertexCount) return fail("NORMAL and POSITION differ in count");
    }
    if (attribute("TEXCOORD_0") >= 0) {
        if (!floats(attribute("TEXCOORD_0"), 1u << 2, {F, UB, US}, vertexCount, &texCoords, &n, &count, "TEXCOORD_0"))
            return false;
        if (count != vertexCount) return fail("TEXCOORD_0 and POSITION differ in count");
    }
    // Vertex colours, RGB or RGBA, as RGBA from 0 to 1. Integers count as normalized (the
    // only way the format allows them), whether or not the file says so.
    std::vector<float> colours;
    if (attribute("COLOR_0") >= 0) {
        std::vector<float> read;
        if (!floats(attribute("COLOR_0"), 1u << 3 | 1u << 4, {F, UB, US}, vertexCount, &read, &n, &count, "COLOR_0"))
            return false;
        if (count != vertexCount) return fail("COLOR_0 and POSITION differ in count");
        const tinygltf::Accessor& accessor = _m.accessors[static_cast<std::size_t>(attribute("COLOR_0"))];
        // Avoids scaling twice: floats() has already divided normalized values, and floats need
        // nothing. An unflagged byte of 128 is scaled here to 128 / 255, about 0.5.
        const float scale = accessor.normalized || accessor.componentType == F ? 1.0f
                            : accessor.componentType == UB                     ? 1.0f / 255
                                                                               : 1.0f / 65535;
        // Starting from 1 gives RGB colours full opacity, as the loop below writes just the n
        // components that were read.
        colours.assign(vertexCount * 4, 1.0f);
        for (std::size_t v = 0; v < vertexCount; ++v)
            for (int c = 0; c < n; ++c) {
                const float value = read[v * static_cast<std::size_t>(n) + static_cast<std::size_t>(c)] * scale;
                colours[v * 4 + static_cast<std::size_t>(c)] = std::isfinite(value) ? std::max(0.0f, std::min(1.0f, value)) : 1.0f;
            }
    }
    // Corners of the triangles, as indices into the vertices.
    std::vector<unsigned int> corners;
    if (primitive.indices >= 0) {
        if (!floats(primitive.indices, 1u << 1, {UB, US, UI}, kMaxIndices - _indices, &indexList, &n, &count, "indices"))
            return false;
        corners.reserve(indexList.size());
        for (float v : indexList) {
            // Written as !(v >= 0) so that a NaN would fail too. After this test each corner can
            // index the vertex lists without another check.
            if (!(v >= 0) || v >= static_cast<float>(vertexCount)) return fail("an index points past the primitive's vertices");
            corners.push_back(static_cast<unsigned int>(v));
        }
    } else {
        if (vertexCount > kMaxIndices - _indices) return fail("more than " + std::to_string(kMaxIndices) + " triangle corners");
        // Without an index list the vertices are the corners in their own order: 0, 1, 2 and so
        // on.
        corners.resize(vertexCount);
        for (std::size_t i = 0; i < vertexCount; ++i) corners[i] = static_cast<unsigned int>(i);
    }
    const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
    std::vector<unsigned int> triangles;
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        triangles = std::move(corners);
        // Corners left over at the end make no triangle and are dropped: 8 corners become 8 / 3 *
        // 3 = 6. Later code counts on a multiple of three.
        triangles.resize(triangles.size() / 3 * 3);
    } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP || mode == TINYGLTF_MODE_TRIANGLE_FAN) {
        // Corners 0 1 2 3 4 make (0,1,2), (2,1,3), (2,3,4) as a strip: odd steps swap their first
        // two corners, or every other triangle would face backwards. As a fan they make (0,1,2),
        // (0,2,3), (0,3,4). Fewer than three corners make nothing.
        for (std::size_t i = 2; i < corners.size(); ++i) {
            if (mode == TINYGLTF_MODE_TRIANGLE_FAN)
                triangles.insert(triangles.end(), {corners[0], corners[i - 1], corners[i]});
            else if (i % 2 == 0)
                triangles.insert(triangles.end(), {corners[i - 2], corners[i - 1], corners[i]});
            else
                triangles.insert(triangles.end(), {corners[i - 1], corners[i - 2], corners[i]});
        }
    } else {
        return true;  // points and lines: nothing to draw as a mesh
    }
    // Tested again since strips and fans grow: 100 corners expand to 98 triangles, or 294 indices.
    if (triangles.size() > kMaxIndices - _indices) return fail("more than " + std::to_string(kMaxIndices) + " triangle corners");

    // Skin: joint indices into the skin's joints, four weights a vertex.
    std::vector<std::string> boneNames;
    std::vector<Mat4> inverseBinds;
    std::vector<unsigned short> boneIndices;
    std::vector<float> boneWeights;
    if (node.skin >= 0) {
        if (static_cast<std::size_t>(node.skin) >= _m.skins.size()) return fail("a node names a skin that does not exist");
        const tinygltf::Skin& skin = _m.skins[static_cast<std::size_t>(node.skin)];
        // The lower bound matters as well: without joints, no index in JOINTS_0 could be valid.
        if (skin.joints.empty() || skin.joints.size() > kMaxJoints)
            return fail("a skin has " + std::to_string(skin.joints.size()) + " joints (1 to " + std::to_string(kMaxJoints) + ")");
        for (int joint : skin.joints) {
            if (joint < 0 || static_cast<std::size_t>(joint) >= _names.size()) return fail("a skin's joint is no node");
            // Kept in the skin's own order, so that a vertex's joint number picks both its name
            // here and its matrix in inverseBinds.
            boneNames.push_back(_names[static_cast<std::size_t>(joint)]);
        }
        // Read once a skin, however many parts it skins.
        auto known = _inverseBinds.find(node.skin);
        // Reading the matrices again for each part would also use up the allowance of accessor
        // values each time.
        if (known == _inverseBinds.end()) {
            // A skin that lists no matrices keeps these default ones, one for each joint.
            std::vector<Mat4> binds(skin.joints.size(), Mat4());
            if (skin.inverseBindMatrices >= 0) {
                std::vector<float> matrices;
                if (!floats(skin.inverseBindMatrices, 1u << 16, {F}, kMaxJoints, &matrices, &n, &count, "inverseBindMatrices"))
                    return false;
                // More matrices than joints are accepted, and the surplus is not copied.
                if (count < skin.joints.size()) return fail("a skin has fewer inverse bind matrices than joints");
                for (std::size_t j = 0; j < skin.joints.size(); ++j) std::copy_n(&matrices[j * 16], 16, binds[j].m);
            }
            known = _inverseBinds.emplace(node.skin, std::move(binds)).first;
        }
        // A copy, as each mesh owns its list while the cached one serves the next part.
        inverseBinds = known->second;
        if (attribute("JOINTS_0") < 0 || attribute("WEIGHTS_0") < 0) return fail("a skinned primitive has no JOINTS_0 or WEIGHTS_0");
        if (!floats(attribute("JOINTS_0"), 1u << 4, {UB, US}, vertexCount, &joints, &n, &count, "JOINTS_0")) return false;
        if (count != vertexCount) return fail("JOINTS_0 and POSITION differ in count");
        if (!floats(attribute("WEIGHTS_0"), 1u << 4, {F, UB, US}, vertexCount, &weights, &n, &count, "WEIGHTS_0")) return false;
        if (count != vertexCount) return fail("WEIGHTS_0 and POSITION differ in count");
        boneIndices.resize(joints.size());
        boneWeights.resize(weights.size());
        for (std::size_t v = 0; v < vertexCount; ++v) {
            // The four weights are rescaled to add up to 1, with negative and non-finite ones
            // counted as 0. Weights 0.5, 0.25, 0, 0 sum to 0.75 and become about 0.667 and 0.333.
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                const float w = weights[v * 4 + static_cast<std::size_t>(k)];
                sum += std::isfinite(w) && w > 0 ? w : 0;
            }
            for (int k = 0; k < 4; ++k) {
                const std::size_t at = v * 4 + static_cast<std::size_t>(k);
                const float w = std::isfinite(weights[at]) && weights[at] > 0 ? weights[at] : 0;
                // A joint number out of range matters only if its weight counts. Under a weight of
                // 0 it is tolerated and replaced by joint 0 below, so that no stored index points
                // past the bones.
                if (joints[at] >= static_cast<float>(skin.joints.size()) && w > 0)
                    return fail("a vertex names joint " + std::to_string(static_cast<long>(joints[at])) + " of a skin with " +
                                std::to_string(skin.joints.size()));
                boneIndices[at] = w > 0 ? static_cast<unsigned short>(joints[at]) : 0;
                // When no weight is usable the sum is 0, and the vertex keeps four zero weights
                // instead of the NaN a division would give.
                boneWeights[at] = sum > 0 ? w / sum : 0;
            }
        }
    } else {
        // A rigid mesh follows its own node, as a skin of one bone (each drawn vertex's
        // bone 0 at weight 1, set below).
        boneNames.push_back(_names[static_cast<std::size_t>(nodeIndex)]);
        inverseBinds.assign(1, Mat4());
    }
    const bool rigid = boneIndices.empty();

    // Without normals each triangle is flat: its corners become vertices of their own.
    const bool flat = normals.empty();
    // Flat shading needs a normal for each triangle, so shared vertices are split: a cube of 8
    // vertices and 12 triangles is drawn with 36.
    const std::size_t drawn = flat ? triangles.size() : vertexCount;
    // POSITION passed its own limit earlier, but splitting can raise the number, so what is really
    // drawn is tested as well.
    if (drawn > kMaxVertices - _vertices) return fail("more than " + std::to_string(kMaxVertices) + " vertices");
    const bool textured = !texCoords.empty(), coloured = !colours.empty();
    // Floats of a vertex in order: position at 0, normal at 3, texture coordinates at 6 when
    // present, then colour at 8 or, without texture coordinates, at 6. The stride is thus 6, 8, 10
    // or 12.
    const std::size_t colourAt = textured ? 8 : 6;
    const std::size_t stride = colourAt + (coloured ? 4 : 0);
    // What the mesh will hold: vertex floats, four bone indices and weights a vertex, triangle
    // indices and bind matrices. For 36 textured vertices on a rigid node that is 1152 + 864 + 144
    // bytes and one Mat4.
    const std::size_t held = drawn * stride * sizeof(float) + drawn * 4 * (sizeof(unsigned short) + sizeof(float)) +
                             triangles.size() * sizeof(unsigned int) + inverseBinds.size() * sizeof(Mat4);
    // Comes before the resizes below, so that a model over the budget is refused without the
    // memory being taken.
    if (!charged(held)) return false;
    _vertices += drawn;
    _indices += triangles.size();
    mesh->name = meshName;
    // The order of these entries describes the layout of each vertex and has to match the offsets
    // the loop below writes to.
    mesh->attributes.push_back(floatAttribute(3, MeshData::ATTRIB_POSITION));
    mesh->attributes.push_back(floatAttribute(3, MeshData::ATTRIB_NORMAL));
    if (textured) mesh->attributes.push_back(floatAttribute(2, MeshData::ATTRIB_TEX_COORD));
    if (coloured) mesh->attributes.push_back(floatAttribute(4, MeshData::ATTRIB_COLOR));
    mesh->vertices.resize(drawn * stride);
    // New entries are zero. A rigid part relies on that: its indices all stay 0, and the loop sets
    // just the first weight of each vertex.
    mesh->boneIndices.resize(drawn * 4);
    mesh->boneWeights.resize(drawn * 4);
    for (std::size_t d = 0; d < drawn; ++d) {
        // In the flat case d counts triangle corners and v is the source vertex of that corner;
        // otherwise the two are the same.
        const std::size_t v = flat ? triangles[d] : d;
        float* to = &mesh->vertices[d * stride];
        std::copy_n(&positions[v * 3], 3, to);
        if (flat) {
            // The first corner of the triangle d belongs to: d = 7 gives 7 / 3 * 3 = 6, so corners
            // 6, 7 and 8 share one normal.
            const std::size_t first = d / 3 * 3;
            const float* a = &positions[triangles[first] * 3];
            const float* b = &positions[triangles[first + 1] * 3];
            const float* c = &positions[triangles[first + 2] * 3];
            // The cross product of the two edges that leave a. For a (0,0,0), b (1,0,0), c (0,1,0)
            // it is (0,0,1), so the order of the corners decides which side the normal points to.
            const Vec3 normal = Vec3::cross(Vec3(b[0] - a[0], b[1] - a[1], b[2] - a[2]), Vec3(c[0] - a[0], c[1] - a[1], c[2] - a[2]));
            const float length = std::sqrt(vec3::dot(normal, normal));
            // A triangle with no area has a normal of length 0, and extreme positions can give one
            // that is not finite. Both take a fixed direction, which avoids dividing by 0 or
            // infinity.
            const Vec3 unitNormal = length > 0 && std::isfinite(length) ? Vec3(normal.x / length, normal.y / length, normal.z / length)
                                                                        : Vec3(0, 0, 1);
            to[3] = unitNormal.x;
            to[4] = unitNormal.y;
            to[5] = unitNormal.z;
        } else {
            std::copy_n(&normals[v * 3], 3, to + 3);
        }
        if (textured) std::copy_n(&texCoords[v * 2], 2, to + 6);  // glTF counts rows from the top, as textures do
        if (coloured) std::copy_n(&colours[v * 4], 4, to + colourAt);
        if (rigid) {
            mesh->boneWeights[d * 4] = 1;
        } else {
            std::copy_n(&boneIndices[v * 4], 4, &mesh->boneIndices[d * 4]);
            std::copy_n(&boneWeights[v * 4], 4, &mesh->boneWeights[d * 4]);
        }
    }
    if (flat) {
        // Each corner already has a vertex of its own, in triangle order, so the indices just
        // count up.
        mesh->indices.resize(drawn);
        for (std::size_t d = 0; d < drawn; ++d) mesh->indices[d] = static_cast<unsigned int>(d);
    } else {
        mesh->indices = std::move(triangles);
    }
    mesh->skinBones = std::move(boneNames);
    mesh->inverseBindPoses = std::move(inverseBinds);
    // Fills the material last. The image bytes it may attach are charged separately below, as
    // several parts can share them.
    readMaterial(primitive.material, mesh);
    // An image inside the model is held once, however many parts show it.
    if (mesh->textureBytes && _chargedImages.insert(mesh->textureBytes.get()).second)
        return charged(mesh->textureBytes->size());
    return true;
}

// Goes by nodes and not by the mesh list: a mesh that two nodes use is built twice, each time tied
// to its own node, and counts twice against the limits. A mesh that no node uses is not read.
bool Reader::readMeshes(ModelData* out) {
    for (std::size_t i = 0; i < _m.nodes.size(); ++i) {
        const int index = _m.nodes[i].mesh;
        if (index < 0) continue;
        if (static_cast<std::size_t>(index) >= _m.meshes.size()) return fail("node " + std::to_string(i) + " names a mesh that does not exist");
        const tinygltf::Mesh& mesh = _m.meshes[static_cast<std::size_t>(index)];
        const std::string name = mesh.name.empty() ? "mesh" + std::to_string(index) : mesh.name;
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            // Counted before the part is read, so parts that turn out to draw nothing use up the
            // allowance too.
            if (++_primitives > kMaxPrimitives) return fail("more than " + std::to_string(kMaxPrimitives) + " mesh parts");
            MeshData data;
            if (!readPrimitive(primitive, static_cast<int>(i), name, &data)) return false;
            if (!data.indices.empty()) out->meshes.push_back(std::move(data));
        }
    }
    return true;
}

// The keys of one channel, in order of time (a stable sort keeps the file's order of keys
// at the same time).
template <class V>
void takeKeys(const std::vector<float>& times, const std::vector<float>& values, int n, bool cubic, bool sorted,
              std::vector<Animation3DData::Key<V>>* keys) {
    // Needs `values` to hold n floats for each time, or three times that for cubic curves;
    // readAnimations has compared the counts before it calls.
    const std::size_t count = times.size();
    // The list belongs to a bone, so a second channel for the same node and property writes over
    // the keys of the first.
    keys->resize(count);
    const auto value = [&values, n](std::size_t at) {
        const float* p = &values[at * static_cast<std::size_t>(n)];
        V v;
        // Chosen at compile time, as the assignment for one type would not compile for the other.
        // n is 4 for rotations and 3 otherwise.
        if constexpr (std::is_same<V, Quaternion>::value) v = Quaternion(p[0], p[1], p[2], p[3]);
        else v = Vec3(p[0], p[1], p[2]);
        return v;
    };
    for (std::size_t k = 0; k < count; ++k) {
        (*keys)[k].time = times[k];
        // A cubic key takes three elements in a row: in-tangent, value, out-tangent. Key 2 reads
        // elements 6, 7 and 8.
        if (cubic) {
            (*keys)[k].inTangent = value(k * 3);
            (*keys)[k].value = value(k * 3 + 1);
            (*keys)[k].outTangent = value(k * 3 + 2);
        } else {
            (*keys)[k].value = value(k);
        }
    }
    // Runs after the keys are filled, so that each value and its tangents move together with their
    // time.
    if (!sorted)
        std::stable_sort(keys->begin(), keys->end(),
                         [](const Animation3DData::Key<V>& a, const Animation3DData::Key<V>& b) { return a.time < b.time; });
}

// With a start of -0.5, keys at -0.5 and 1 move to 0 and 1.5. Tangents are left alone, as a shift
// in time does not change a slope.
template <class V>
void shiftKeys(std::map<std::string, std::vector<Animation3DData::Key<V>>>* curves, float start) {
    for (auto& curve : *curves)
        for (auto& key : curve.second) key.time -= start;
}

// Builds one clip for each animation in the file. Curves are stored by bone name, which is why
// readNodes has to have filled _names.
bool Reader::readAnimations(ModelData* out) {
    const int F = TINYGLTF_COMPONENT_TYPE_FLOAT;
    for (std::size_t a = 0; a < _m.animations.size(); ++a) {
        const tinygltf::Animation& animation = _m.animations[a];
        const std::string clipName = animation.name.empty() ? "animation" + std::to_string(a) : animation.name;
        auto data = std::make_shared<Animation3DData>();
        // The clip's earliest and latest key, and whether any channel's keys were out of order.
        float first = 0, last = 0;
        // `first` and `last` mean something only once `keyed` is set: the first channel read then
        // assigns them and later ones widen them.
        bool keyed = false, unsorted = false;
        for (const tinygltf::AnimationChannel& channel : animation.channels) {
            const std::string& path = channel.target_path;
            const bool weights = path == "weights";
            // Other paths are skipped before their node and sampler are tested, so a channel that
            // is not understood cannot refuse the model.
            if (path != "translation" && path != "rotation" && path != "scale" && !weights) continue;
            if (channel.target_node < 0 || static_cast<std::size_t>(channel.target_node) >= _names.size())
                return fail("an animation channel targets no node");
            if (channel.sampler < 0 || static_cast<std::size_t>(channel.sampler) >= animation.samplers.size())
                return fail("an animation channel names no sampler");
            const tinygltf::AnimationSampler& sampler = animation.samplers[static_cast<std::size_t>(channel.sampler)];
            using Interpolation = Animation3DData::Interpolation;
            // Linear also stands for a missing or unknown interpolation name.
            Interpolation mode = Interpolation::LINEAR;
            if (sampler.interpolation == "STEP") mode = Interpolation::STEP;
            else if (sampler.interpolation == "CUBICSPLINE") mode = Interpolation::CUBIC_SPLINE;
            const bool cubic = mode == Interpolation::CUBIC_SPLINE;
            std::vector<float> times, values;
            int n = 0;
            std::size_t timeCount = 0, valueCount = 0;
            if (!floats(sampler.input, 1u << 1, {F}, kMaxAnimationKeys - _keys, &times, &n, &timeCount, "animation input"))
                return false;
            // The minmax_element below would return the end of an empty list, which must not be
            // dereferenced.
            if (timeCount == 0) return fail("an animation sampler has no keys");
            // A NaN compares false with everything, so neither the sortedness test nor the sort
            // would mean anything with one among the times.
            if (!std::all_of(times.begin(), times.end(), [](float t) { return std::isfinite(t); }))
                return fail("an animation's key times are not finite");
            // Some exporters write clips that start before 0 or keys out of order: the clip
            // is moved to start at 0 (below) and the keys put in order of time.
            const bool sorted = std::is_sorted(times.begin(), times.end());
            unsorted = unsorted || !sorted;
            const auto range = std::minmax_element(times.begin(), times.end());
            first = keyed ? std::min(first, *range.first) : *range.first;
            last = keyed ? std::max(last, *range.second) : *range.second;
            keyed = true;
            _keys += timeCount;
            // Morph weights are not drawn: their keys only make the clip as long as the file says.
            if (weights) {
                // Skipped only here, after the clip's range has taken in their times; their output
                // values are not read.
                ++data->_morphWeightChannels;
                continue;
            }
            const bool rotation = path == "rotation";
            const int S = TINYGLTF_COMPONENT_TYPE_SHORT, B = TINYGLTF_COMPONENT_TYPE_BYTE;
            // Linear and step curves have one output for each key, cubic ones three: 5 cubic keys
            // need 15.
            const std::size_t wanted = timeCount * (cubic ? 3 : 1);
            // Rotations may be stored as integers as well as floats, while translations and scales
            // are accepted as floats only. `wanted` is the upper limit here, and the comparison
            // after it refuses too few.
            if (!floats(sampler.output, rotation ? 1u << 4 : 1u << 3,
                        rotation ? std::initializer_list<int>{F, S, B, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                                              TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE}
                                 : std::initializer_list<int>{F},
                        wanted, &values, &n, &valueCount, "animation output"))
                return false;
            if (valueCount != wanted) return fail("an animation sampler's output and input differ in count");
            const std::string& bone = _names[static_cast<std::size_t>(channel.target_node)];
            // Paid for before takeKeys allocates the list, at the size of the key type the curve
            // uses.
            if (!charged(timeCount * (rotation ? sizeof(Animation3DData::Key<Quaternion>) : sizeof(Animation3DData::Key<Vec3>))))
                return false;
            if (path == "translation") {
                takeKeys(times, values, n, cubic, sorted, &data->_translationKeys[bone]);
                data->_translationInterpolation[bone] = mode;
            } else if (rotation) {
                takeKeys(times, values, n, cubic, sorted, &data->_rotationKeys[bone]);
                data->_rotationInterpolation[bone] = mode;
            } else {
                takeKeys(times, values, n, cubic, sorted, &data->_scaleKeys[bone]);
                data->_scaleInterpolation[bone] = mode;
            }
        }
        // A clip lasts until its latest key; one starting before 0 is moved, all its
        // channels together, to start at 0.
        if (keyed && first < 0) {
            // One offset for all three kinds of curve keeps the channels in step with each other.
            shiftKeys(&data->_translationKeys, first);
            shiftKeys(&data->_rotationKeys, first);
            shiftKeys(&data->_scaleKeys, first);
            // `first` is negative here, so the length grows: keys from -0.5 to 2 give 2.5 seconds.
            data->_totalTime = last - first;
            _shiftedClips.push_back(clipName);
        } else {
            // A clip whose first key is later than 0 keeps its times, so the wait before that key
            // is part of it. With no keys at all the length is 0.
            data->_totalTime = std::max(0.0f, last);
        }
        if (unsorted) _sortedClips.push_back(clipName);
        // Clips without any usable channel are added too, so the list keeps one entry for each
        // animation of the file, in its order.
        out->animations.emplace_back(clipName, data);
    }
    return true;
}

// The order is needed: the nodes supply the bone names that the other two steps look up. The first
// failure stops the rest, with its reason in why().
bool Reader::read(ModelData* out) { return readNodes(out) && readMeshes(out) && readAnimations(out); }

// Names as the file writes them, for a log line: at most eight, each cut short, control
// characters shown as '?', in quotes when asked.
std::string nameList(const std::vector<std::string>& names, bool quoted) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < 8; ++i) {
        std::string name = names[i].substr(0, 64);
        // The cast keeps bytes of 0x80 and above, which make up UTF-8 letters, from counting as
        // negative and being replaced.
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        out += (i ? ", " : "") + (quoted ? "\"" + name + "\"" : name);
    }
    // Eleven names give the first eight and " and 3 more".
    if (names.size() > 8) out += " and " + std::to_string(names.size() - 8) + " more";
    return out;
}

// The attributes of mesh parts that the reader draws; any other is named as not drawn.
bool attributeRead(const std::string& name) {
    // Has to agree with the attributes readPrimitive looks up: one added there and not here would
    // still be reported as not drawn.
    return name == "POSITION" || name == "NORMAL" || name == "TEXCOORD_0" || name == "COLOR_0" || name == "JOINTS_0" ||
           name == "WEIGHTS_0";
}

// What the file holds that is not drawn, for one log line ("" when nothing).
std::string notDrawn(const tinygltf::Model& m) {
    std::size_t morphed = 0, weightChannels = 0;
    std::set<std::string> attributes;
    for (const tinygltf::Mesh& mesh : m.meshes)
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            // Counts mesh parts that have morph targets and not the targets themselves.
            morphed += primitive.targets.empty() ? 0 : 1;
            // The set keeps each name once, however many parts use it, and in alphabetical order.
            for (const auto& attribute : primitive.attributes)
                if (!attributeRead(attribute.first)) attributes.insert(attribute.first);
        }
    for (const tinygltf::Animation& animation : m.animations)
        for (const tinygltf::AnimationChannel& channel : animation.channels) weightChannels += channel.target_path == "weights";
    std::vector<std::string> parts;
    // Adds an entry only for a number above 0, so the line names just what the file really holds.
    const auto count = [&parts](std::size_t n, const char* what) {
        if (n) parts.push_back(std::string(what) + " (" + std::to_string(n) + ")");
    };
    count(morphed, "morph targets of mesh parts");
    count(weightChannels, "animation channels of morph weights");
    count(m.cameras.size(), "cameras");
    count(m.lights.size(), "lights");
    if (!attributes.empty()) parts.push_back("attributes " + nameList({attributes.begin(), attributes.end()}, false));
    if (!m.extensionsUsed.empty()) parts.push_back("extensions " + nameList(m.extensionsUsed, false));
    std::string line;
    // Entries are joined with "; ", as in "cameras (1); lights (2)".
    for (const std::string& part : parts) line += (line.empty() ? "" : "; ") + part;
    return line;
}

// The clips the reader changed, for one log line ("" when none).
std::string clipsChanged(const std::vector<std::string>& shifted, const std::vector<std::string>& sorted) {
    // Either list can be empty, and a clip that was both moved and sorted is named in both parts
    // of the line.
    std::string line;
    if (!shifted.empty()) line = "clips with keys before 0 seconds, moved to start at 0: " + nameList(shifted, true);
    if (!sorted.empty())
        line += (line.empty() ? "" : "; ") + std::string("clips with key times out of order, put in order: ") + nameList(sorted, true);
    return line;
}

} // namespace

// Takes the bytes of a model through the checks on its JSON, the tinygltf parse and the Reader.
// Each step runs only if the one before succeeded; a failure logs one line and returns null.
// fullPath is the base for files the model refers to, and `asked` is the name used in the log.
std::shared_ptr<const ModelData> readGltfBytes(const std::string& bytes, const std::string& fullPath,
                                               const std::string& asked) {
    // Decided by the content and not by the file's extension, so a .glb under another name is
    // still read as binary.
    const bool binary = bytes.size() >= 4 && bytes.compare(0, 4, "glTF") == 0;
    std::string json, why;
    // The comma expression copies the whole text and yields true: a text model has no container to
    // check, so it goes straight on to checkJson.
    const bool fits = binary ? glbJson(bytes, &json, &why) : (json = bytes, true);
    if (!fits || !checkJson(json, &why)) {
        log("Bundle3D: cannot read the model \"%s\": %s", asked.c_str(), why.c_str());
        return nullptr;
    }
    json.clear();
    // The loader keeps a pointer to this struct for its hooks, so it has to live until the load
    // below is done.
    FileRules rules{fullPath};
    tinygltf::TinyGLTF loader;
    // Replaces the file access of tinygltf as a whole, so the files it opens for the model pass
    // insideFolders first.
    loader.SetFsCallbacks({hookFileExists, hookExpand, hookReadFile, hookWriteFile, &rules});
    loader.SetImageLoader(keepImageBytes, nullptr);
    tinygltf::Model model;
    std::string error, warning;
    const std::string folder = folderOf(fullPath);
    const bool loaded =
        binary ? loader.LoadBinaryFromMemory(&model, &error, &warning, reinterpret_cast<const unsigned char*>(bytes.data()),
                                             static_cast<unsigned int>(bytes.size()), folder)
               : loader.LoadASCIIFromString(&model, &error, &warning, bytes.data(), static_cast<unsigned int>(bytes.size()),
                                            folder);
    if (!loaded) {
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
        // Trailing line ends are gone by now, so a newline found here separates messages; the
        // first is kept and the log entry stays on one line.
        const std::size_t line = error.find('\n');
        if (line != std::string::npos) error = error.substr(0, line);
        if (error.size() > 160) error = error.substr(0, 160) + "...";  // the library may quote a whole data URI
        log("Bundle3D: cannot read the model \"%s\": %s", asked.c_str(), error.empty() ? "not a glTF 2.0 file" : error.c_str());
        return nullptr;
    }
    // No extension is read: a file that cannot be drawn without one is refused.
    if (!model.extensionsRequired.empty()) {
        log("Bundle3D: cannot read the model \"%s\": it requires the extension%s %s, which %s not read", asked.c_str(),
            model.extensionsRequired.size() == 1 ? "" : "s",
            nameList(model.extensionsRequired, false).c_str(), model.extensionsRequired.size() == 1 ? "is" : "are");
        return nullptr;
    }
    auto data = std::make_unique<ModelData>();
    // Refers to `model`, which was declared earlier in this function and so outlives it.
    Reader reader(model, fullPath);
    if (!reader.read(data.get())) {
        log("Bundle3D: cannot read the model \"%s\": %s", asked.c_str(), reader.why().c_str());
        return nullptr;
    }
    // Worked out after the read has succeeded, so a refused model logs its reason and no remarks
    // about what was left out.
    const std::string ignored = notDrawn(model);
    if (!ignored.empty()) log("Bundle3D: the model \"%s\" is drawn without its %s", asked.c_str(), ignored.c_str());
    const std::string changed = clipsChanged(reader.shiftedClips(), reader.sortedClips());
    if (!changed.empty()) log("Bundle3D: the model \"%s\" has %s", asked.c_str(), changed.c_str());
    // Hands the finished data over together with the charge gathered while reading. The caller
    // gets it as const, so several users can share one model without changing it.
    return reader.charge().hold(std::move(data));
}

// Reads the file under the size limit and passes its bytes on; the format is worked out there. A
// file that cannot be read is logged and gives null, as a malformed one does.
std::shared_ptr<const ModelData> readGltf(const std::string& fullPath, const std::string& asked) {
    std::string bytes;
    std::string unread;
    if (!readWholeFile(fullPath, kMaxFileBytes, &bytes, &unread)) {
        log("Bundle3D: cannot read the model \"%s\": %s", asked.c_str(), unread.c_str());
        return nullptr;
    }
    return readGltfBytes(bytes, fullPath, asked);
}

} // namespace model_files
} // namespace cc
