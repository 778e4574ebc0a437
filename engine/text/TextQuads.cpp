// The textured quads the text nodes draw: their blend.
#include "engine/text/internal/TextQuads.h"
#include "engine/render/Texture2D.h"

namespace cc::textquads {

// The blend a quad is drawn with: the node's, except that the default one (made for
// premultiplied pixels) becomes the straight-alpha one for textures that are not.
BlendFunc blendFor(const BlendFunc& blend, const Texture2D* texture) {
    if (blend == BlendFunc() && texture && !texture->hasPremultipliedAlpha()) return BlendFunc{0x0302, 0x0303};
    return blend;
}

} // namespace cc::textquads
