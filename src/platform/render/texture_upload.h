// Uploading a texture with its whole mip chain into the GL texture object bound to
// GL_TEXTURE_2D: compressed as ETC2 (opaque textures as RGB8, those with any alpha as RGBA8 with
// EAC alpha; sRGB textures in the sRGB variants), the chain built and encoded on the CPU, or, where
// the context cannot take ETC2, as RGBA8 mipmapped by the driver. Pictures drawn at their own size
// (the UI's sprites and font atlas) do not come through here: they stay exact, uncompressed.
//
// Encoding costs far more than reading the result back, and generated textures come out the same
// every run, so with a cache folder the encoded chain is kept in a file named after the texture
// and a fingerprint of its pixels, and read from there the next time. A file that does not read
// back whole is encoded anew and replaced; a folder that cannot be written only costs the time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/render/etc2.h"
#include "platform/render/mesh.h"

namespace rv {

// Whether the current context lists every ETC2 format the upload uses (all are core in GL ES 3.0).
bool contextOffersEtc2();

// Where the game keeps encoded textures: $XDG_CACHE_HOME/rollvane/textures, else
// ~/.cache/rollvane/textures (a phone port points this at the app's cache folder).
std::string defaultTextureCacheDir();

struct EncodedChain {
    etc2::Format format = etc2::Format::Rgb8;
    std::vector<etc2::Level> levels;
    bool fromCache = false;
    std::string problem;  // why the cache could not be used, if it could not ("" when fine)
};

// The texture's ETC2 mip chain, read from `cacheDir` when a whole file for these pixels is there,
// else encoded (and, with a `cacheDir`, written there, replacing this texture's older files).
EncodedChain encodedChain(const Texture& t, const std::string& cacheDir);

struct TextureUpload {
    bool ok = false;          // false: the driver refused it (nothing usable is uploaded)
    bool compressed = false;  // ETC2
    std::size_t bytes = 0;    // what the texture's levels take on the GPU
    std::string cacheProblem;
};

// Uploads `t` (checked: width * height * 4 bytes) as ETC2 when `compress`, else as RGBA8. An sRGB
// texture takes an sRGB format, decoded to linear light as it is sampled, unless `srgbFormats` is
// false: then its bytes go up as they are and the shader decodes them.
TextureUpload uploadTexture(const Texture& t, bool compress, const std::string& cacheDir = {},
                            bool srgbFormats = true);

}  // namespace rv
