// A tiny rasteriser for the pictures the game draws by code (avatars, store controls): filled
// shapes with soft edges on an RGBA canvas, row 0 at the top.
#pragma once

#include <memory>
#include <string>

#include "platform/core/math.h"
#include "platform/ui/widgets.h"

namespace rv::scenes {

class SpritePainter {
  public:
    SpritePainter(std::string name, int width, int height);

    SpritePainter& fill(Color c);
    SpritePainter& circle(Vec2 centre, float radius, Color c);
    SpritePainter& ellipse(Vec2 centre, Vec2 radii, Color c);
    // Axis-aligned rectangle with rounded corners.
    SpritePainter& roundedRect(Vec2 min, Vec2 max, float cornerRadius, Color c);
    SpritePainter& triangle(Vec2 a, Vec2 b, Vec2 c, Color col);
    // A stroke of `width` between two points, with round ends.
    SpritePainter& line(Vec2 a, Vec2 b, float width, Color c);
    // The lower half of a ring: a smile.
    SpritePainter& arc(Vec2 centre, float radius, float width, Color c);

    SpriteRef finish();

  private:
    template <class Coverage>
    void paint(Vec2 min, Vec2 max, Color c, Coverage coverage);

    std::shared_ptr<Sprite> sprite_;
};

}  // namespace rv::scenes
