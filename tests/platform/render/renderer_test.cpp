#include "platform/render/renderer.h"

#include <gtest/gtest.h>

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
