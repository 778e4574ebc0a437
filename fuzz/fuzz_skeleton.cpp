// Skeleton animation data; with the first byte even the rest is skeleton JSON read against a
// small atlas (its regions "head" and "body") and, when it reads, posed: every animation at
// a few times with its constraints, deform and draw order, under every skin, and the
// vertex attachments and clipping polygons put in the world. With it odd, an atlas text.
#include "FuzzSupport.h"

#include "engine/spine/SkeletonNodes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
std::unique_ptr<spine::Atlas> g_atlas;

const char kAtlas[] =
    "\nparts.png\nsize: 64,64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
    "head\n  rotate: false\n  xy: 0, 0\n  size: 32, 32\n  orig: 32, 32\n  offset: 0, 0\n  index: -1\n"
    "body\n  rotate: true\n  xy: 32, 0\n  size: 16, 32\n  orig: 16, 32\n  offset: 0, 0\n  index: -1\n";
} // namespace

namespace {

void pose(const spine::SkeletonData& data) {
    spine::Skeleton skeleton(data);
    std::vector<float> world;
    std::vector<unsigned short> triangles;
    auto place = [&] {
        skeleton.updateWorldTransform();
        for (const spine::Slot& slot : skeleton.slots()) {
            const spine::Attachment* a = slot.attachment;
            if (!a || a->kind == spine::Attachment::Kind::Region || a->kind == spine::Attachment::Kind::Point) continue;
            spine::computeWorldVertices(skeleton, slot, *a, world);
            if (a->kind == spine::Attachment::Kind::Clipping) {
                // The cap a draw gives its cutting, so a hostile polygon costs what a frame may.
                unsigned long steps = 0;
                spine::triangulatePolygon(world.data(), world.size() / 2, triangles, steps, 2097152);
            }
        }
    };
    place();
    const size_t skins = std::min<size_t>(data.skins.size(), 4), animations = std::min<size_t>(data.animations.size(), 8);
    for (size_t s = 0; s <= skins; ++s) {
        if (s < skins) skeleton.setSkin(data.skins[s]->name);
        for (size_t i = 0; i < animations; ++i) {
            const spine::Animation& anim = *data.animations[i];
            for (float t : {0.0f, anim.duration * 0.5f, anim.duration}) {
                skeleton.setToSetupPose();
                spine::applyAnimation(anim, skeleton, t, 1);
                place();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    std::string error;
    g_atlas = spine::Atlas::read(kAtlas, &error);
    if (!g_atlas) {
        std::fprintf(stderr, "the fixed atlas does not read: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string error;
    if (data[0] & 1)
        spine::Atlas::read(text, &error);
    else if (auto skeleton = spine::SkeletonData::readJson(text, g_atlas.get(), 1.0f, &error))
        pose(*skeleton);
    return 0;
}
