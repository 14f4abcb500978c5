// [SECTION] tables and helpers
// [SECTION] the ETC1-compatible modes
// [SECTION] T, H and planar
// [SECTION] EAC alpha
// [SECTION] whole images
// [SECTION] mipmaps
#include "platform/render/etc2.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>

namespace rv::etc2 {

// ---------------------------------------------------------------- [SECTION] tables and helpers

namespace {

// Intensity modifiers of the individual and differential modes: selector 0 adds [0], 1 adds [1],
// 2 subtracts [0], 3 subtracts [1].
constexpr int kModifiers[8][2] = {{2, 8},   {5, 17},  {9, 29},   {13, 42},
                                  {18, 60}, {24, 80}, {33, 106}, {47, 183}};
// The distance between paint colours of the T and H modes.
constexpr int kDistances[8] = {3, 6, 11, 16, 23, 32, 41, 64};
constexpr int kAlphaModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11},  {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10},  {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},   {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},   {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8}};

struct Rgb {
    int r, g, b;
};

// A block's pixels in the order its index bits run: down the first column, then the next.
struct Block {
    Rgb px[16];
    int alpha[16];
};

// The two halves of a block: side by side (2 wide, 4 tall) and, flipped, one over the other.
constexpr int kHalves[2][2][8] = {{{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12, 13, 14, 15}},
                                  {{0, 1, 4, 5, 8, 9, 12, 13}, {2, 3, 6, 7, 10, 11, 14, 15}}};

int clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

int distance2(Rgb a, Rgb b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

Rgb offset(Rgb c, int d) {
    return {clamp255(c.r + d), clamp255(c.g + d), clamp255(c.b + d)};
}

int expand(int q, int bits) {
    return (q << (8 - bits)) | (q >> (2 * bits - 8));
}

int quantise(float v, int bits) {
    const int top = (1 << bits) - 1;
    return std::clamp(static_cast<int>(std::lround(v * static_cast<float>(top) / 255.0f)), 0, top);
}

Rgb quantise(const float c[3], int bits) {
    return {quantise(c[0], bits), quantise(c[1], bits), quantise(c[2], bits)};
}

Rgb expand(Rgb q, int bits) {
    return {expand(q.r, bits), expand(q.g, bits), expand(q.b, bits)};
}

// The colour word (the block's first 32 bits) and the pixel indices (its last 32), with the
// squared error of what they decode to.
struct Encoding {
    std::uint32_t colour = 0;
    std::uint32_t indices = 0;
    long error = LONG_MAX;
};

// Two-bit selectors into index bits: pixel i's high bit at 16 + i, its low bit at i.
std::uint32_t packSelectors(const int sel[16]) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= static_cast<std::uint32_t>(((sel[i] >> 1) & 1) << (16 + i)) |
                static_cast<std::uint32_t>((sel[i] & 1) << i);
    return bits;
}

// For every pixel in `members`, the nearest of four paint colours; returns the summed error
// (stopping early once it passes `bound`), and writes the selectors when `sel` is given.
long nearest(const Block& b, const int* members, int count, const Rgb paints[4], long bound, int* sel) {
    long err = 0;
    for (int k = 0; k < count && err < bound; ++k) {
        const int i = members[k];
        int best = distance2(b.px[i], paints[0]), which = 0;
        for (int p = 1; p < 4; ++p) {
            const int d = distance2(b.px[i], paints[p]);
            if (d < best) best = d, which = p;
        }
        err += best;
        if (sel) sel[i] = which;
    }
    return err;
}

