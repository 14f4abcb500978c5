// A small painter for the pictures the game generates at start-up (textures, avatars): sRGB
// colours with coverage-blended, anti-aliased shapes, and tileable noise.
#pragma once

#include <vector>

#include "platform/core/math.h"
#include "platform/render/mesh.h"
#include "platform/ui/widgets.h"

namespace rv::art {

Color mix(Color a, Color b, float t);
Color shade(Color c, float k);  // scales r, g, b
float smoothstep(float e0, float e1, float x);
// Perlin noise summed over octaves, about -1..1; periodic in x and y with periods wrapX and wrapY
// (powers of two) so textures tile.
float fbm(float x, float y, float z, int octaves, int wrapX = 0, int wrapY = 0);

struct Pixels {
    int width = 0, height = 0;
    std::vector<Color> px;  // rows from the top

    Pixels(int w, int h, Color fill = {0, 0, 0, 0});
    Color& at(int x, int y) {
        return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
    }
    // Paints `c` over the pixel with `coverage` (0..1) of it.
    void blend(int x, int y, Color c, float coverage);
    // Shapes by signed distance (pixels, negative inside), anti-aliased over one pixel.
    void disc(Vec2 centre, float radius, Color c);
    void ring(Vec2 centre, float radius, float thickness, Color c);
    void rect(Vec2 min, Vec2 max, Color c, float cornerRadius = 0);
    void ellipse(Vec2 centre, Vec2 radii, Color c);
    // A polygon (any winding), filled.
    void polygon(const std::vector<Vec2>& points, Color c);

    TextureRef texture(const char* name, bool srgb = true, bool repeat = true) const;
    SpriteRef sprite(const char* name) const;
};

}  // namespace rv::art
