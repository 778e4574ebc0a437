// The WebSocket client's frame reader on arbitrary server bytes. The first byte picks the
// message limit and how the rest is cut into reads; the reader must hand over the same
// frames (and fail with the same code at the same place) however the bytes are cut, and
// never hand over a message beyond its limit.
#include "modules/websocket/FrameCodec.h"
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace cc::network::wsframe;

namespace {

struct Outcome {
    std::vector<Received> frames;
    int failed = 0;
};

Outcome readAll(const uint8_t* data, size_t size, size_t limit, size_t piece) {
    Reader reader(limit);
    Outcome out;
    size_t at = 0;
    while (at < size && !reader.failed()) {
        const size_t n = piece ? std::min(piece, size - at) : size - at;
        const size_t took = reader.read(data + at, n, out.frames, piece ? 1 : SIZE_MAX);
        if (took == 0 && !reader.failed() && n > 0) abort(); // the reader stalled
        at += took;
    }
    out.failed = reader.failed();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t limit = size_t(1) << (data[0] & 0x0F); // 1 byte .. 32 KiB
    const size_t piece = (data[0] >> 4) + 1;
    const Outcome whole = readAll(data + 1, size - 1, limit, 0);
    const Outcome cut = readAll(data + 1, size - 1, limit, piece);
    if (whole.failed != cut.failed || whole.frames.size() != cut.frames.size()) abort();
    for (size_t i = 0; i < whole.frames.size(); ++i) {
        const Received& a = whole.frames[i];
        const Received& b = cut.frames[i];
        if (a.opcode != b.opcode || a.payload != b.payload) abort();
        if ((a.opcode == Text || a.opcode == Binary) && a.payload.size() > limit) abort();
        if (a.opcode == Text && !isUtf8(a.payload)) abort();
        if (a.opcode >= Close && a.payload.size() > 125) abort();
    }
    return 0;
}