constexpr int kAll[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// ---------------------------------------------------------------- [SECTION] the ETC1-compatible modes

struct HalfFit {
    long error = LONG_MAX;
    int table = 0;
};

void tablePaints(Rgb base, int table, Rgb paints[4]) {
    const int a = kModifiers[table][0], b = kModifiers[table][1];
    paints[0] = offset(base, a), paints[1] = offset(base, b), paints[2] = offset(base, -a),
    paints[3] = offset(base, -b);
}

// The modifier table that best fits the half around `base`.
HalfFit fitHalf(const Block& b, const int* members, Rgb base) {
    HalfFit best;
    for (int t = 0; t < 8; ++t) {
        Rgb paints[4];
        tablePaints(base, t, paints);
        const long err = nearest(b, members, 8, paints, best.error, nullptr);
        if (err < best.error) best = {err, t};
    }
    return best;
}

void halfAverage(const Block& b, const int* members, float out[3]) {
    int r = 0, g = 0, bl = 0;
    for (int k = 0; k < 8; ++k) {
        const Rgb& p = b.px[members[k]];
        r += p.r, g += p.g, bl += p.b;
    }
    out[0] = static_cast<float>(r) / 8, out[1] = static_cast<float>(g) / 8,
    out[2] = static_cast<float>(bl) / 8;
}

bool same(Rgb a, Rgb b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// A half's base colour, `bits` a channel, and its table.
struct HalfChoice {
    Rgb q;
    HalfFit fit;
};

// The quantised average first; then the base that best fits the modifiers it picked (each
// pixel less its modifier, averaged), when that fits better.
HalfChoice chooseHalf(const Block& b, const int* members, int bits) {
    float avg[3];
    halfAverage(b, members, avg);
    HalfChoice c{quantise(avg, bits), {}};
    c.fit = fitHalf(b, members, expand(c.q, bits));
    Rgb paints[4];
    tablePaints(expand(c.q, bits), c.fit.table, paints);
    int sel[16] = {};
    nearest(b, members, 8, paints, LONG_MAX, sel);
    const int a = kModifiers[c.fit.table][0], m = kModifiers[c.fit.table][1];
    const int mods[4] = {a, m, -a, -m};
    float refined[3] = {};
    for (int k = 0; k < 8; ++k) {
        const int i = members[k], d = mods[sel[i]];
        refined[0] += static_cast<float>(b.px[i].r - d) / 8,
            refined[1] += static_cast<float>(b.px[i].g - d) / 8,
            refined[2] += static_cast<float>(b.px[i].b - d) / 8;
    }
    const Rgb q = quantise(refined, bits);
    if (!same(q, c.q)) {
        const HalfFit f = fitHalf(b, members, expand(q, bits));
        if (f.error < c.fit.error) c = {q, f};
    }
    return c;
}

// Packs both halves' tables and selectors with the colour bits of their mode.
Encoding pack(const Block& b, int flip, Rgb base0, HalfFit f0, Rgb base1, HalfFit f1,
              std::uint32_t colourBits) {
    Encoding e;
    int sel[16] = {};
    Rgb paints[4];
    tablePaints(base0, f0.table, paints);
    nearest(b, kHalves[flip][0], 8, paints, LONG_MAX, sel);
    tablePaints(base1, f1.table, paints);
    nearest(b, kHalves[flip][1], 8, paints, LONG_MAX, sel);
    e.error = f0.error + f1.error;
    e.colour = colourBits | static_cast<std::uint32_t>(f0.table << 5 | f1.table << 2 | flip);
    e.indices = packSelectors(sel);
    return e;
}

Encoding individual(const Block& b, int flip) {
    const HalfChoice h0 = chooseHalf(b, kHalves[flip][0], 4), h1 = chooseHalf(b, kHalves[flip][1], 4);
    const Rgb q0 = h0.q, q1 = h1.q;
    const auto bits = static_cast<std::uint32_t>(q0.r << 28 | q1.r << 24 | q0.g << 20 | q1.g << 16 |
                                                 q0.b << 12 | q1.b << 8);
    return pack(b, flip, expand(q0, 4), h0.fit, expand(q1, 4), h1.fit, bits);
}

Encoding differential(const Block& b, int flip) {
    const HalfChoice h0 = chooseHalf(b, kHalves[flip][0], 5);
    HalfChoice h1 = chooseHalf(b, kHalves[flip][1], 5);
    const Rgb q0 = h0.q;
    // The second colour is stored as a difference of -4..3 from the first.
    const Rgb q1 = {q0.r + std::clamp(h1.q.r - q0.r, -4, 3), q0.g + std::clamp(h1.q.g - q0.g, -4, 3),
                    q0.b + std::clamp(h1.q.b - q0.b, -4, 3)};
    if (!same(q1, h1.q)) h1 = {q1, fitHalf(b, kHalves[flip][1], expand(q1, 5))};
    const auto bits = static_cast<std::uint32_t>(q0.r << 27 | ((q1.r - q0.r) & 7) << 24 | q0.g << 19 |
                                                 ((q1.g - q0.g) & 7) << 16 | q0.b << 11 |
                                                 ((q1.b - q0.b) & 7) << 8 | 1 << 1);
    return pack(b, flip, expand(q0, 5), h0.fit, expand(q1, 5), h1.fit, bits);
}

// ---------------------------------------------------------------- [SECTION] T, H and planar

// T, H and planar blocks are told apart by a differential colour pair that overflows: a red (T),
// green (H) or blue (planar) base of 0..31 plus its difference of -4..3 falls outside 0..31.
// The overflowing field shares its bits with two free bits of the mode, `x` and `y` (0..3 each);
// this picks the unused bits around them that make it overflow: 0b111 above x and a positive
// difference when x + y >= 4 (28 + x + y > 31), else 0b000 and a negative one (x + y - 4 < 0).
bool overflowHigh(int x, int y) {
    return x + y >= 4;
}

// Whether a field of 4 stored bits plus a difference would underflow with its free top bit clear
// (then setting it adds 16 and keeps the field in range).
bool underflows(int field4, int diff3) {
    const int d = diff3 >= 4 ? diff3 - 8 : diff3;
    return field4 + d < 0;
}

// With `search`, each channel takes the best of its rounded corners and their neighbours one step
// away (channels are independent here); without, the rounded ones.
Encoding planar(const Block& b, bool search) {
    // Least squares: c(x, y) = o + x * h + y * v per channel, then the corner colours
    // O = c(0, 0), H = c(4, 0), V = c(0, 4).
    float sum[3] = {}, sx[3] = {}, sy[3] = {};
    for (int i = 0; i < 16; ++i) {
        const float x = static_cast<float>(i >> 2) - 1.5f, y = static_cast<float>(i & 3) - 1.5f;
        const float c[3] = {static_cast<float>(b.px[i].r), static_cast<float>(b.px[i].g),
                            static_cast<float>(b.px[i].b)};
        for (int k = 0; k < 3; ++k)
            sum[k] += c[k], sx[k] += x * c[k], sy[k] += y * c[k];
    }
    const int bits[3] = {6, 7, 6};
    int o[3], h[3], v[3];
    Encoding e;
    e.error = 0;
    for (int k = 0; k < 3; ++k) {
        const float gx = sx[k] / 20, gy = sy[k] / 20, mean = sum[k] / 16;
        const float fo = mean - 1.5f * gx - 1.5f * gy;
        const int top = (1 << bits[k]) - 1;
        const int q[3] = {quantise(fo, bits[k]), quantise(fo + 4 * gx, bits[k]),
                          quantise(fo + 4 * gy, bits[k])};
        long best = LONG_MAX;
        for (int dq = search ? 0 : 13; dq < (search ? 27 : 14); ++dq) {  // 13: no step
            const int qo = q[0] + dq % 3 - 1, qh = q[1] + dq / 3 % 3 - 1, qv = q[2] + dq / 9 - 1;
            if (qo < 0 || qh < 0 || qv < 0 || qo > top || qh > top || qv > top) continue;
            const int eo = expand(qo, bits[k]), eh = expand(qh, bits[k]), ev = expand(qv, bits[k]);
            long err = 0;
            for (int i = 0; i < 16 && err < best; ++i) {
                const int x = i >> 2, y = i & 3;
                const int c = clamp255((x * (eh - eo) + y * (ev - eo) + 4 * eo + 2) >> 2);
                const int p = k == 0 ? b.px[i].r : k == 1 ? b.px[i].g : b.px[i].b;
                err += (c - p) * (c - p);
            }
            if (err < best) best = err, o[k] = qo, h[k] = qh, v[k] = qv;
        }
        e.error += best;
    }
    const int ro = o[0], go = o[1], bo = o[2], rh = h[0];
    std::uint32_t w = static_cast<std::uint32_t>(ro << 25 | (go >> 6) << 24 | (go & 63) << 17 |
                                                 (bo >> 5) << 16 | ((bo >> 3) & 3) << 11 | (bo & 7) << 7 |
                                                 (rh >> 1) << 2 | 1 << 1 | (rh & 1));
    if (underflows(ro >> 2, (ro & 3) << 1 | go >> 6)) w |= 1u << 31;
    if (underflows((go & 63) >> 2, (go & 3) << 1 | bo >> 5)) w |= 1u << 23;
    if (overflowHigh((bo >> 3) & 3, (bo & 7) >> 1))
        w |= 7u << 13;
    else
        w |= 1u << 10;
    e.colour = w;
    e.indices = static_cast<std::uint32_t>(h[1] << 25 | h[2] << 19 | v[0] << 13 | v[1] << 6 | v[2]);
    return e;
}

// Splits the block's colours in two groups (a few rounds of 2-means from its two most distant
// colours); false when they are all one colour.
bool twoGroups(const Block& b, float meanA[3], float meanB[3]) {
    float mean[3] = {};
    for (const Rgb& p : b.px)
        mean[0] += static_cast<float>(p.r) / 16, mean[1] += static_cast<float>(p.g) / 16,
            mean[2] += static_cast<float>(p.b) / 16;
    auto d2 = [](const Rgb& p, const float c[3]) {
        const float dr = static_cast<float>(p.r) - c[0], dg = static_cast<float>(p.g) - c[1],
                    db = static_cast<float>(p.b) - c[2];
        return dr * dr + dg * dg + db * db;
    };
    int far = 0;
    for (int i = 1; i < 16; ++i)
        if (d2(b.px[i], mean) > d2(b.px[far], mean)) far = i;
    const float fa[3] = {static_cast<float>(b.px[far].r), static_cast<float>(b.px[far].g),
                         static_cast<float>(b.px[far].b)};
    int other = far;
    for (int i = 0; i < 16; ++i)
        if (d2(b.px[i], fa) > d2(b.px[other], fa)) other = i;
    if (distance2(b.px[far], b.px[other]) == 0) return false;
    for (int k = 0; k < 3; ++k)
        meanA[k] = fa[k];
    meanB[0] = static_cast<float>(b.px[other].r), meanB[1] = static_cast<float>(b.px[other].g),
    meanB[2] = static_cast<float>(b.px[other].b);
    for (int round = 0; round < 3; ++round) {
        float sa[3] = {}, sb[3] = {};
        int na = 0, nb = 0;
        for (const Rgb& p : b.px) {
            const bool toA = d2(p, meanA) <= d2(p, meanB);
            float* s = toA ? sa : sb;
            s[0] += static_cast<float>(p.r), s[1] += static_cast<float>(p.g), s[2] += static_cast<float>(p.b);
            (toA ? na : nb) += 1;
        }
        if (na == 0 || nb == 0) break;
        for (int k = 0; k < 3; ++k)
            meanA[k] = sa[k] / static_cast<float>(na), meanB[k] = sb[k] / static_cast<float>(nb);
    }
    return true;
}

// The distance (an index into kDistances) whose paints, `paintsAt(distance, paints)`, fit the
// block best, with its error and selectors.
template <class Paints>
int bestDistance(const Block& b, Paints paintsAt, long& error, int sel[16]) {
    int best = 0;
    error = LONG_MAX;
    Rgb paints[4];
    for (int di = 0; di < 8; ++di) {
        paintsAt(kDistances[di], paints);
        const long err = nearest(b, kAll, 16, paints, error, nullptr);
        if (err < error) error = err, best = di;
    }
    paintsAt(kDistances[best], paints);
    nearest(b, kAll, 16, paints, LONG_MAX, sel);
    return best;
}

// T: paints are the first colour, and the second colour and the second colour plus and minus a
// distance.
// A T or H encoding with what made it: the two colours as stored, the distance, the selectors.
struct TwoColours {
    Encoding e;
    Rgb q1{}, q2{};
    int distance = 0;
    int sel[16] = {};
};

TwoColours tMode(const Block& b, Rgb q1, Rgb q2) {
    const Rgb c1 = expand(q1, 4), c2 = expand(q2, 4);
    TwoColours t;
    Encoding& e = t.e;
    int* sel = t.sel;
    const int di = bestDistance(
        b,
        [&](int d, Rgb paints[4]) {
            paints[0] = c1, paints[1] = offset(c2, d), paints[2] = c2, paints[3] = offset(c2, -d);
        },
        e.error, sel);
    const int r1a = q1.r >> 2, r1b = q1.r & 3;
    std::uint32_t w =
        static_cast<std::uint32_t>(r1a << 27 | r1b << 24 | q1.g << 20 | q1.b << 16 | q2.r << 12 | q2.g << 8 |
                                   q2.b << 4 | (di >> 1) << 2 | 1 << 1 | (di & 1));
    if (overflowHigh(r1a, r1b))
        w |= 7u << 29;
    else
        w |= 1u << 26;
    e.colour = w;
    e.indices = packSelectors(sel);
    t.q1 = q1, t.q2 = q2, t.distance = kDistances[di];
    return t;
}

// H: paints are each colour plus and minus a distance. The distance's lowest bit is not stored:
// it is 1 when the first colour (as a 12-bit number) is not below the second, so the colours are
// swapped to match it.
TwoColours hMode(const Block& b, Rgb q1, Rgb q2) {
    const int v1 = q1.r << 8 | q1.g << 4 | q1.b, v2 = q2.r << 8 | q2.g << 4 | q2.b;
    TwoColours t;
    Encoding& e = t.e;
    if (v1 == v2) return t;
    const Rgb c1 = expand(q1, 4), c2 = expand(q2, 4);
    int* sel = t.sel;
    const int di = bestDistance(
        b,
        [&](int d, Rgb paints[4]) {
            paints[0] = offset(c1, d), paints[1] = offset(c1, -d), paints[2] = offset(c2, d),
            paints[3] = offset(c2, -d);
        },
        e.error, sel);
    if ((di & 1) != (v1 >= v2 ? 1 : 0)) {
        std::swap(q1, q2);
        for (int i = 0; i < 16; ++i)
            sel[i] ^= 2;
    }
    const int g1a = q1.g >> 1, g1b = q1.g & 1, b1a = q1.b >> 3, b1b = q1.b & 7;
    std::uint32_t w =
        static_cast<std::uint32_t>(q1.r << 27 | g1a << 24 | g1b << 20 | b1a << 19 | b1b << 15 | q2.r << 11 |
                                   q2.g << 7 | q2.b << 3 | (di >> 2) << 2 | 1 << 1 | ((di >> 1) & 1));
    if (underflows(q1.r, g1a)) w |= 1u << 31;
    if (overflowHigh(g1b << 1 | b1a, b1b >> 1))
        w |= 7u << 21;
    else
        w |= 1u << 18;
    e.colour = w;
    e.indices = packSelectors(sel);
    t.q1 = q1, t.q2 = q2, t.distance = kDistances[di];
    return t;
}

// The colours that best fit a T or H encoding's selectors: each pixel less the offset its
// selector adds, averaged over the pixels of each colour.
void refit(const Block& b, const TwoColours& t, bool h, Rgb& q1, Rgb& q2) {
    const int d = t.distance;
    const int offsets[2][4] = {{0, d, 0, -d}, {d, -d, d, -d}};
    const int colour[2][4] = {{0, 1, 1, 1}, {0, 0, 1, 1}};
    float sum[2][3] = {};
    int count[2] = {};
    for (int i = 0; i < 16; ++i) {
        const int s = t.sel[i], k = colour[h][s], o = offsets[h][s];
        sum[k][0] += static_cast<float>(b.px[i].r - o), sum[k][1] += static_cast<float>(b.px[i].g - o),
            sum[k][2] += static_cast<float>(b.px[i].b - o);
        ++count[k];
    }
    Rgb* out[2] = {&q1, &q2};
    const Rgb was[2] = {t.q1, t.q2};
    for (int k = 0; k < 2; ++k) {
        if (count[k] == 0) {
            *out[k] = was[k];
            continue;
        }
        const float mean[3] = {sum[k][0] / static_cast<float>(count[k]),
                               sum[k][1] / static_cast<float>(count[k]),
                               sum[k][2] / static_cast<float>(count[k])};
        *out[k] = quantise(mean, 4);
    }
}

// Blocks the planar and ETC1-compatible modes already fit this closely skip the two-colour search.
constexpr long kGoodEnough = 16 * 3 * 2 * 2;  // 2 levels a channel

Block gather(const std::uint8_t* rgba, int stride, int x0, int y0, int width, int height) {
    Block b;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            const int sx = std::min(x0 + x, width - 1), sy = std::min(y0 + y, height - 1);
            const std::uint8_t* p = rgba + (static_cast<std::size_t>(sy) * static_cast<std::size_t>(stride) +
                                            static_cast<std::size_t>(sx)) *
                                               4;
            b.px[x * 4 + y] = {p[0], p[1], p[2]};
            b.alpha[x * 4 + y] = p[3];
        }
    return b;
}

void store(std::uint32_t hi, std::uint32_t lo, std::uint8_t out[8]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(hi >> (24 - 8 * i));
        out[4 + i] = static_cast<std::uint8_t>(lo >> (24 - 8 * i));
    }
}

