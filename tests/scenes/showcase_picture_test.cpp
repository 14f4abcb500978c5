// The showcase drawn under a real GL context: the pins, the lane and the score sheet are where
// the camera and the layout say they are.
#include <gtest/gtest.h>

#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui_system.h"
#include "scenes/lane_layout.h"
#include "scenes/showcase.h"
#include "support/gl_device.h"

namespace rv {
namespace {

struct Drawn {
    Engine e;
    Renderer* renderer = nullptr;
    UiSystem* ui = nullptr;
};

int darkPixels(const test::Picture& p, ScreenRect r) {
    int n = 0;
    for (int y = static_cast<int>(r.y) + 1; y < static_cast<int>(r.bottom()) - 1; ++y)
        for (int x = static_cast<int>(r.x) + 1; x < static_cast<int>(r.right()) - 1; ++x) {
            auto px = p.at(x, y);
            if (px.r < 90 && px.g < 90 && px.b < 90) ++n;
        }
    return n;
}

TEST(ShowcasePicture, PinsLaneAndScoreSheetAreWhereTheyShouldBe) {
    RV_OPEN_TEST_WINDOW(window, 1280, 720);
    Engine e;
    e.addSystem<InputSystem>();
    auto& r = e.addSystem<Renderer>(std::move(window));
    auto& ui = e.addSystem<UiSystem>();
    e.scenes().add(scenes::kShowcaseScene, "Showcase", scenes::buildShowcase);
    scenes::showcaseOptions(e).view = scenes::ShowcaseView::PinDeck;
    e.loadScene(scenes::kShowcaseScene);
    e.step(1.0 / 60);
    e.step(1.0 / 60);
    test::Picture p = test::grab(r);
    ASSERT_EQ(p.width, 1280);
    Camera* cam = Camera::main(e);

    // Every pin's body is pin-white where the camera puts it.
    for (int i = 0; i < 10; ++i) {
        Vec3 body = layout::pinSpot(i) + Vec3{0, 0.15f, 0};
        auto px = p.at(cam->worldToScreen(body));
        EXPECT_GT(px.r, 160) << "pin " << i + 1;
        EXPECT_GT(px.b, 150) << "pin " << i + 1;
        EXPECT_LT(std::abs(px.r - px.b), 45) << "pin " << i + 1;
    }
    // The boards in front of the head pin are maple: warm and light.
    auto lane =
        p.at(cam->worldToScreen({layout::kHeadPinDistance - 1.2f, layout::kLaneTopY, layout::kLaneCentreZ}));
    EXPECT_GT(lane.r, 140);
    EXPECT_GT(lane.r, lane.b + 40);

    // The sheet: a "-" in round 7's cells, nothing in round 10's third cell.
    GameObject* dash = e.findByName("PlayerScoreTableRound7")->findChild("Throw1");
    GameObject* empty = e.findByName("PlayerScoreTableRound10")->findChild("Throw3");
    ASSERT_TRUE(dash && empty);
    EXPECT_EQ(dash->getComponent<Text>()->text, "-");
    ScreenRect dashCell = *ui.rectOf(*dash), emptyCell = *ui.rectOf(*empty);
    EXPECT_GE(darkPixels(p, dashCell), 3);
    EXPECT_EQ(darkPixels(p, emptyCell), 0);
    auto paper = p.at(Vec2{dashCell.x + 2, dashCell.y + 2});
    EXPECT_GT(paper.r, 200);
}

}  // namespace
}  // namespace rv
