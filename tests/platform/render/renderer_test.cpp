#include "platform/render/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/render/procedural.h"
#include "support/gl_device.h"

namespace rv {
namespace {

TEST(Renderer, DrawsABoxWhereTheCameraPutsIt) {
    RV_OPEN_TEST_WINDOW(window, 320, 240);
    Engine e;
    auto& r = e.addSystem<Renderer>(std::move(window));
    GameObject* camObj = e.createObject("Main Camera");
    camObj->addComponent<Camera>();
    GameObject* lightObj = e.createObject("Light");
    lightObj->addComponent<Light>();
    GameObject* box = e.createObject("Box");
    box->setPosition({1, 0.5f, -6});
    auto* mr = box->addComponent<MeshRenderer>();
    mr->mesh = std::make_shared<const Mesh>(procedural::box({1, 1, 1}));
    auto mat = std::make_shared<Material>();
    mat->color = {0.9f, 0.1f, 0.1f, 1};
    mat->specular = 0;
    mr->material = mat;
    e.step(1.0 / 60);
    test::Picture p = test::grab(r);
    ASSERT_EQ(p.width, 320);
    Vec3 s = Camera::main(e)->worldToScreen(box->position());
    auto px = p.at(Vec2{s.x, s.y});
    EXPECT_GT(px.r, 150);
    EXPECT_LT(px.g, 80);
    auto corner = p.at(2, 2);
    EXPECT_LT(corner.r, 40);
    EXPECT_EQ(r.lastFrame().worldDrawCalls, 1);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// A floor lit by a directional light with a slab hovering 1 m over it: the floor where the slab
// blocks the light is in shadow, the floor beside it is lit.
TEST(Renderer, TheLightCastsShadows) {
    const Vec3 directions[] = {{0, -1, 0}, {0.55f, -1, -0.18f}, {-0.8f, -1, 0.6f}};
    for (Vec3 dir : directions) {
        SCOPED_TRACE(testing::Message() << "light along " << dir.x << "," << dir.y << "," << dir.z);
        RV_OPEN_TEST_WINDOW(window, 320, 240);
        Engine e;
        auto& r = e.addSystem<Renderer>(std::move(window));
        GameObject* camObj = e.createObject("Main Camera");
        camObj->setPose({0, 6, 0}, Quat::axisAngle({1, 0, 0}, -90));  // looking straight down
        camObj->addComponent<Camera>();
        GameObject* lightObj = e.createObject("Light");
        Vec3 d = dir.normalized();
        Vec3 axis = cross({0, 0, -1}, d);
        float angle = std::acos(std::clamp(dot({0, 0, -1}, d), -1.0f, 1.0f)) * kRadToDeg;
        lightObj->setRotation(Quat::axisAngle(axis.lengthSquared() > 0 ? axis : Vec3{1, 0, 0}, angle));
        lightObj->addComponent<Light>()->ambient = 0.1f;
        auto grey = std::make_shared<Material>();
        grey->specular = 0;
        auto add = [&](const char* name, Mesh m, Vec3 at) {
            GameObject* o = e.createObject(name);
            o->setPosition(at);
            auto* mr = o->addComponent<MeshRenderer>();
            mr->mesh = std::make_shared<const Mesh>(std::move(m));
            mr->material = grey;
            return mr;
        };
        add("Floor", procedural::plane(20, 20), {0, 0, 0});
        auto* slab = add("Slab", procedural::box({1, 0.1f, 1}), {0, 1, 0});
        // Seen from above the slab would hide its own shadow: it is see-through and only casts.
        slab->material = std::make_shared<Material>(*grey);
        slab->material->color = {0.9f, 0.9f, 0.9f, 0};
        e.step(1.0 / 60);
        Camera* cam = Camera::main(e);
        test::Picture p = test::grab(r);
        Vec3 shadowCentre = Vec3{0, 1, 0} + d * (1.0f / -d.y);
        auto under = p.at(cam->worldToScreen(shadowCentre));
        auto beside = p.at(cam->worldToScreen(shadowCentre + Vec3{1.5f, 0, 1.5f}));
        EXPECT_GT(beside.r, 120);
        EXPECT_LT(under.r, beside.r / 2) << "beside " << beside.r << " under " << under.r;
        EXPECT_GT(r.lastFrame().shadowDrawCalls, 0);
    }
}

}  // namespace
}  // namespace rv
