// A virtual finger on a test device: it presses, moves and lifts through the device's input
// system in screen pixels, exactly as a touch screen would, and aims at world points through the
// main camera.
#pragma once

#include "platform/core/math.h"
#include "support/device.h"

namespace rv::test {

class Finger {
  public:
    explicit Finger(Device& d) : d_(d) {}

    // The pixel under which the main camera sees a world point.
    Vec2 pixelOf(Vec3 world) const;

    // Each feeds one event; the device applies it on its next frame.
    void press(Vec2 px);
    void moveTo(Vec2 px);
    void lift();
    Vec2 position() const { return at_; }

    // Presses the ball where it is seen, drags it over `frames` frames to the point of the
    // approach surface at (x, z) and lifts the finger there. False if there is no ball.
    bool bowlFrom(float x, float z, int frames = 20);
    // The same with a given ball (a lane with more than one).
    bool bowlFrom(GameObject* ball, float x, float z, int frames = 20);

  private:
    Device& d_;
    Vec2 at_{};
};

}  // namespace rv::test
