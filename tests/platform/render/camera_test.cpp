#include "platform/render/camera.h"

#include <gtest/gtest.h>

#include "platform/core/engine.h"

namespace rv {
namespace {

TEST(Camera, ScreenAndWorldConvertBothWays) {
    Engine e;
    screenOf(e).pixels = {800, 600};
    GameObject* o = e.createObject("Main Camera");
    o->setPose({1, 2, 3}, Quat::euler(-20, 30, 0));
    auto* cam = o->addComponent<Camera>();
    cam->fieldOfView = 50;
    EXPECT_EQ(Camera::main(e), cam);

    const Vec3 pixels[] = {{400, 300, 5}, {0, 0, 0.3f}, {800, 600, 100}, {123, 456, 7}};
    for (Vec3 p : pixels) {
        Vec3 w = cam->screenToWorld(p);
        Vec3 back = cam->worldToScreen(w);
        EXPECT_NEAR(back.x, p.x, 1e-2);
        EXPECT_NEAR(back.y, p.y, 1e-2);
        EXPECT_NEAR(back.z, p.z, 1e-3);
    }
    // The screen centre at depth d lies d along the view direction (-z of the camera).
    Vec3 centre = cam->screenToWorld({400, 300, 2});
    Vec3 forward = o->rotation().rotate({0, 0, -1});
    EXPECT_NEAR(distance(centre, Vec3{1, 2, 3} + forward * 2), 0, 1e-4);
    // Up on screen is smaller y.
    EXPECT_GT(cam->screenToWorld({400, 0, 2}).y, centre.y);
    // The projection matrix agrees with worldToScreen.
    Vec3 w{2, 1, -4};
    Vec4 clip = cam->viewProjection() * Vec4{w.x, w.y, w.z, 1};
    Vec3 s = cam->worldToScreen(w);
    EXPECT_NEAR((clip.x / clip.w + 1) * 400, s.x, 1e-2);
    EXPECT_NEAR((1 - clip.y / clip.w) * 300, s.y, 1e-2);
}

}  // namespace
}  // namespace rv