void encodeColour(const Block& b, std::uint8_t out[8]) {
    const Encoding rough = planar(b, false);
    Encoding best = rough;
    for (int flip = 0; flip < 2 && best.error > 0; ++flip)
        for (const Encoding& e : {differential(b, flip), individual(b, flip)})
            if (e.error < best.error) best = e;
    if (rough.error > 0 && rough.error < 2 * best.error) {
        const Encoding p = planar(b, true);
        if (p.error < best.error) best = p;
    }
    float a[3], c[3];
    if (best.error > kGoodEnough && twoGroups(b, a, c)) {
        const Rgb qa = quantise(a, 4), qc = quantise(c, 4);
        const struct {
            bool h;
            Rgb q1, q2;
        } starts[] = {{true, qa, qc}, {false, qa, qc}, {false, qc, qa}};
        for (auto [h, q1, q2] : starts)
            for (int round = 0; round < 2; ++round) {
                const TwoColours t = h ? hMode(b, q1, q2) : tMode(b, q1, q2);
                if (t.e.error < best.error) best = t.e;
                if (t.e.error == LONG_MAX) break;
                Rgb n1, n2;
                refit(b, t, h, n1, n2);
                if (same(n1, t.q1) && same(n2, t.q2)) break;
                q1 = n1, q2 = n2;
            }
    }
    store(best.colour, best.indices, out);
}

