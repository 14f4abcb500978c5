// Uploading a texture with its whole mip chain into the GL texture object bound to
// GL_TEXTURE_2D: compressed as ETC2 (opaque textures as RGB8, those with any alpha as RGBA8 with
// EAC alpha; sRGB textures in the sRGB variants), the chain built and encoded on the CPU, or, where
// the context cannot take ETC2, as RGBA8 mipmapped by the driver. Pictures drawn at their own size
// (the UI's sprites and font atlas) do not come through here: they stay exact, uncompressed.
#pragma once

#include <cstddef>

#include "platform/render/mesh.h"

namespace rv {

// Whether the current context lists every ETC2 format the upload uses (all are core in GL ES 3.0).
bool contextOffersEtc2();

struct TextureUpload {
    bool ok = false;          // false: the driver refused it (nothing usable is uploaded)
    bool compressed = false;  // ETC2
    std::size_t bytes = 0;    // what the texture's levels take on the GPU
    double encodeMs = 0;      // building and encoding the chain
};

// Uploads `t` (checked: width * height * 4 bytes) as ETC2 when `compress`, else as RGBA8.
TextureUpload uploadTexture(const Texture& t, bool compress);

}  // namespace rv
