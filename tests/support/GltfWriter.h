// Writes small glTF 2.0 models for the tests and the fuzz seeds: one binary buffer that
// accessors are appended to, and the JSON arrays (nodes, meshes, skins...) given as text.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

class GltfWriter {
public:
    enum { BYTE = 5120, UNSIGNED_BYTE = 5121, SHORT = 5122, UNSIGNED_SHORT = 5123, UNSIGNED_INT = 5125, FLOAT = 5126 };

    // Appends the values as one buffer view and one accessor of that type ("VEC3", "MAT4"...);
    // gives the accessor's index.
    int floats(const std::vector<float>& values, const std::string& type) {
        return accessor(values.data(), values.size() * 4, values.size() / componentsOf(type), type, FLOAT);
    }
    int shorts(const std::vector<uint16_t>& values, const std::string& type, bool normalized = false) {
        return accessor(values.data(), values.size() * 2, values.size() / componentsOf(type), type, UNSIGNED_SHORT, normalized);
    }
    int bytes(const std::vector<uint8_t>& values, const std::string& type, bool normalized = false) {
        return accessor(values.data(), values.size(), values.size() / componentsOf(type), type, UNSIGNED_BYTE, normalized);
    }
    // Appends floats as a buffer view of their own (no accessor); gives the view's index.
    int floatView(const std::vector<float>& values) {
        return view(std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4));
    }
    // Appends a sparse accessor of `count` float elements: those of the view `baseView`
    // (-1: zeros), with the elements at `indices` (written as `indexType`: UNSIGNED_BYTE,
    // UNSIGNED_SHORT or UNSIGNED_INT) replaced by `values`. The sparse count written is
    // `sparseCount`, or the number of indices when negative.
    int sparse(int baseView, std::size_t count, const std::string& type, const std::vector<uint32_t>& indices, int indexType,
               const std::vector<float>& values, int sparseCount = -1) {
        std::string packed;
        const int size = indexType == UNSIGNED_BYTE ? 1 : indexType == UNSIGNED_SHORT ? 2 : 4;
        for (uint32_t index : indices)
            for (int k = 0; k < size; ++k) packed += static_cast<char>(index >> (8 * k) & 0xFF);
        const int indexView = view(packed);
        const int valueView = floatView(values);
        const auto n = [](long long i) { return std::to_string(i); };
        return add("accessors", "{" + (baseView >= 0 ? "\"bufferView\":" + n(baseView) + "," : std::string()) +
                                    "\"componentType\":" + n(FLOAT) + ",\"count\":" + n(static_cast<long long>(count)) +
                                    ",\"type\":\"" + type + "\",\"sparse\":{\"count\":" +
                                    n(sparseCount >= 0 ? sparseCount : static_cast<long long>(indices.size())) +
                                    ",\"indices\":{\"bufferView\":" + n(indexView) + ",\"componentType\":" + n(indexType) +
                                    "},\"values\":{\"bufferView\":" + n(valueView) + "}}}");
    }
    // Appends raw bytes (an image file) as a buffer view; gives the view's index.
    int view(const std::string& data) {
        align();
        const std::size_t at = _bin.size();
        _bin += data;
        return add("bufferViews", "{\"buffer\":0,\"byteOffset\":" + std::to_string(at) +
                                      ",\"byteLength\":" + std::to_string(data.size()) + "}");
    }
    // Adds one JSON object to a top-level array; gives its index.
    int add(const std::string& array, const std::string& object) {
        std::vector<std::string>& items = _arrays[array];
        items.push_back(object);
        return static_cast<int>(items.size() - 1);
    }
    const std::string& binary() const { return _bin; }

    // The JSON, its buffer at `bufferUri` (a file name beside it, or a data URI).
    std::string json(const std::string& bufferUri) const {
        std::string out = "{\"asset\":{\"version\":\"2.0\"}";
        if (!_bin.empty()) {
            out += ",\"buffers\":[{\"byteLength\":" + std::to_string(_bin.size());
            if (!bufferUri.empty()) out += ",\"uri\":\"" + bufferUri + "\"";
            out += "}]";
        }
        for (const auto& entry : _arrays) {
            out += ",\"" + entry.first + "\":[";
            for (std::size_t i = 0; i < entry.second.size(); ++i) out += (i ? "," : "") + entry.second[i];
            out += "]";
        }
        return out + "}";
    }
    // The JSON with its buffer inside, as base64.
    std::string embedded() const { return json("data:application/octet-stream;base64," + base64(_bin)); }
    // The binary form: header, JSON chunk, buffer chunk.
    std::string glb() const {
        std::string text = json("");
        while (text.size() % 4) text += ' ';
        std::string bin = _bin;
        while (bin.size() % 4) bin += '\0';
        std::string out = "glTF";
        put32(&out, 2);
        put32(&out, static_cast<uint32_t>(12 + 8 + text.size() + (bin.empty() ? 0 : 8 + bin.size())));
        put32(&out, static_cast<uint32_t>(text.size()));
        put32(&out, 0x4E4F534Au);
        out += text;
        if (!bin.empty()) {
            put32(&out, static_cast<uint32_t>(bin.size()));
            put32(&out, 0x004E4942u);
            out += bin;
        }
        return out;
    }

    static std::string base64(const std::string& in) {
        static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < in.size(); i += 3) {
            const uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16 |
                               (i + 1 < in.size() ? static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8 : 0) |
                               (i + 2 < in.size() ? static_cast<uint32_t>(static_cast<unsigned char>(in[i + 2])) : 0);
            out += digits[n >> 18 & 63];
            out += digits[n >> 12 & 63];
            out += i + 1 < in.size() ? digits[n >> 6 & 63] : '=';
            out += i + 2 < in.size() ? digits[n & 63] : '=';
        }
        return out;
    }

