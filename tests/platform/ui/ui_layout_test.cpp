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

// The reference turns with the screen and fits whole: the canvas is at least 1080x1920 in
// portrait and 1920x1080 in landscape, and exactly that on a 16:9 screen either way up.
TEST(UiLayout, FittedCanvasTurnsItsReferenceWithTheScreen) {
    Canvas c;
    c.referenceResolution = {1080, 1920};
    c.scaling = CanvasScaling::FitTurnedReference;
    struct {
        Vec2 screen;
        float want;
    } cases[] = {{{720, 1280}, 2.0f / 3}, {{1280, 720}, 2.0f / 3}, {{1000, 1000}, 1000.0f / 1920},
                 {{1080, 2400}, 1},       {{2560, 1080}, 1},       {{1024, 768}, 1024.0f / 1920},
                 {{2160, 3840}, 2}};
    for (auto& k : cases)
        EXPECT_NEAR(canvasScale(c, k.screen), k.want, 1e-4) << k.screen.x << "x" << k.screen.y;
}

// An object with a landscape placement stands by it only while the screen is wider than tall;
// its children follow whichever placement it has.
TEST(UiLayout, LandscapePlacementAppliesOnlyToWideScreens) {
    Engine e;
    GameObject* canvas = ui::canvas(e, "Canvas", {1000, 2000});
    GameObject* box = ui::node(e, canvas, "Box", ui::Rect::at({0.5f, 0}, {0, 100}, {400, 200}));
    ui::landscape(box, ui::Rect::at({1, 0.5f}, {-300, 0}, {600, 200}));
    GameObject* child = ui::node(e, box, "Child", ui::Rect::fill(50));
    GameObject* plain = ui::node(e, canvas, "Plain", ui::Rect::at({0, 1}, {100, -100}, {200, 200}));
    struct Case {
        Vec2 screen;
        ScreenRect box, plain;
    } cases[] = {
        {{1000, 2000}, {300, 1800, 400, 200}, {0, 0, 200, 200}},  // portrait: the RectTransform
        {{2000, 1000}, {1400, 400, 600, 200}, {0, 0, 200, 200}},  // landscape: the LandscapeRect
        {{1000, 1000}, {400, 900, 200, 100}, {0, 0, 100, 100}},   // square counts as portrait
    };
    for (auto& k : cases) {
        auto l = layoutUi(e, k.screen);
        expectRect(find(l, box)->rect, k.box, "box");
        const ScreenRect& b = k.box;
        const float inset = 50 * find(l, box)->scale;
        expectRect(find(l, child)->rect, {b.x + inset, b.y + inset, b.w - 2 * inset, b.h - 2 * inset},
                   "child");
        expectRect(find(l, plain)->rect, k.plain, "plain");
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
