// The camera: a pose (its object's transform; it looks along its local -z with +y up), a vertical
// field of view, near and far planes, and the screen it draws to. Screen points are in pixels
// with the origin at the top-left corner, as pointer positions are.
#pragma once

#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace rv {

class Camera : public Component {
  public:
    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    Color background{0.05f, 0.06f, 0.09f, 1};

    // The camera the game's components mean by "the main camera": the first enabled camera.
    static Camera* main(Engine& e);

    // Screen size in pixels; the window (or the headless default) sets it.
    Vec2 screenSize() const;
    float aspect() const;

    Mat4 view() const;
    Mat4 projection() const;
    Mat4 viewProjection() const { return projection() * view(); }

    // The world point under screen pixel (x, y) at `depth` along the camera's view direction.
    Vec3 screenToWorld(Vec3 screenXYDepth) const;
    // Screen pixel (x, y) of a world point, and its depth along the view direction.
    Vec3 worldToScreen(Vec3 world) const;
};

// The size of the screen the device draws to, kept per device.
struct ScreenSize {
    Vec2 pixels{1280, 720};
};

inline ScreenSize& screenOf(Engine& e) {
    return e.deviceValue<ScreenSize>();
}

}  // namespace rv
