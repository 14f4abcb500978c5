// ETC2 texture compression, the block format every OpenGL ES 3.0 device decodes: 4×4 pixels in 8
// bytes (RGB: half a byte a pixel, an eighth of RGBA8) or 16 bytes (RGB with EAC alpha, a quarter). Blocks
// run left to right, then down, in the image's own row order; an image whose sides are not multiples of 4 is
// padded by repeating its last column and row.
//
// The colour encoder tries every ETC2 mode (the two ETC1-compatible ones, individual and
// differential, in both split directions; T and H for two-colour blocks; planar for gradients) and
// keeps the one with the smallest squared error. Images of many blocks are encoded on up to four
// threads.
//
// Also here: the CPU-built mipmap chain (glGenerateMipmap cannot fill a compressed texture), a box
// filter that averages sRGB textures in linear light.
//
// Usage:
//   Format f = etc2::needsAlpha(rgba, w, h) ? etc2::Format::Rgba8 : etc2::Format::Rgb8;
//   std::vector<std::uint8_t> blocks = etc2::encode(rgba, w, h, f);   // etc2::encodedSize bytes
//   etc2::Image next = etc2::halve(rgba, w, h, /*srgb=*/true);           // the next mip level
//   for (const etc2::Level& l : etc2::encodeMipChain(rgba, w, h, true, f)) upload(l);
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rv::etc2 {

enum class Format {
    Rgb8,   // opaque: 8 bytes a block, decoded alpha is 1
    Rgba8,  // 16 bytes a block: EAC alpha, then the colour block
};

std::size_t blockBytes(Format f);
std::size_t encodedSize(int width, int height, Format f);

// True when some pixel is not fully opaque.
bool needsAlpha(const std::uint8_t* rgba, int width, int height);

// Encodes one block; `pixels` are 16 RGBA pixels, row by row (pixels[4 * (y * 4 + x)]).
void encodeColourBlock(const std::uint8_t* pixels, std::uint8_t out[8]);
void encodeAlphaBlock(const std::uint8_t* pixels, std::uint8_t out[8]);

// Encodes a whole RGBA8 image (rows tightly packed).
std::vector<std::uint8_t> encode(const std::uint8_t* rgba, int width, int height, Format f);

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// The next mip level: half the size on each side (at least 1), every pixel the average of the
// source pixels it covers, colours weighted by their alpha, and, when `srgb`, averaged in linear
// light and encoded again.
Image halve(const std::uint8_t* rgba, int width, int height, bool srgb);

// How many levels a full mip chain of this size has, down to 1×1.
int mipLevels(int width, int height);

// A whole mip chain, level 0 first, each level made from the one before and then encoded.
struct Level {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> blocks;
};
std::vector<Level> encodeMipChain(const std::uint8_t* rgba, int width, int height, bool srgb, Format f);

}  // namespace rv::etc2
