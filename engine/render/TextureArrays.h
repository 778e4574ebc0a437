// Array textures that hold textures of one size, format and sampling as their layers, so that
// a draw over several such textures samples one texture with a layer per vertex (one fetch a
// pixel) instead of picking among several units.
//
// A texture joins an array the first time a draw asks for it with others of its kind: its
// pixels (every mipmap level it has) are copied into a free layer on the context, the 2D
// texture staying as it is (a game may bind its name). Its layer is let go when its pixels or
// sampling change, when its GL texture is released and when it is freed; the next draw that
// asks copies it again. Textures that are drawn into (render targets) never join. What a draw
// learns of a texture (its layer, its kind, or that it cannot join) is kept until the texture
// changes, so a steady frame makes no GL query and no copy. The arrays
// belong to the context they were made on: a new context starts with none, and they are made
// again from the textures as draws ask.
#pragma once
#include <cstddef>

namespace cc {

class Texture2D;

namespace TextureArrays {

// The most layers one array holds (a layer is a byte per vertex).
constexpr unsigned int kMaxLayers = 256;

// Whether the current context samples array textures (GL 3.0, or GL_EXT_texture_array), and
// whether they are allowed at all (tests switch them off to draw through the other path).
bool supported();
void setAllowed(bool allowed);
bool allowed();

// For `count` textures, uploaded to the current context: the name of the array holding every
// one of them as a layer, each one's layer in `layers`. 0 when they cannot share one (sizes,
// formats or sampling differ, one is a render target or has an alpha texture, no support):
// the caller draws them its other way.
unsigned int layersFor(Texture2D* const* textures, unsigned int count, unsigned char* layers);

// The texture's layer, if it has one, is let go (its pixels or sampling changed, or it goes).
void forget(const Texture2D* texture);

// GL memory the arrays hold, in bytes (every layer, free or not, and the mipmap levels), and
// how many arrays and member textures there are.
size_t bytesHeld();
size_t arrayCount();
size_t memberCount();

} // namespace TextureArrays
} // namespace cc
