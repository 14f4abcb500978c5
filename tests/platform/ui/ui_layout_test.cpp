#include "platform/ui/ui_layout.h"

#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/ui/widgets.h"
#include "scenes/ui_builder.h"

namespace rv {
namespace {

void expectRect(const ScreenRect& r, ScreenRect want, const char* what) {
    EXPECT_NEAR(r.x, want.x, 0.01) << what;
    EXPECT_NEAR(r.y, want.y, 0.01) << what;
    EXPECT_NEAR(r.w, want.w, 0.01) << what;
    EXPECT_NEAR(r.h, want.h, 0.01) << what;
}

const UiElement* find(const std::vector<UiElement>& l, const GameObject* o) {
    for (const UiElement& e : l)
        if (e.object == o) return &e;
    return nullptr;
}

// A 1000x500 reference canvas on a 2000x1000 screen: two screen pixels per reference pixel.
TEST(UiLayout, AnchorsPivotsAndStretchPlaceRectanglesInScreenPixels) {
    Engine e;
    GameObject* canvas = ui::canvas(e, "Canvas", {1000, 500});
    struct Case {
        const char* what;
        ui::Rect rect;
        ScreenRect want;
    } cases[] = {
        {"centred", ui::Rect::at({0.5f, 0.5f}, {0, 0}, {100, 50}), {900, 450, 200, 100}},
        {"top-left, pivot top-left", {{0, 1}, {0, 1}, {10, -20}, {100, 50}, {0, 1}}, {20, 40, 200, 100}},
        {"offset from the centre, y up",
         ui::Rect::at({0.5f, 0.5f}, {100, 50}, {100, 50}),
         {1100, 350, 200, 100}},
        {"stretched with an inset", ui::Rect::fill(10), {20, 20, 1960, 960}},
        {"stretched across the bottom", {{0, 0}, {1, 0}, {0, 5}, {-40, 60}, {0.5f, 0}}, {40, 870, 1920, 120}},
    };
    std::vector<GameObject*> nodes;
    for (auto& c : cases)
        nodes.push_back(ui::node(e, canvas, c.what, c.rect));
    // A child fills its parent's rectangle, wherever that is.
    GameObject* child = ui::node(e, nodes[1], "child", ui::Rect::fill());
    auto l = layoutUi(e, {2000, 1000});
    for (std::size_t i = 0; i < std::size(cases); ++i)
        expectRect(find(l, nodes[i])->rect, cases[i].want, cases[i].what);
    expectRect(find(l, child)->rect, cases[1].want, "child");
    expectRect(find(l, canvas)->rect, {0, 0, 2000, 1000}, "canvas");
}

TEST(UiLayout, CanvasScaleFollowsWidthHeightOrABlend) {
    Canvas c;
    c.referenceResolution = {1000, 500};
    struct {
        float match;
        float want;
    } cases[] = {{0, 2}, {1, 1}, {0.5f, std::sqrt(2.0f)}};
    for (auto& k : cases) {
        c.matchWidthOrHeight = k.match;
        EXPECT_NEAR(canvasScale(c, {2000, 500}), k.want, 1e-4) << k.match;
    }
}

TEST(UiLayout, HiddenPanelsAndLaterCanvasesDecideWhatIsOnTop) {
    Engine e;
    GameObject* back = ui::canvas(e, "Back", {1000, 500});
    GameObject* front = ui::canvas(e, "Front", {1000, 500});
    back->getComponent<Canvas>()->sortOrder = 5;  // drawn over Front despite coming first
    GameObject* lowPanel = ui::panel(e, front, "Low", ui::Rect::fill(), {1, 1, 1, 1});
    GameObject* highPanel =
        ui::panel(e, back, "High", ui::Rect::at({0.5f, 0.5f}, {0, 0}, {100, 100}), {1, 1, 1, 1});
    GameObject* see =
        ui::panel(e, back, "SeeThrough", ui::Rect::at({0, 0}, {50, 50}, {100, 100}), {1, 1, 1, 1});
    see->getComponent<Image>()->raycastTarget = false;
    auto at = [&](Vec2 p) {
        auto l = layoutUi(e, {1000, 500});
        const UiElement* t = pressTargetAt(l, p);
        return t ? t->object : nullptr;
    };
    EXPECT_EQ(at({500, 250}), highPanel);
    EXPECT_EQ(at({50, 450}), lowPanel);  // through the image that takes no presses
    highPanel->setActive(false);
    EXPECT_EQ(at({500, 250}), lowPanel);
    front->setActive(false);
    EXPECT_EQ(at({500, 250}), nullptr);
}

}  // namespace
}  // namespace rv
