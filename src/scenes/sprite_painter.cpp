/*
 * Draws soft-edged shapes into an RGBA sprite. Each drawing call hands paint a bounding box and a
 * function telling how much of a pixel is covered, mostly worked out from a signed distance, and
 * paint blends the colour over what is already there. Order therefore matters: later shapes land
 * on top.
 */
#include "scenes/sprite_painter.h"

#include <algorithm>
#include <cmath>

namespace rv::scenes {

namespace {
// Coverage of a pixel by a shape from the signed distance to its edge (negative inside).
float coverageOf(float distance) {
    // The edge softens over one pixel: -0.5 gives 1, 0 gives 0.5 and 0.5 gives 0, so distances
    // must be in pixels.
    return std::clamp(0.5f - distance, 0.0f, 1.0f);
}
float segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    Vec2 ab = b - a, ap = p - a;
    float len2 = ab.x * ab.x + ab.y * ab.y;
    // Clamping keeps the nearest point on the segment, which rounds the ends of a stroke; when a
    // equals b, the distance is to that single point.
    float t = len2 > 0 ? std::clamp((ap.x * ab.x + ap.y * ab.y) / len2, 0.0f, 1.0f) : 0.0f;
    Vec2 d = p - (a + ab * t);
    return std::sqrt(d.x * d.x + d.y * d.y);
}
// Twice the signed area of a, b, p; the sign tells which side of the line p is on.
float edge(Vec2 p, Vec2 a, Vec2 b) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}
}  // namespace

SpritePainter::SpritePainter(std::string name, int width, int height) : sprite_(std::make_shared<Sprite>()) {
    sprite_->name = std::move(name);
    sprite_->width = width;
    sprite_->height = height;
    sprite_->rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
}

template <class Coverage>
void SpritePainter::paint(Vec2 min, Vec2 max, Color c, Coverage coverage) {
    // The box grows by a pixel for the soft edge, then is clipped to the canvas so shapes may
    // overhang it.
    int x0 = std::max(0, static_cast<int>(std::floor(min.x)) - 1);
    int y0 = std::max(0, static_cast<int>(std::floor(min.y)) - 1);
    int x1 = std::min(sprite_->width - 1, static_cast<int>(std::ceil(max.x)) + 1);
    int y1 = std::min(sprite_->height - 1, static_cast<int>(std::ceil(max.y)) + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            float a = coverage(Vec2{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f}) * c.a;
            if (a <= 0) continue;
            std::uint8_t* px = &sprite_->rgba[(static_cast<std::size_t>(y) * sprite_->width + x) * 4];
            // "Over" compositing in straight alpha.
            float dstA = px[3] / 255.0f;
            float outA = a + dstA * (1 - a);
            const float src[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k) {
                float dst = px[k] / 255.0f;
                // Dividing by outA keeps an empty pixel's black out of the colour: half-opaque
                // white on a clear pixel stores 255 with alpha 128.
                float v = outA > 0 ? (src[k] * a + dst * dstA * (1 - a)) / outA : 0;
                px[k] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
            }
            px[3] = static_cast<std::uint8_t>(std::lround(outA * 255));
        }
}

SpritePainter& SpritePainter::fill(Color c) {
    // Blends like the other shapes, so a translucent fill lets earlier drawing show through.
    paint({0, 0}, {static_cast<float>(sprite_->width), static_cast<float>(sprite_->height)}, c,
          [](Vec2) { return 1.0f; });
    return *this;
}

SpritePainter& SpritePainter::circle(Vec2 centre, float radius, Color c) {
    return ellipse(centre, {radius, radius}, c);
}

SpritePainter& SpritePainter::ellipse(Vec2 centre, Vec2 radii, Color c) {
    paint(centre - radii, centre + radii, c, [&](Vec2 p) {
        Vec2 d{(p.x - centre.x) / radii.x, (p.y - centre.y) / radii.y};
        float r = std::sqrt(d.x * d.x + d.y * d.y);
        // Scaling by the smaller radius is exact for circles; with radii 40 and 10, one pixel
        // beyond the long end counts as 0.25, so that edge is softer.
        return coverageOf((r - 1) * std::min(radii.x, radii.y));
    });
    return *this;
}

SpritePainter& SpritePainter::roundedRect(Vec2 min, Vec2 max, float cornerRadius, Color c) {
    Vec2 centre = (min + max) * 0.5f;
    Vec2 half = (max - min) * 0.5f;
    paint(min, max, c, [&](Vec2 p) {
        float qx = std::abs(p.x - centre.x) - half.x + cornerRadius;
        float qy = std::abs(p.y - centre.y) - half.y + cornerRadius;
        float outside =
            std::sqrt(std::max(qx, 0.0f) * std::max(qx, 0.0f) + std::max(qy, 0.0f) * std::max(qy, 0.0f));
        // With half sizes of 10 and a corner of 3, the middle of the right side has qx 3, qy -7
        // and outside 3, so d is 0.
        float d = outside + std::min(std::max(qx, qy), 0.0f) - cornerRadius;
        return coverageOf(d);
    });
    return *this;
}

SpritePainter& SpritePainter::triangle(Vec2 a, Vec2 b, Vec2 c, Color col) {
    Vec2 min{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y})};
    Vec2 max{std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y})};
    const float area = edge(c, a, b);
    paint(min, max, col, [&](Vec2 p) {
        float e0 = edge(p, a, b), e1 = edge(p, b, c), e2 = edge(p, c, a);
        // The sign of area gives the winding, so corners may come in either order.
        bool inside = area >= 0 ? (e0 >= 0 && e1 >= 0 && e2 >= 0) : (e0 <= 0 && e1 <= 0 && e2 <= 0);
        if (inside) return 1.0f;
        float d = std::min({segmentDistance(p, a, b), segmentDistance(p, b, c), segmentDistance(p, c, a)});
        return coverageOf(d);
    });
    return *this;
}

SpritePainter& SpritePainter::line(Vec2 a, Vec2 b, float width, Color c) {
    const float r = width / 2;
    Vec2 min{std::min(a.x, b.x) - r, std::min(a.y, b.y) - r};
    Vec2 max{std::max(a.x, b.x) + r, std::max(a.y, b.y) + r};
    paint(min, max, c, [&](Vec2 p) { return coverageOf(segmentDistance(p, a, b) - r); });
    return *this;
}

SpritePainter& SpritePainter::arc(Vec2 centre, float radius, float width, Color c) {
    const float r = width / 2;
    paint(centre - Vec2{radius + r, 0}, centre + Vec2{radius + r, radius + r}, c, [&](Vec2 p) {
        if (p.y < centre.y) return 0.0f;
        Vec2 d = p - centre;
        return coverageOf(std::abs(std::sqrt(d.x * d.x + d.y * d.y) - radius) - r);
    });
    return *this;
}

SpriteRef SpritePainter::finish() {
    // Hands out the painter's own sprite, not a copy, so drawing afterwards still changes it.
    return sprite_;
}

}  // namespace rv::scenes