// ---------------------------------------------------------------- [SECTION] EAC alpha

void encodeAlpha(const Block& b, std::uint8_t out[8]) {
    int lo = 255, hi = 0;
    for (int a : b.alpha)
        lo = std::min(lo, a), hi = std::max(hi, a);
    // One value: table 13 has a modifier of 0 (index 4).
    int bestBase = lo, bestMultiplier = 1, bestTable = 13;
    long bestError = LONG_MAX;
    if (lo == hi) bestError = 0;
    for (int t = 0; t < 16 && bestError > 0; ++t) {
        const int tmin = kAlphaModifiers[t][3], tmax = kAlphaModifiers[t][7];
        const int guess = (hi - lo) / (tmax - tmin);
        for (int m = std::max(1, guess - 1); m <= std::min(15, guess + 2); ++m) {
            const int centre = static_cast<int>(
                std::lround((lo + hi) * 0.5f - static_cast<float>(m * (tmin + tmax)) * 0.5f));
            for (int base = centre - 1; base <= centre + 1; ++base) {
                if (base < 0 || base > 255) continue;
                long err = 0;
                for (int i = 0; i < 16 && err < bestError; ++i) {
                    int best = INT_MAX;
                    for (int k = 0; k < 8; ++k) {
                        const int d = clamp255(base + kAlphaModifiers[t][k] * m) - b.alpha[i];
                        best = std::min(best, d * d);
                    }
                    err += best;
                }
                if (err < bestError) bestError = err, bestBase = base, bestMultiplier = m, bestTable = t;
            }
        }
    }
    std::uint64_t bits = static_cast<std::uint64_t>(bestBase) << 56 |
                         static_cast<std::uint64_t>(bestMultiplier) << 52 |
                         static_cast<std::uint64_t>(bestTable) << 48;
    for (int i = 0; i < 16; ++i) {
        int which = 0, best = INT_MAX;
        for (int k = 0; k < 8; ++k) {
            const int d = clamp255(bestBase + kAlphaModifiers[bestTable][k] * bestMultiplier) - b.alpha[i];
            if (d * d < best) best = d * d, which = k;
        }
        bits |= static_cast<std::uint64_t>(which) << (45 - 3 * i);
    }
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
}

}  // namespace

