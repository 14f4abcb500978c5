// A plain ETC2 / EAC decoder for tests: what a GL ES 3.0 device shows for the encoder's blocks.
// It reads each block as the format defines it, with nothing shared with the encoder.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/render/etc2.h"

namespace rv::test {

namespace etc2_decode {

inline int clamp255(int v) {
    return std::clamp(v, 0, 255);
}
inline int ext4(int v) {
    return v << 4 | v;
}
inline int ext5(int v) {
    return v << 3 | v >> 2;
}
inline int ext6(int v) {
    return v << 2 | v >> 4;
}
inline int ext7(int v) {
    return v << 1 | v >> 6;
}
inline int signed3(int v) {
    return v >= 4 ? v - 8 : v;
}

enum class Mode { Individual, Differential, T, H, Planar };

// Which colour mode an 8-byte colour block is in.
inline Mode mode(const std::uint8_t* b) {
    if (!(b[3] & 2)) return Mode::Individual;
    auto overflows = [](int byte) {
        return (byte >> 3) + signed3(byte & 7) < 0 || (byte >> 3) + signed3(byte & 7) > 31;
    };
    if (overflows(b[0])) return Mode::T;
    if (overflows(b[1])) return Mode::H;
    if (overflows(b[2])) return Mode::Planar;
    return Mode::Differential;
}

// Writes the block's 16 RGB pixels into `out` (RGBA rows of `stride` pixels), alpha untouched.
inline void colourBlock(const std::uint8_t* b, std::uint8_t* out, int stride) {
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i)
        w = w << 8 | b[i];
    auto bits = [&](int hi, int n) { return static_cast<int>((w >> (hi - n + 1)) & ((1u << n) - 1)); };
    auto put = [&](int x, int y, int r, int g, int bl) {
        std::uint8_t* p = out + (y * stride + x) * 4;
        p[0] = static_cast<std::uint8_t>(clamp255(r)), p[1] = static_cast<std::uint8_t>(clamp255(g)),
        p[2] = static_cast<std::uint8_t>(clamp255(bl));
    };
    auto selector = [&](int x, int y) {
        const int i = x * 4 + y;
        return (bits(16 + i, 1) << 1) | bits(i, 1);
    };
    static const int modifiers[8][4] = {{2, 8, -2, -8},       {5, 17, -5, -17},    {9, 29, -9, -29},
                                        {13, 42, -13, -42},   {18, 60, -18, -60},  {24, 80, -24, -80},
                                        {33, 106, -33, -106}, {47, 183, -47, -183}};
    static const int distances[8] = {3, 6, 11, 16, 23, 32, 41, 64};
    const bool diff = bits(33, 1);
    const int flip = bits(32, 1);
    int base[2][3];
    if (!diff) {
        for (int c = 0; c < 3; ++c) {
            base[0][c] = ext4(bits(63 - 8 * c, 4));
            base[1][c] = ext4(bits(59 - 8 * c, 4));
        }
    } else {
        int c0[3], d[3];
        for (int c = 0; c < 3; ++c) {
            c0[c] = bits(63 - 8 * c, 5);
            d[c] = signed3(bits(58 - 8 * c, 3));
        }
        if (c0[0] + d[0] < 0 || c0[0] + d[0] > 31) {  // T
            const int r1 = bits(60, 2) << 2 | bits(57, 2);
            const int one[3] = {ext4(r1), ext4(bits(55, 4)), ext4(bits(51, 4))};
            const int two[3] = {ext4(bits(47, 4)), ext4(bits(43, 4)), ext4(bits(39, 4))};
            const int dist = distances[bits(35, 2) << 1 | bits(32, 1)];
            for (int x = 0; x < 4; ++x)
                for (int y = 0; y < 4; ++y) {
                    const int s = selector(x, y);
                    const int k = s == 0 ? 0 : s == 1 ? dist : s == 2 ? 0 : -dist;
                    const int* c = s == 0 ? one : two;
                    put(x, y, c[0] + k, c[1] + k, c[2] + k);
                }
            return;
        }
        if (c0[1] + d[1] < 0 || c0[1] + d[1] > 31) {  // H
            const int r1 = bits(62, 4), g1 = bits(58, 3) << 1 | bits(52, 1),
                      b1 = bits(51, 1) << 3 | bits(49, 3);
            const int r2 = bits(46, 4), g2 = bits(42, 4), b2 = bits(38, 4);
            const int order = (r1 << 8 | g1 << 4 | b1) >= (r2 << 8 | g2 << 4 | b2) ? 1 : 0;
            const int dist = distances[bits(34, 1) << 2 | bits(32, 1) << 1 | order];
            const int one[3] = {ext4(r1), ext4(g1), ext4(b1)}, two[3] = {ext4(r2), ext4(g2), ext4(b2)};
            for (int x = 0; x < 4; ++x)
                for (int y = 0; y < 4; ++y) {
                    const int s = selector(x, y);
                    const int* c = s < 2 ? one : two;
                    const int k = s % 2 == 0 ? dist : -dist;
                    put(x, y, c[0] + k, c[1] + k, c[2] + k);
                }
            return;
        }
        if (c0[2] + d[2] < 0 || c0[2] + d[2] > 31) {  // planar
            const int o[3] = {ext6(bits(62, 6)), ext7(bits(56, 1) << 6 | bits(54, 6)),
                              ext6(bits(48, 1) << 5 | bits(44, 2) << 3 | bits(41, 3))};
            const int h[3] = {ext6(bits(38, 5) << 1 | bits(32, 1)), ext7(bits(31, 7)), ext6(bits(24, 6))};
            const int v[3] = {ext6(bits(18, 6)), ext7(bits(12, 7)), ext6(bits(5, 6))};
            for (int x = 0; x < 4; ++x)
                for (int y = 0; y < 4; ++y) {
                    int c[3];
                    for (int k = 0; k < 3; ++k)
                        c[k] = (x * (h[k] - o[k]) + y * (v[k] - o[k]) + 4 * o[k] + 2) >> 2;
                    put(x, y, c[0], c[1], c[2]);
                }
            return;
        }
        for (int c = 0; c < 3; ++c) {
            base[0][c] = ext5(c0[c]);
            base[1][c] = ext5(c0[c] + d[c]);
        }
    }
    const int table[2] = {bits(39, 3), bits(36, 3)};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            const int half = flip ? (y >= 2) : (x >= 2);
            const int k = modifiers[table[half]][selector(x, y)];
            put(x, y, base[half][0] + k, base[half][1] + k, base[half][2] + k);
        }
}

