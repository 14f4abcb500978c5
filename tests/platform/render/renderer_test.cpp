#include "platform/render/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <SDL.h>
#include <stb_image.h>

#include <cstdio>

#include "platform/render/camera.h"
#include "platform/render/gl.h"
#include "platform/render/mesh.h"
#include "platform/render/procedural.h"
#include "platform/system/system.h"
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
    for (RenderQuality quality : {RenderQuality::Low, RenderQuality::High})
        for (Vec3 dir : directions) {
            SCOPED_TRACE(testing::Message() << "light along " << dir.x << "," << dir.y << "," << dir.z << ", "
                                            << (quality == RenderQuality::High ? "high" : "low"));
            RV_OPEN_TEST_WINDOW(window, 320, 240);
            Engine e;
            RendererOptions o;
            o.quality = quality;
            auto& r = e.addSystem<Renderer>(std::move(window), o);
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

// A camera 6 m over a grey floor, looking straight down, and a light shining straight down: a
// caster's shadow falls right under it. Returns the floor's material.
MaterialRef topDownShadowStage(Engine& e) {
    GameObject* camObj = e.createObject("Main Camera");
    camObj->setPose({0, 6, 0}, Quat::axisAngle({1, 0, 0}, -90));
    camObj->addComponent<Camera>();
    GameObject* lightObj = e.createObject("Light");
    lightObj->setRotation(Quat::axisAngle({1, 0, 0}, -90));
    lightObj->addComponent<Light>()->ambient = 0.1f;
    auto floorLook = std::make_shared<Material>();
    floorLook->specular = 0;
    GameObject* floor = e.createObject("Floor");
    auto* fr = floor->addComponent<MeshRenderer>();
    fr->mesh = std::make_shared<const Mesh>(procedural::plane(20, 20));
    fr->material = floorLook;
    fr->castShadows = false;
    return floorLook;
}

// Whether the floor under `at` is in shadow: darker than half the floor 2.5 m further along z.
bool shadedUnder(Renderer& r, Engine& e, Vec3 at) {
    Camera* cam = Camera::main(e);
    test::Picture p = test::grab(r);
    return p.at(cam->worldToScreen(at)).r < p.at(cam->worldToScreen(at + Vec3{0, 0, 2.5f})).r / 2;
}

// The shadow map is drawn again only when a caster or the light's view moved: a frame whose
// only change is a colour keeps the map (and the shadow), moving the slab moves the shadow.
TEST(Renderer, TheShadowMapIsDrawnAgainOnlyWhenACasterMoved) {
    RV_OPEN_TEST_WINDOW(window, 320, 240);
    Engine e;
    auto& r = e.addSystem<Renderer>(std::move(window));
    MaterialRef floorLook = topDownShadowStage(e);
    GameObject* slab = e.createObject("Slab");
    slab->setPosition({-1, 1, 0});
    auto* sr = slab->addComponent<MeshRenderer>();
    sr->mesh = std::make_shared<const Mesh>(procedural::box({1, 0.1f, 1}));
    sr->material = std::make_shared<Material>();
    sr->material->color = {0.9f, 0.9f, 0.9f, 0};  // see-through: it only casts
    auto shaded = [&](Vec3 at) { return shadedUnder(r, e, at); };
    e.step(1.0 / 60);
    EXPECT_GT(r.lastFrame().shadowDrawCalls, 0);
    EXPECT_TRUE(shaded({-1, 0, 0}));
    floorLook->color = {0.8f, 0.8f, 0.8f, 1};
    e.step(1.0 / 60);
    EXPECT_EQ(r.lastFrame().shadowDrawCalls, 0);
    EXPECT_GT(r.lastFrame().worldDrawCalls, 0);
    EXPECT_TRUE(shaded({-1, 0, 0}));
    slab->setPosition({1, 1, 0});
    e.step(1.0 / 60);
    EXPECT_GT(r.lastFrame().shadowDrawCalls, 0);
    EXPECT_TRUE(shaded({1, 0, 0}));
    EXPECT_FALSE(shaded({-1, 0, 0}));
}

// While one caster moves, those that stay put are drawn from the light once and kept: each frame
// draws only the moving one, and every shadow still falls where its caster is.
TEST(Renderer, WhileOneCasterMovesTheStillOnesAreDrawnIntoTheShadowMapOnce) {
    for (RenderQuality quality : {RenderQuality::Low, RenderQuality::High}) {
        SCOPED_TRACE(quality == RenderQuality::High ? "high" : "low");
        RV_OPEN_TEST_WINDOW(window, 320, 240);
        Engine e;
        RendererOptions o;
        o.quality = quality;
        auto& r = e.addSystem<Renderer>(std::move(window), o);
        MaterialRef floorLook = topDownShadowStage(e);
        auto clear = std::make_shared<Material>();
        clear->color = {0.9f, 0.9f, 0.9f, 0};  // see-through: they only cast
        auto add = [&](const char* name, MeshRef mesh, MaterialRef look, Vec3 at) {
            GameObject* obj = e.createObject(name);
            obj->setPosition(at);
            auto* mr = obj->addComponent<MeshRenderer>();
            mr->mesh = std::move(mesh);
            mr->material = std::move(look);
            return obj;
        };
        // Two rails that stay put, one block that moves between them.
        auto rail = std::make_shared<const Mesh>(procedural::box({0.4f, 0.1f, 3}));
        GameObject* leftRail = add("Rail", rail, clear, {-2, 1, 0});
        add("Rail", rail, clear, {2, 1, 0});
        GameObject* block = add("Block", std::make_shared<const Mesh>(procedural::box({0.6f, 0.1f, 0.6f})),
                                clear, {0, 1, -1});
        auto shaded = [&](Vec3 at) { return shadedUnder(r, e, at); };
        auto stillFor = [&](int frames) {
            for (int i = 0; i < frames; ++i)
                e.step(1.0 / 60);
            floorLook->color.g = floorLook->color.g == 1 ? 0.99f : 1.0f;  // a frame to draw
            e.step(1.0 / 60);
        };
        stillFor(15);
        EXPECT_EQ(r.lastFrame().shadowDrawCalls, 0) << "nothing moved: the map is kept";
        for (int i = 1; i <= 8; ++i) {
            block->setPosition({0, 1, -1.0f + 0.2f * static_cast<float>(i)});
            e.step(1.0 / 60);
            if (i == 1) {  // the still map is drawn as the block starts moving
                EXPECT_EQ(r.lastFrame().shadowDrawCalls, 2);
                continue;
            }
            EXPECT_EQ(r.lastFrame().shadowDrawCalls, 1) << "frame " << i;
            EXPECT_EQ(r.lastFrame().shadowTriangles, 12) << "frame " << i;
        }
        EXPECT_TRUE(shaded({-2, 0, -0.5f}));
        EXPECT_TRUE(shaded({2, 0, -0.5f}));
        EXPECT_TRUE(shaded({0, 0, 0.6f}));
        EXPECT_FALSE(shaded({0, 0, -1})) << "the block has left";
        // Still again for a while, the block joins the rails; when a rail moves, the others are
        // drawn into the still map again.
        stillFor(15);
        EXPECT_EQ(r.lastFrame().shadowDrawCalls, 0);
        leftRail->setPosition({-2.5f, 1, 0});
        e.step(1.0 / 60);
        EXPECT_EQ(r.lastFrame().shadowDrawCalls, 3);  // the other rail and the block, then this rail
        EXPECT_TRUE(shaded({-2.5f, 0, -0.5f}));
        EXPECT_FALSE(shaded({-1.85f, 0, -0.5f}));
        EXPECT_TRUE(shaded({2, 0, -0.5f}));
        EXPECT_TRUE(shaded({0, 0, 0.6f}));
    }
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

struct Stage {
    Engine e;
    Renderer* r = nullptr;
    MaterialRef grey = std::make_shared<Material>();

    explicit Stage(std::unique_ptr<Window> w) {
        e.addSystem<SystemServices>();
        r = &e.addSystem<Renderer>(std::move(w));
        GameObject* cam = e.createObject("Main Camera");
        cam->setPosition({0, 1, 6});
        cam->addComponent<Camera>();
        e.createObject("Light")->addComponent<Light>();
    }
    MeshRenderer* add(MeshRef mesh, Vec3 at, MaterialRef mat = nullptr) {
        GameObject* o = e.createObject("Thing");
        o->setPosition(at);
        auto* mr = o->addComponent<MeshRenderer>();
        mr->mesh = std::move(mesh);
        mr->material = mat ? mat : grey;
        return mr;
    }
};

TEST(Renderer, RenderersSharingAMeshAndMaterialAreOneDrawCall) {
    RV_OPEN_TEST_WINDOW(window, 160, 120);
    Stage s(std::move(window));
    MeshRef pin = std::make_shared<const Mesh>(procedural::cylinder(0.06f, 0.38f, 16));
    s.add(pin, {0, 0, 0});
    s.e.step(1.0 / 60);
    const RenderStats one = s.r->lastFrame();
    for (int i = 1; i < 30; ++i)
        s.add(pin, {0.2f * static_cast<float>(i % 6) - 0.5f, 0, -0.3f * static_cast<float>(i / 6)});
    s.e.step(1.0 / 60);
    const RenderStats thirty = s.r->lastFrame();
    EXPECT_EQ(one.worldDrawCalls, 1);
    EXPECT_EQ(thirty.worldDrawCalls, 1);
    EXPECT_EQ(thirty.shadowDrawCalls, one.shadowDrawCalls);
    EXPECT_EQ(thirty.instances, 30);
    EXPECT_EQ(thirty.triangles, one.triangles * 30);
    // A second material is a second batch.
    s.add(pin, {1, 0, 0}, std::make_shared<Material>());
    s.e.step(1.0 / 60);
    EXPECT_EQ(s.r->lastFrame().worldDrawCalls, 2);
}

TEST(Renderer, ScreenCaptureWritesThePictureAsAPng) {
    RV_OPEN_TEST_WINDOW(window, 160, 120);
    Stage s(std::move(window));
    auto* services = s.e.system<SystemServices>();
    const std::string path = ::testing::TempDir() + "rollvane_capture.png";
    std::remove(path.c_str());
    EXPECT_FALSE(services->captureScreen(path));  // nothing drawn yet
    EXPECT_EQ(s.e.log().countContaining("nothing has been drawn"), 1u);
    EXPECT_FALSE(SystemServices::fileExists(path));

    auto red = std::make_shared<Material>();
    red->color = {1, 0, 0, 1};
    s.add(std::make_shared<const Mesh>(procedural::box({1, 1, 1})), {0, 1, 3}, red);
    s.e.step(1.0 / 60);
    ASSERT_TRUE(services->captureScreen(path));
    int w = 0, h = 0, n = 0;
    unsigned char* png = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(png, nullptr);
    test::Picture shown = test::grab(*s.r);
    EXPECT_EQ(w, shown.width);
    EXPECT_EQ(h, shown.height);
    EXPECT_EQ(std::vector<std::uint8_t>(png, png + w * h * 4), shown.rgba);
    stbi_image_free(png);
    std::remove(path.c_str());

    // A place that cannot be written: refused with a reason, and no half-written file left.
    const std::string bad = ::testing::TempDir() + "no/such/dir/shot.png";
    EXPECT_FALSE(services->captureScreen(bad));
    EXPECT_EQ(s.e.log().countContaining("Cannot capture " + bad), 1u);
    EXPECT_FALSE(SystemServices::fileExists(bad + ".part"));
}

TEST(Renderer, TheScreenSizeFollowsTheWindow) {
    RV_OPEN_TEST_WINDOW(window, 320, 200);
    Engine e;
    auto& r = e.addSystem<Renderer>(std::move(window));
    EXPECT_EQ(screenOf(e).pixels, r.window().drawableSize());
    SDL_SetWindowSize(r.window().sdl(), 200, 320);  // turned to portrait
    r.window().pollEvents();
    e.step(1.0 / 60);
    EXPECT_EQ(screenOf(e).pixels, (Vec2{200, 320}));
    EXPECT_EQ(screenOf(e).pixels, r.window().drawableSize());
    EXPECT_EQ(test::grab(r).width, static_cast<int>(screenOf(e).pixels.x));
    EXPECT_EQ(test::grab(r).height, static_cast<int>(screenOf(e).pixels.y));
}

TEST(Renderer, BrokenMeshesAndTexturesAreReportedOnceAndTheRestIsDrawn) {
    RV_OPEN_TEST_WINDOW(window, 160, 120);
    Stage s(std::move(window));
    auto broken = std::make_shared<Mesh>(procedural::box({1, 1, 1}));
    broken->name = "Broken";
    broken->indices.back() = 9999;
    s.add(broken, {0, 1, 0});
    auto badTex = std::make_shared<Texture>();
    badTex->name = "Short";
    badTex->width = badTex->height = 4;
    badTex->rgba.resize(10);
    auto mat = std::make_shared<Material>();
    mat->texture = badTex;
    s.add(std::make_shared<const Mesh>(procedural::box({1, 1, 1})), {0, 1, 3}, mat);
    for (int i = 0; i < 3; ++i)
        s.e.step(1.0 / 60);
    EXPECT_EQ(s.e.log().countContaining("Mesh 'Broken'"), 1u);
    EXPECT_EQ(s.e.log().countContaining("Texture 'Short'"), 1u);
    EXPECT_EQ(s.r->lastFrame().worldDrawCalls, 1);  // the good box, untextured
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// A red post standing on a grey floor, seen from above at a slant: a polished floor shows the
// post's mirror image where the mirror puts it; a matt floor does not.
TEST(Renderer, APolishedFloorMirrorsWhatStandsOnIt) {
    for (float reflectivity : {0.0f, 0.5f}) {
        SCOPED_TRACE(testing::Message() << "reflectivity " << reflectivity);
        RV_OPEN_TEST_WINDOW(window, 320, 240);
        Stage s(std::move(window));
        GameObject* cam = s.e.findByName("Main Camera");
        cam->setPose({0, 1.5f, 3}, Quat::axisAngle({1, 0, 0}, -35));
        auto floor = std::make_shared<Material>();
        floor->color = {0.5f, 0.5f, 0.5f, 1};
        floor->specular = 0;
        floor->reflectivity = reflectivity;
        s.add(std::make_shared<const Mesh>(procedural::plane(10, 10)), {0, 0, 0}, floor);
        auto red = std::make_shared<Material>();
        red->color = {1, 0, 0, 1};
        s.add(std::make_shared<const Mesh>(procedural::box({0.3f, 0.6f, 0.3f})), {0, 0.3f, 0}, red);
        s.e.step(1.0 / 60);
        Camera* c = Camera::main(s.e);
        test::Picture p = test::grab(*s.r);
        // The post's mirror image lies below the floor; seen from here it falls on open floor
        // in front of the post.
        auto image = p.at(c->worldToScreen({0, -0.25f, 0.16f}));
        auto plain = p.at(c->worldToScreen({1.2f, 0, 0.16f}));
        if (reflectivity > 0) {
            EXPECT_GT(image.r - image.g, plain.r - plain.g + 20) << "image " << image.r << "," << image.g;
            EXPECT_GT(s.r->lastFrame().reflectionDrawCalls, 0);
        } else {
            EXPECT_LT(std::abs((image.r - image.g) - (plain.r - plain.g)), 8);
            EXPECT_EQ(s.r->lastFrame().reflectionDrawCalls, 0);
        }
    }
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// Low quality draws the world at part of the screen's resolution without multisampling and
// filters it up; the finished frame keeps the window's size and the UI is drawn over it at full
// resolution, after the world. High draws everything at full size, multisampled.
TEST(Renderer, TheQualityScalesTheWorldButNeverTheUi) {
    for (RenderQuality quality : {RenderQuality::Low, RenderQuality::High}) {
        const bool high = quality == RenderQuality::High;
        SCOPED_TRACE(high ? "high" : "low");
        RV_OPEN_TEST_WINDOW(window, 320, 240);
        Engine e;
        RendererOptions o;
        o.quality = quality;
        auto& r = e.addSystem<Renderer>(std::move(window), o);
        e.createObject("Main Camera")->addComponent<Camera>();
        e.createObject("Light")->addComponent<Light>();
        GameObject* box = e.createObject("Box");
        box->setPosition({0, 0, -6});
        auto* mr = box->addComponent<MeshRenderer>();
        mr->mesh = std::make_shared<const Mesh>(procedural::box({2, 2, 2}));
        mr->material = std::make_shared<Material>();
        mr->material->color = {0.9f, 0.1f, 0.1f, 1};
        mr->material->specular = 0;
        // The UI stand-in: a one-pixel green column at x = 101, over the box.
        r.addOverlay([](Engine&) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(101, 0, 1, 240);
            glClearColor(0, 1, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
            return 1;
        });
        e.step(1.0 / 60);
        EXPECT_EQ(r.quality(), quality);
        EXPECT_EQ(r.options().renderScale, high ? 1.0f : kLowRenderScale);
        if (high)
            EXPECT_GE(r.msaaSamples(), 2);
        else
            EXPECT_EQ(r.msaaSamples(), 0);
        test::Picture p = test::grab(r);
        ASSERT_EQ(p.width, 320);
        ASSERT_EQ(p.height, 240);
        auto centre = p.at(160, 120);
        EXPECT_GT(centre.r, 150);
        EXPECT_LT(centre.g, 80);
        for (int y : {5, 120, 235}) {
            EXPECT_GT(p.at(101, y).g, 240) << "the column at y " << y;
            EXPECT_LT(p.at(100, y).g, 100) << "left of the column at y " << y;
            EXPECT_LT(p.at(102, y).g, 100) << "right of the column at y " << y;
        }
    }
}

// The platform's lifecycle notices, pushed as SDL sends them on a phone, reach the device through
// the window's events: drawing stops in the background and comes back; low memory drops the GPU
// copies of what the last frame did not draw.
TEST(Renderer, LifecycleEventsStopDrawingAndLowMemoryDropsWhatIsNotOnScreen) {
    RV_OPEN_TEST_WINDOW(window, 160, 120);
    Stage s(std::move(window));
    auto textured = [] {
        auto t = std::make_shared<Texture>();
        t->width = t->height = 4;
        t->rgba.assign(4 * 4 * 4, 200);
        auto m = std::make_shared<Material>();
        m->texture = t;
        return m;
    };
    MeshRef box = std::make_shared<const Mesh>(procedural::box({0.5f, 0.5f, 0.5f}));
    s.add(box, {-0.5f, 0, 0}, textured());
    MeshRenderer* offstage = s.add(box, {0.5f, 0, 0}, textured());
    MeshRenderer* mover = s.add(box, {0, 1, 0});
    s.e.step(1.0 / 60);
    ASSERT_EQ(s.r->uploadedTextures(), 2u);

    auto push = [](Uint32 type) {
        SDL_Event ev{};
        ev.type = type;
        ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
    };
    auto deliver = [&] {
        std::vector<WindowEvent::Kind> kinds;
        for (const WindowEvent& ev : s.r->window().pollEvents())
            if (deliverLifecycle(ev, s.e)) kinds.push_back(ev.kind);
        return kinds;
    };
    deliver();  // whatever the window itself queued (shown, exposed)
    push(SDL_APP_WILLENTERBACKGROUND);
    push(SDL_APP_DIDENTERBACKGROUND);
    EXPECT_EQ(deliver(), (std::vector<WindowEvent::Kind>{WindowEvent::Background, WindowEvent::Background}));
    EXPECT_TRUE(s.e.inBackground());
    const std::int64_t drawn = s.r->lastFrame().frame;
    mover->gameObject().setPosition({0, 1.2f, 0});  // a picture that would have changed
    s.e.step(1.0 / 60);
    s.e.step(1.0 / 60);
    EXPECT_EQ(s.r->lastFrame().frame, drawn) << "nothing is drawn in the background";

    push(SDL_APP_WILLENTERFOREGROUND);  // not interactive yet: no notice
    push(SDL_APP_DIDENTERFOREGROUND);
    EXPECT_EQ(deliver(), std::vector<WindowEvent::Kind>{WindowEvent::Foreground});
    s.e.step(1.0 / 60);
    EXPECT_EQ(s.r->lastFrame().frame, s.e.time().frameCount) << "drawing is back";

    offstage->gameObject().setActive(false);
    s.e.step(1.0 / 60);
    push(SDL_APP_LOWMEMORY);
    EXPECT_EQ(deliver(), std::vector<WindowEvent::Kind>{WindowEvent::LowMemory});
    EXPECT_EQ(s.r->uploadedTextures(), 1u) << "the texture not drawn last frame is dropped";
    offstage->gameObject().setActive(true);
    s.e.step(1.0 / 60);
    EXPECT_EQ(s.r->uploadedTextures(), 2u) << "and uploaded again when it shows";

    push(SDL_APP_TERMINATING);
    EXPECT_EQ(deliver(), std::vector<WindowEvent::Kind>{WindowEvent::Terminating});
}

// A frame that would show the same picture as the last one is not drawn; anything in the picture
// that changes, or a lost window content, draws it again.
TEST(Renderer, AStillPictureIsNotDrawnAgain) {
    RV_OPEN_TEST_WINDOW(window, 160, 120);
    Stage s(std::move(window));
    auto mat = std::make_shared<Material>();
    MeshRenderer* box = s.add(std::make_shared<const Mesh>(procedural::box({1, 1, 1})), {0, 0, 0}, mat);
    s.e.step(1.0 / 60);
    const std::int64_t first = s.r->lastFrame().frame;
    s.e.step(1.0 / 60);
    s.e.step(1.0 / 60);
    EXPECT_EQ(s.r->lastFrame().frame, first) << "nothing changed: nothing drawn";
    EXPECT_EQ(s.r->unchangedFrames(), 2);
    EXPECT_EQ(s.r->lastFrame().worldDrawCalls, 1) << "the figures stay those of the picture on screen";

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"an object moves",
         [&] {
             box->gameObject().setPosition({0.1f, 0, 0});
         }},
        {"a material changes",
         [&] {
             mat->color = {0.2f, 0.9f, 0.2f, 1};
         }},
        {"the camera moves",
         [&] {
             Camera::main(s.e)->gameObject().setPosition({0, 1, 5});
         }},
        {"the light dims", [&] { s.e.findObjectOfType<Light>()->intensity = 0.5f; }},
        {"the window's content was lost", [&] { s.r->invalidate(); }},
    };
    for (const Case& c : cases) {
        c.change();
        s.e.step(1.0 / 60);
        EXPECT_EQ(s.r->lastFrame().frame, s.e.time().frameCount) << c.what;
        s.e.step(1.0 / 60);
        EXPECT_EQ(s.r->lastFrame().frame, s.e.time().frameCount - 1) << c.what << ", then still again";
    }
    const std::int64_t still = s.r->lastFrame().frame;
    s.e.run(Renderer::kRefreshSeconds + 0.1, 1.0 / 60);
    EXPECT_GT(s.r->lastFrame().frame, still) << "and redrawn now and then regardless";
}

}  // namespace
}  // namespace rv