std::size_t blockBytes(Format f) {
    return f == Format::Rgb8 ? 8 : 16;
}

std::size_t encodedSize(int width, int height, Format f) {
    return static_cast<std::size_t>((width + 3) / 4) * static_cast<std::size_t>((height + 3) / 4) *
           blockBytes(f);
}

bool needsAlpha(const std::uint8_t* rgba, int width, int height) {
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < n; ++i)
        if (rgba[i * 4 + 3] != 255) return true;
    return false;
}

void encodeColourBlock(const std::uint8_t* pixels, std::uint8_t out[8]) {
    encodeColour(gather(pixels, 4, 0, 0, 4, 4), out);
}

void encodeAlphaBlock(const std::uint8_t* pixels, std::uint8_t out[8]) {
    encodeAlpha(gather(pixels, 4, 0, 0, 4, 4), out);
}

// ---------------------------------------------------------------- [SECTION] whole images

std::vector<std::uint8_t> encode(const std::uint8_t* rgba, int width, int height, Format f) {
    std::vector<std::uint8_t> out(encodedSize(width, height, f));
    if (out.empty()) return out;
    const int across = (width + 3) / 4, down = (height + 3) / 4;
    const std::size_t size = blockBytes(f);
    auto rows = [&](int from, int to) {
        for (int by = from; by < to; ++by)
            for (int bx = 0; bx < across; ++bx) {
                const Block b = gather(rgba, width, bx * 4, by * 4, width, height);
                std::uint8_t* o =
                    out.data() + (static_cast<std::size_t>(by) * static_cast<std::size_t>(across) +
                                  static_cast<std::size_t>(bx)) *
                                     size;
                if (f == Format::Rgba8) {
                    encodeAlpha(b, o);
                    o += 8;
                }
                encodeColour(b, o);
            }
    };
    // Small images are not worth a thread.
    const int threads =
        across * down < 1024 ? 1 : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(rows, down * t / threads, down * (t + 1) / threads);
    rows(0, down / threads);
    for (std::thread& w : workers)
        w.join();
    return out;
}