inline void alphaBlock(const std::uint8_t* b, std::uint8_t* out, int stride) {
    static const int modifiers[16][8] = {
        {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
        {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11},  {-3, -7, -9, -11, 2, 6, 8, 10},
        {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10},  {-2, -6, -8, -10, 1, 5, 7, 9},
        {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},   {-2, -5, -7, -10, 1, 4, 6, 9},
        {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},   {-4, -6, -8, -9, 3, 5, 7, 8},
        {-3, -5, -7, -9, 2, 4, 6, 8}};
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i)
        w = w << 8 | b[i];
    const int base = static_cast<int>(w >> 56), mul = static_cast<int>(w >> 52 & 15),
              table = static_cast<int>(w >> 48 & 15);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            const int i = x * 4 + y;
            const int idx = static_cast<int>(w >> (45 - 3 * i) & 7);
            out[(y * stride + x) * 4 + 3] =
                static_cast<std::uint8_t>(clamp255(base + modifiers[table][idx] * mul));
        }
}

}  // namespace etc2_decode

// Decodes a whole image of `f` blocks into RGBA8 rows (alpha 255 for Rgb8).
inline std::vector<std::uint8_t> decodeEtc2(const std::vector<std::uint8_t>& blocks, int width, int height,
                                            etc2::Format f) {
    const int across = (width + 3) / 4, down = (height + 3) / 4, paddedW = across * 4;
    std::vector<std::uint8_t> padded(
        static_cast<std::size_t>(paddedW) * static_cast<std::size_t>(down * 4) * 4, 255);
    const std::size_t size = etc2::blockBytes(f);
    for (int by = 0; by < down; ++by)
        for (int bx = 0; bx < across; ++bx) {
            const std::uint8_t* b = blocks.data() + (static_cast<std::size_t>(by * across + bx)) * size;
            std::uint8_t* o = padded.data() + (static_cast<std::size_t>(by * 4 * paddedW + bx * 4)) * 4;
            if (f == etc2::Format::Rgba8) {
                etc2_decode::alphaBlock(b, o, paddedW);
                b += 8;
            }
            etc2_decode::colourBlock(b, o, paddedW);
        }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        std::copy_n(padded.data() + static_cast<std::size_t>(y * paddedW) * 4,
                    static_cast<std::size_t>(width) * 4,
                    out.data() + static_cast<std::size_t>(y * width) * 4);
    return out;
}

// Peak signal to noise ratio of the colour channels (and alpha with `alpha`), in dB; 99 when equal.
inline double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                   bool alpha = false) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (i % 4 == 3 && !alpha) continue;
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
        ++n;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

}  // namespace rv::test
