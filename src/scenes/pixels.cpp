/*
 * Shapes are painted one over another into a buffer of float colours, which is turned into bytes
 * only at the end. Each shape hands fill() a signed distance function; fill() samples it at pixel
 * centres, makes coverage of it, and blend() lays the colour over what is there, so the order of
 * calls decides what is on top. The texture and sprite made from the buffer are separate pictures
 * with bytes of their own. The noise and colour helpers keep no state.
 */
#include "scenes/pixels.h"

#include <stb_perlin.h>

#include <algorithm>
#include <cmath>

namespace rv::art {

// Alpha is mixed too, and t is not clamped: outside 0..1 the colour runs on past a or b.
Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Color shade(Color c, float k) {
    return {c.r * k, c.g * k, c.b * k, c.a};
}

// The edges must differ, since their gap is the divisor. With e0 above e1 the ramp falls instead:
// edges 1 and 0 at x = 0.25 give t = 0.75 and a result of 0.84.
float smoothstep(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

float fbm(float x, float y, float z, int octaves, int wrapX, int wrapY) {
    float sum = 0, amp = 0.5f, f = 1;
    for (int o = 0; o < octaves; ++o) {
        // The period grows with the frequency so that each octave closes at the same tile edge:
        // wrapX 4 gives 4, 8, 16. The noise lattice itself repeats after 256 cells, hence the cap
        // below; 0 leaves the axis at that full period.
        int wx = wrapX ? static_cast<int>(static_cast<float>(wrapX) * f) : 0;
        int wy = wrapY ? static_cast<int>(static_cast<float>(wrapY) * f) : 0;
        sum += amp * stb_perlin_noise3(x * f, y * f, z * f, std::min(wx, 256), std::min(wy, 256), 0);
        f *= 2;
        amp *= 0.5f;
    }
    return sum * 1.6f;
}

Pixels::Pixels(int w, int h, Color fill)
    : width(w), height(h), px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}

// Source-over with colours not premultiplied by alpha, so the sum is divided by the new alpha.
// Opaque white at half coverage on a clear pixel gives alpha 0.5 and still pure white, not grey.
// Pixels outside the buffer are skipped, so shapes may hang over its edge.
void Pixels::blend(int x, int y, Color c, float coverage) {
    if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0) return;
    Color& d = at(x, y);
    float a = std::clamp(coverage, 0.0f, 1.0f) * c.a;
    float outA = a + d.a * (1 - a);
    if (outA <= 0) return;
    d.r = (c.r * a + d.r * d.a * (1 - a)) / outA;
    d.g = (c.g * a + d.g * d.a * (1 - a)) / outA;
    d.b = (c.b * a + d.b * d.a * (1 - a)) / outA;
    d.a = outA;
}

namespace {
// The box lo..hi must enclose the shape; it is widened by a pixel for the soft edge and clipped to
// the buffer.
template <class Dist>
void fill(Pixels& p, Vec2 lo, Vec2 hi, Color c, Dist dist) {
    int x0 = std::max(0, static_cast<int>(std::floor(lo.x)) - 1),
        x1 = std::min(p.width - 1, static_cast<int>(std::ceil(hi.x)) + 1);
    int y0 = std::max(0, static_cast<int>(std::floor(lo.y)) - 1),
        y1 = std::min(p.height - 1, static_cast<int>(std::ceil(hi.y)) + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            float d = dist(Vec2{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
            // Half a pixel inside (d = -0.5) is full coverage, on the edge half, half a pixel
            // outside none.
            p.blend(x, y, c, std::clamp(0.5f - d, 0.0f, 1.0f));
        }
}
float len(Vec2 v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}
}  // namespace

void Pixels::disc(Vec2 c, float r, Color col) {
    fill(*this, c - Vec2{r, r}, c + Vec2{r, r}, col, [&](Vec2 p) { return len(p - c) - r; });
}

void Pixels::ring(Vec2 c, float r, float t, Color col) {
    // The band straddles r: radius 10 with thickness 4 covers 8 to 12.
    float o = r + t * 0.5f;
    fill(*this, c - Vec2{o, o}, c + Vec2{o, o}, col,
         [&](Vec2 p) { return std::abs(len(p - c) - r) - t * 0.5f; });
}

void Pixels::rect(Vec2 lo, Vec2 hi, Color col, float cr) {
    Vec2 c = (lo + hi) * 0.5f, h = (hi - lo) * 0.5f;
    fill(*this, lo, hi, col, [&](Vec2 p) {
        // q is measured from the box shrunk by the corner radius; taking cr off at the end grows
        // it back with round corners. cr should not exceed half the shorter side.
        Vec2 q{std::abs(p.x - c.x) - h.x + cr, std::abs(p.y - c.y) - h.y + cr};
        Vec2 m{std::max(q.x, 0.0f), std::max(q.y, 0.0f)};
        return len(m) + std::min(std::max(q.x, q.y), 0.0f) - cr;
    });
}

void Pixels::ellipse(Vec2 c, Vec2 r, Color col) {
    fill(*this, c - r, c + r, col, [&](Vec2 p) {
        Vec2 q{(p.x - c.x) / r.x, (p.y - c.y) / r.y};
        float k = len(q);
        // Distance in pixels, close enough near the edge for anti-aliasing.
        return (k - 1) * std::min(r.x, r.y);
    });
}

void Pixels::polygon(const std::vector<Vec2>& pts, Color col) {
    if (pts.size() < 3) return;
    Vec2 lo = pts[0], hi = pts[0];
    for (Vec2 p : pts) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    fill(*this, lo, hi, col, [&](Vec2 p) {
        float d = 1e30f;
        bool inside = false;
        // Each edge gives its nearest point for the distance, and a crossing test toggles inside.
        // Where an outline overlaps itself an even number of times, the area stays empty.
        for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            Vec2 a = pts[j], b = pts[i];
            Vec2 e = b - a, w = p - a;
            float t = std::clamp((w.x * e.x + w.y * e.y) / (e.x * e.x + e.y * e.y), 0.0f, 1.0f);
            d = std::min(d, len(w - e * t));
            // The first test skips horizontal edges, so the division by b.y - a.y is never by
            // zero.
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
                inside = !inside;
        }
        return inside ? -d : d;
    });
}

std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

TextureRef Pixels::texture(const char* name, bool srgb, bool repeat) const {
    return paintTexture(
        name, width, height,
        [this](int x, int y) {
            return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
        },
        srgb, repeat);
}

SpriteRef Pixels::sprite(const char* name) const {
    auto s = std::make_shared<Sprite>();
    s->name = name;
    s->width = width;
    s->height = height;
    s->rgba.reserve(px.size() * 4);
    for (const Color& c : px)
        s->rgba.insert(s->rgba.end(), {toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a)});
    return s;
}

}  // namespace rv::art
