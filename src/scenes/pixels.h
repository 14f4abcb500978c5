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

// A texture painted pixel by pixel, `colour(x, y)` straight into its bytes: for pictures of one
// formula, without Pixels' buffer of float colours (four times the texture's size).
template <class Colour>
TextureRef paintTexture(const char* name, int width, int height, Colour colour, bool srgb = true,
                        bool repeat = true);
std::uint8_t toByte(float v);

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

template <class Colour>
TextureRef paintTexture(const char* name, int width, int height, Colour colour, bool srgb, bool repeat) {
    auto t = std::make_shared<Texture>();
    t->name = name;
    t->width = width;
    t->height = height;
    t->srgb = srgb;
    t->repeat = repeat;
    t->rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::uint8_t* out = t->rgba.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Color c = colour(x, y);
            *out++ = toByte(c.r), *out++ = toByte(c.g), *out++ = toByte(c.b), *out++ = toByte(c.a);
        }
    return t;
}

}  // namespace rv::art