private:
    std::string _bin;
    std::map<std::string, std::vector<std::string>> _arrays;

    static std::size_t componentsOf(const std::string& type) {
        if (type == "SCALAR") return 1;
        if (type == "VEC2") return 2;
        if (type == "VEC3") return 3;
        if (type == "VEC4") return 4;
        return 16;  // MAT4
    }
    static void put32(std::string* out, uint32_t v) {
        for (int k = 0; k < 4; ++k) *out += static_cast<char>(v >> (8 * k) & 0xFF);
    }
    void align() {
        while (_bin.size() % 4) _bin += '\0';
    }
    int accessor(const void* data, std::size_t size, std::size_t count, const std::string& type, int componentType,
                 bool normalized = false) {
        align();
        const std::size_t at = _bin.size();
        _bin.append(static_cast<const char*>(data), size);
        const int v = add("bufferViews", "{\"buffer\":0,\"byteOffset\":" + std::to_string(at) +
                                             ",\"byteLength\":" + std::to_string(size) + "}");
        return add("accessors", "{\"bufferView\":" + std::to_string(v) + ",\"componentType\":" +
                                    std::to_string(componentType) + ",\"count\":" + std::to_string(count) +
                                    (normalized ? ",\"normalized\":true" : "") + ",\"type\":\"" + type + "\"}");
    }
};

// A 40 x 20 quad (x 20..60, y -10..10, facing +z) skinned to the joint "arm", which stands
// 20 along x under "hip"; the clip "turn" turns "arm" 90 degrees about z over one second.
inline GltfWriter skinnedQuad() {
    GltfWriter w;
    const int positions = w.floats({20, -10, 0, 60, -10, 0, 20, 10, 0, 60, 10, 0}, "VEC3");
    const int normals = w.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    const int joints = w.bytes({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int weights = w.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int indices = w.shorts({0, 1, 2, 2, 1, 3}, "SCALAR");
    // Inverse bind poses: hip at the origin, arm at x = 20.
    const int inverseBinds = w.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,  //
                                       1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -20, 0, 0, 1},
                                      "MAT4");
    const float s = std::sqrt(0.5f);
    const int times = w.floats({0, 1}, "SCALAR");
    const int turns = w.floats({0, 0, 0, 1, 0, 0, s, s}, "VEC4");
    const auto n = [](int i) { return std::to_string(i); };
    w.add("meshes", "{\"name\":\"quad\",\"primitives\":[{\"attributes\":{\"POSITION\":" + n(positions) + ",\"NORMAL\":" +
                        n(normals) + ",\"JOINTS_0\":" + n(joints) + ",\"WEIGHTS_0\":" + n(weights) +
                        "},\"indices\":" + n(indices) + "}]}");
    w.add("nodes", R"({"name":"hip","children":[1]})");
    w.add("nodes", R"({"name":"arm","translation":[20,0,0]})");
    w.add("nodes", R"({"name":"body","mesh":0,"skin":0})");
    w.add("skins", "{\"joints\":[0,1],\"inverseBindMatrices\":" + n(inverseBinds) + "}");
    w.add("animations", "{\"name\":\"turn\",\"samplers\":[{\"input\":" + n(times) + ",\"output\":" + n(turns) +
                            "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"rotation\"}}]}");
    w.add("scenes", R"({"nodes":[0,2]})");
    return w;
}

} // namespace testsupport
