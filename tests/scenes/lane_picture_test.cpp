// The single-player lane as the player sees it: drawn in a real window under the lane camera.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "frontend/developer_tools.h"
#include "lane/game_manager.h"
#include "lane/lane_names.h"
#include "platform/anim/animator.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/system/system.h"
#include "platform/ui/ui_system.h"
#include "scenes/scenes.h"
#include "support/gl_device.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

TEST(LanePicture, PinsStandWhereTheCameraSeesThemAndTheSheetShowsDashes) {
    RV_OPEN_TEST_WINDOW(window, 1280, 720);
    Engine e;
    e.prefs().setInt("Sound_Volume", 0);
    auto& services = e.addSystem<SystemServices>();
    auto& input = e.addSystem<InputSystem>();
    e.addSystem<PhysicsSystem>();
    e.addSystem<AnimationSystem>();
    auto& r = e.addSystem<Renderer>(std::move(window));
    e.addSystem<UiSystem>();
    scenes::registerAll(e);
    GameObject* tools = e.createObject("DeveloperTools");
    tools->addComponent<TakeScreenshot>();
    e.keepAcrossScenes(tools);
    e.loadScene(scenes::kSinglePlayerLaneScene);
    // The first set stands at 3.3 s; the sheet is in view while the lane is "Open" (the first
    // reset opens it, the ball's arrival closes it), so look once the pins stand and again early.
    // Frames of 0.1 s keep the number of software-rendered frames small.
    for (int i = 0; i < 5; ++i)
        e.step(0.1);
    test::Picture early = test::grab(r);
    GameManager* gm = GameManager::instance(e).get();
    ASSERT_NE(gm, nullptr);
    auto cellRect = e.system<UiSystem>()->rectOf(gm->ScoreTable->Table[0].Frame_1_Text->gameObject());
    for (int i = 0; i < 30; ++i)
        e.step(0.1);
    ASSERT_EQ(e.findAllWithTag(lane_names::kPinTag).size(), 10u);
    test::Picture p = test::grab(r);
    ASSERT_EQ(p.width, 1280);

    // Every pin's neck and crown (ivory and red) are where worldToScreen puts them, against the
    // dark masking behind the deck.
    Camera* cam = Camera::main(e);
    int pinsSeen = 0;
    for (GameObject* pin : e.findAllWithTag(lane_names::kPinTag)) {
        Vec3 s = cam->worldToScreen(pin->position() + Vec3{0, 0.3f, 0});
        auto px = p.at(s);
        if (px.r > 120 && px.r + px.g + px.b > 300) ++pinsSeen;
    }
    EXPECT_GE(pinsSeen, 6) << "front pins hide some of the back row";

    // The lane's boards between the foul line and the pins are wood-coloured: red over blue.
    auto board = p.at(cam->worldToScreen({9.0f, 0.291f, -0.34f}));
    EXPECT_GT(board.r, board.b + 40);

    // The score sheet reads "-" in its cells while open: the first cell's centre is light.
    EXPECT_EQ(gm->ScoreTable->Table[0].Frame_1_Text->text, "-");
    ASSERT_TRUE(cellRect.has_value());
    // Beside the dash, still inside the white cell.
    auto cellPx = early.at(Vec2{cellRect->x + cellRect->w * 0.2f, cellRect->y + cellRect->h * 0.5f});
    EXPECT_GT(cellPx.r + cellPx.g + cellPx.b, 600) << "a white cell with a dash";

    // F9 writes screenshot1.png, then skips names that exist.
    const fs::path dir = fs::temp_directory_path() / ("rv-shots-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    {
        std::FILE* f = std::fopen("screenshot2.png", "w");
        std::fclose(f);
    }
    input.keyDown("f9");
    e.step(1.0 / 60);
    input.keyUp("f9");
    e.step(1.0 / 60);
    input.keyDown("f9");
    e.step(1.0 / 60);
    e.step(1.0 / 60);  // held: no second capture
    fs::current_path(old);
    EXPECT_TRUE(fs::exists(dir / "screenshot1.png"));
    EXPECT_TRUE(fs::exists(dir / "screenshot3.png"));
    EXPECT_FALSE(fs::exists(dir / "screenshot4.png"));
    EXPECT_EQ(tools->getComponent<TakeScreenshot>()->screenshotCount, 3);
    int w = 0, h = 0, n = 0;
    unsigned char* png = stbi_load((dir / "screenshot3.png").c_str(), &w, &h, &n, 4);
    ASSERT_NE(png, nullptr) << "a real PNG";
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    stbi_image_free(png);
    fs::remove_all(dir);
    (void)services;
}

}  // namespace
}  // namespace rv