// ---------------------------------------------------------------- [SECTION] mipmaps

namespace {

const float* srgbToLinear() {
    static const auto table = [] {
        std::vector<float> t(256);
        for (int i = 0; i < 256; ++i) {
            const float c = static_cast<float>(i) / 255.0f;
            t[static_cast<std::size_t>(i)] =
                c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
        return t;
    }();
    return table.data();
}

// Linear light in 1/65535 steps to the nearest sRGB byte.
const std::uint8_t* linearToSrgb() {
    static const auto table = [] {
        std::vector<std::uint8_t> t(65536);
        for (std::size_t i = 0; i < t.size(); ++i) {
            const float l = static_cast<float>(i) / 65535.0f;
            const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1 / 2.4f) - 0.055f;
            t[i] = static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
        }
        return t;
    }();
    return table.data();
}

// The source pixels each destination pixel of one axis covers, with the share of each.
struct Taps {
    std::vector<int> first, count;
    std::vector<float> weights;  // kMaxTaps a pixel
};
constexpr int kMaxTaps = 3;

Taps taps(int from, int to) {
    Taps t;
    t.first.resize(static_cast<std::size_t>(to));
    t.count.resize(static_cast<std::size_t>(to));
    t.weights.assign(static_cast<std::size_t>(to) * kMaxTaps, 0);
    const double scale = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double lo = i * scale, hi = (i + 1) * scale;
        const int a = static_cast<int>(lo), b = std::min(from, static_cast<int>(std::ceil(hi)));
        t.first[static_cast<std::size_t>(i)] = a;
        t.count[static_cast<std::size_t>(i)] = b - a;
        for (int s = a; s < b; ++s) {
            const double cover = std::min<double>(hi, s + 1) - std::max<double>(lo, s);
            t.weights[static_cast<std::size_t>(i) * kMaxTaps + static_cast<std::size_t>(s - a)] =
                static_cast<float>(cover / scale);
        }
    }
    return t;
}

}  // namespace

