// Helpers that author UI objects the way a scene editor would: a canvas, panels, texts, buttons
// and text fields, each a game object with a RectTransform under its parent. A canvas fits its
// 1080x1920 reference to the screen turned to the screen's orientation, so a screen is authored
// twice where its shape differs: the Rect given to a builder places the object in portrait
// (1080 wide, at least 1920 tall), and landscape() adds where it stands in landscape (at least
// 1920x1080). An object without a landscape placement stands the same in both.
#pragma once

#include <functional>
#include <string>

#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace rv::ui {

struct Rect {
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 position{0, 0};
    Vec2 size{100, 100};
    Vec2 pivot{0.5f, 0.5f};

    static Rect at(Vec2 anchor, Vec2 position, Vec2 size) {
        return {anchor, anchor, position, size, {0.5f, 0.5f}};
    }
    static Rect fill(float inset = 0) {
        return {{0, 0}, {1, 1}, {0, 0}, {-2 * inset, -2 * inset}, {0.5f, 0.5f}};
    }
};

// Places `o` by `r` while its canvas is in landscape; returns `o`.
GameObject* landscape(GameObject* o, const Rect& r);
template <class Widget>
Widget* landscape(Widget* w, const Rect& r) {
    landscape(&w->gameObject(), r);
    return w;
}

GameObject* canvas(Engine& e, const std::string& name, Vec2 referenceResolution = {1080, 1920});
GameObject* node(Engine& e, GameObject* parent, const std::string& name, const Rect& r);
GameObject* panel(Engine& e, GameObject* parent, const std::string& name, const Rect& r, Color color);
Text* text(Engine& e, GameObject* parent, const std::string& name, const std::string& value, const Rect& r,
           float fontSize = 36, Color color = {1, 1, 1, 1}, TextAlign align = TextAlign::Center);
Button* button(Engine& e, GameObject* parent, const std::string& name, const std::string& label,
               const Rect& r, Color color, std::function<void()> action = {});
InputField* inputField(Engine& e, GameObject* parent, const std::string& name, const std::string& placeholder,
                       const Rect& r);

}  // namespace rv::ui
