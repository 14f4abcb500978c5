// Every screen of the game laid out for every window shape, without drawing: what the player can
// see or press stands wholly on screen and clear of everything else they can see or press; on a
// phone-sized screen (1280x720 either way up) buttons are big enough to tap and text is big
// enough to read; the menu's display ball is not hidden behind the UI and the ball on the
// approach can be taken with a finger.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "lane/lane_names.h"
#include "lane/score_sheet.h"
#include "platform/anim/animator.h"
#include "platform/render/camera.h"
#include "platform/ui/text_fit.h"
#include "platform/ui/ui_layout.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/widgets.h"
#include "support/device.h"
#include "support/screens.h"

namespace rv {
namespace {

constexpr float kTolerance = 0.5f;  // screen pixels
constexpr float kMinTapPixels = 44;
constexpr float kMinTextPixels = 14;

// A thing the player sees or presses: a button with its label and picture, a text field, a
// text that says something, or a picture with nothing inside it. Panels and cards are only
// where these stand.
struct Widget {
    const UiElement* element;
    std::string name;
    bool pressable;
};

bool inside(const GameObject* o, const GameObject* ancestor) {
    for (const GameObject* p = o->parent(); p; p = p->parent())
        if (p == ancestor) return true;
    return false;
}

bool coversScreen(const UiElement& e, Vec2 screen) {
    return e.image && e.image->raycastTarget && e.rect.x <= kTolerance && e.rect.y <= kTolerance &&
           e.rect.right() >= screen.x - kTolerance && e.rect.bottom() >= screen.y - kTolerance;
}

// The widgets on the topmost full-screen layer (the screen itself, a modal's dimmed backdrop, a
// full-screen panel, an ad), in drawing order.
std::vector<Widget> visibleWidgets(const std::vector<UiElement>& layout, Vec2 screen) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (coversScreen(layout[i], screen)) from = i;
    std::vector<Widget> out;
    const GameObject* unit = nullptr;  // the button or field whose parts are already counted
    for (std::size_t i = from; i < layout.size(); ++i) {
        const UiElement& e = layout[i];
        if (unit && inside(e.object, unit)) continue;
        const bool leaf = e.object->children().empty();
        if (e.button || e.field) {
            unit = e.object;
            out.push_back({&e, e.object->name, true});
        } else if (e.text && !e.text->text.empty()) {
            out.push_back({&e, e.object->name, false});
        } else if (e.image && leaf && i != from) {
            out.push_back({&e, e.object->name, false});
        }
    }
    return out;
}

bool overlap(const ScreenRect& a, const ScreenRect& b) {
    const float w = std::min(a.right(), b.right()) - std::max(a.x, b.x);
    const float h = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
    return w > kTolerance && h > kTolerance;
}

std::string describe(const ScreenRect& r) {
    std::ostringstream s;
    s << "(" << r.x << ", " << r.y << ") " << r.w << "x" << r.h;
    return s.str();
}

int explicitLines(const std::string& s) {
    return 1 + static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

// A disc on screen: the display ball as the camera sees it.
struct Disc {
    Vec2 centre;
    float radius;
};

Disc onScreen(const Camera& cam, const GameObject& ball, float worldRadius) {
    Vec3 c = cam.worldToScreen(ball.position());
    Vec3 top =
        cam.worldToScreen(ball.position() + cam.gameObject().rotation().rotate({0, 1, 0}) * worldRadius);
    return {{c.x, c.y}, std::abs(c.y - top.y)};
}

bool touches(const Disc& d, const ScreenRect& r) {
    const float x = std::clamp(d.centre.x, r.x, r.right());
    const float y = std::clamp(d.centre.y, r.y, r.bottom());
    return std::hypot(d.centre.x - x, d.centre.y - y) < d.radius - kTolerance;
}

const TextMeasure& uiFont() {
    static const TextMeasure m(kDefaultUiFont);
    return m;
}

// Every throw cell of every sheet on screen takes "10" on one line, and a name that is cut short
// is still drawn at a size that can be read.
void checkSheets(const std::vector<UiElement>& layout, const std::string& where, bool phoneSized) {
    ASSERT_TRUE(uiFont().loaded()) << kDefaultUiFont;
    for (const UiElement& el : layout) {
        if (!el.text || !el.object->getComponentInParent<PlayerScoreTable>()) continue;
        if (el.object->name.rfind("Throw", 0) == 0) {
            const float px = el.text->fontSize * el.scale;
            EXPECT_LE(uiFont().width("10", px), el.rect.w)
                << where << ": \"10\" does not fit on one line in " << el.object->parent()->parent()->name
                << "/" << el.object->name << " (" << describe(el.rect) << ")";
        }
        if (phoneSized && el.text->bestFit && el.text->minFontSize > 0) {
            EXPECT_GE(el.text->minFontSize * el.scale, kMinTextPixels)
                << where << ": " << el.object->name << " can shrink too small to read";
        }
    }
}

void checkScreen(Engine& e, const std::string& screenName, Vec2 screen) {
    screenOf(e).pixels = screen;
    const auto layout = layoutUi(e, screen);
    const auto widgets = visibleWidgets(layout, screen);
    std::ostringstream where;
    where << screenName << " at " << screen.x << "x" << screen.y;
    const bool phoneSized = (screen.x == 1280 && screen.y == 720) || (screen.x == 720 && screen.y == 1280);
    ASSERT_FALSE(widgets.empty()) << where.str();
    checkSheets(layout, where.str(), phoneSized);

    for (const Widget& w : widgets) {
        const ScreenRect& r = w.element->rect;
        EXPECT_TRUE(r.x >= -kTolerance && r.y >= -kTolerance && r.right() <= screen.x + kTolerance &&
                    r.bottom() <= screen.y + kTolerance)
            << where.str() << ": " << w.name << " at " << describe(r) << " is not wholly on screen";
        if (const Text* t = w.element->text; t && !t->bestFit && !t->text.empty()) {
            EXPECT_LE(explicitLines(t->text) * t->fontSize * w.element->scale, r.h + kTolerance)
                << where.str() << ": the lines of " << w.name << " are taller than its box";
        }
        if (!phoneSized) continue;
        if (w.pressable) {
            EXPECT_TRUE(r.w >= kMinTapPixels && r.h >= kMinTapPixels)
                << where.str() << ": " << w.name << " is " << describe(r) << ", too small to tap";
        }
        if (const Text* t = w.element->text) {
            EXPECT_GE(t->fontSize * w.element->scale, kMinTextPixels)
                << where.str() << ": " << w.name << " is too small to read";
        }
    }
    for (std::size_t i = 0; i < widgets.size(); ++i)
        for (std::size_t j = i + 1; j < widgets.size(); ++j)
            EXPECT_FALSE(overlap(widgets[i].element->rect, widgets[j].element->rect))
                << where.str() << ": " << widgets[i].name << " " << describe(widgets[i].element->rect)
                << " overlaps " << widgets[j].name << " " << describe(widgets[j].element->rect);

    // A card that holds the game takes every press, so nothing reaches the lane behind it.
    if (screenName == "pause" || screenName == "restart question") {
        constexpr float kProbeStep = 16;
        int reachWorld = 0;
        for (float y = kProbeStep / 2; y < screen.y; y += kProbeStep)
            for (float x = kProbeStep / 2; x < screen.x; x += kProbeStep)
                if (!pressTargetAt(layout, {x, y})) ++reachWorld;
        EXPECT_EQ(reachWorld, 0) << where.str() << ": presses reach the lane behind the card";
    }

    Camera* cam = Camera::main(e);
    if (screenName == "menu") {
        GameObject* ball = e.findByName("DisplayBall");
        ASSERT_TRUE(cam && ball);
        // The ball mesh is a unit sphere's worth of lane ball, scaled up.
        const Disc d = onScreen(*cam, *ball, 0.109f * ball->localScale().x);
        EXPECT_TRUE(d.centre.x - d.radius > 0 && d.centre.x + d.radius < screen.x &&
                    d.centre.y - d.radius > 0 && d.centre.y + d.radius < screen.y)
            << where.str() << ": the display ball is cut off";
        for (const Widget& w : widgets)
            EXPECT_FALSE(touches(d, w.element->rect))
                << where.str() << ": " << w.name << " covers the display ball";
    }
    if (screenName == "single lane" || screenName == "computer lane" || screenName == "first-time hint" ||
        screenName == "replay offered") {
        GameObject* ball = e.findWithTag(lane_names::kBallTag);
        ASSERT_TRUE(cam && ball) << where.str();
        Vec3 px = cam->worldToScreen(ball->position());
        const UiElement* over = pressTargetAt(layout, {px.x, px.y});
        EXPECT_EQ(over, nullptr) << where.str() << ": " << (over ? over->object->name : "")
                                 << " is over the ball";
    }
}

TEST(ScreenLayout, EveryScreenFitsEveryWindowShape) {
    for (const test::Screen& s : test::allScreens()) {
        test::Device d;
        s.show(d.engine());
        ASSERT_NE(d->findByName(s.shows), nullptr) << s.name << ": " << s.shows << " is not on screen";
        for (Vec2 size : test::screenSizes())
            checkScreen(d.engine(), s.name, size);
    }
}

// A closed sheet is wholly out of view, in the lanes with one sheet and with two.
TEST(ScreenLayout, AClosedSheetLeavesNothingOnScreen) {
    for (const test::Screen& s : test::allScreens()) {
        if (s.shows != "PlayerScoreTable" && s.shows != "AI_ScoreTable" && s.shows != "PlayersTurnText")
            continue;
        test::Device d;
        s.show(d.engine());
        GameObject* area = d->findByName("SheetArea");
        ASSERT_NE(area, nullptr) << s.name;
        area->getComponent<Animator>()->setBool("Open", false);
        d.run(1);
        for (Vec2 size : test::screenSizes()) {
            for (const UiElement& el : layoutUi(d.engine(), size)) {
                if (!inside(el.object, area)) continue;
                EXPECT_LE(el.rect.bottom(), kTolerance)
                    << s.name << " at " << size.x << "x" << size.y << ": " << el.object->name << " at "
                    << describe(el.rect) << " shows below the top edge";
            }
        }
    }
}

}  // namespace
}  // namespace rv