int mipLevels(int width, int height) {
    int levels = 1;
    for (int s = std::max(width, height); s > 1; s /= 2)
        ++levels;
    return levels;
}

Image halve(const std::uint8_t* rgba, int width, int height, bool srgb) {
    Image out;
    out.width = std::max(1, width / 2);
    out.height = std::max(1, height / 2);
    out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
    const Taps tx = taps(width, out.width), ty = taps(height, out.height);
    const float* toLinear = srgbToLinear();
    const std::uint8_t* toSrgb = linearToSrgb();
    std::uint8_t* o = out.rgba.data();
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // Colour weighted by coverage and alpha (a clear pixel's colour does not bleed in).
            double colour[3] = {}, plain[3] = {}, alpha = 0;
            for (int j = 0; j < ty.count[static_cast<std::size_t>(y)]; ++j)
                for (int i = 0; i < tx.count[static_cast<std::size_t>(x)]; ++i) {
                    const float w =
                        tx.weights[static_cast<std::size_t>(x) * kMaxTaps + static_cast<std::size_t>(i)] *
                        ty.weights[static_cast<std::size_t>(y) * kMaxTaps + static_cast<std::size_t>(j)];
                    const int sx = tx.first[static_cast<std::size_t>(x)] + i,
                              sy = ty.first[static_cast<std::size_t>(y)] + j;
                    const std::uint8_t* p =
                        rgba + (static_cast<std::size_t>(sy) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(sx)) *
                                   4;
                    const float a = static_cast<float>(p[3]) / 255.0f;
                    for (int k = 0; k < 3; ++k) {
                        const float c = srgb ? toLinear[p[k]] : static_cast<float>(p[k]) / 255.0f;
                        colour[k] += w * a * c;
                        plain[k] += w * c;
                    }
                    alpha += w * a;
                }
            for (int k = 0; k < 3; ++k) {
                const double c = alpha > 0 ? colour[k] / alpha : plain[k];
                const double l = std::clamp(c, 0.0, 1.0);
                *o++ = srgb ? toSrgb[static_cast<std::size_t>(std::lround(l * 65535.0))]
                            : static_cast<std::uint8_t>(std::lround(l * 255.0));
            }
            *o++ = static_cast<std::uint8_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0));
        }
    return out;
}

std::vector<Level> encodeMipChain(const std::uint8_t* rgba, int width, int height, bool srgb, Format f) {
    std::vector<Level> chain;
    const int levels = mipLevels(width, height);
    chain.reserve(static_cast<std::size_t>(levels));
    Image level;
    for (int i = 0; i < levels; ++i) {
        if (i > 0) {
            level = halve(rgba, width, height, srgb);
            rgba = level.rgba.data(), width = level.width, height = level.height;
        }
        chain.push_back({width, height, encode(rgba, width, height, f)});
    }
    return chain;
}

}  // namespace rv::etc2
