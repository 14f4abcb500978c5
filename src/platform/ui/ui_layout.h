// Where the retained widgets stand on screen: the layout of every active canvas for a screen
// size, computed without any graphics so headless tests can click a button by its rectangle and
// ask which widget covers a pixel. The UI painter draws the same list.
//
// A root canvas fills the screen; its reference resolution scales to the screen by the canvas's
// scaling rule: the width/height match (0 width, 1 height, geometric blend between), or the
// reference turned to the screen's orientation and fitted whole. Each RectTransform is then
// placed in its parent's rectangle as widgets.h describes, in reference pixels with y up; on a
// screen wider than tall an object's LandscapeRect, if it has one, places it instead.
#pragma once

#include <vector>

#include "platform/core/math.h"

namespace rv {

class Engine;
class GameObject;
class Canvas;
class Image;
class Text;
class Button;
class InputField;

// A rectangle in screen pixels, origin at the top-left corner.
struct ScreenRect {
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
    Vec2 centre() const { return {x + w * 0.5f, y + h * 0.5f}; }
    float right() const { return x + w; }
    float bottom() const { return y + h; }
};

struct UiElement {
    GameObject* object = nullptr;
    ScreenRect rect;
    float scale = 1;  // screen pixels per reference pixel of its canvas
    // The widgets on the object that draw or take presses (null when absent or switched off).
    Image* image = nullptr;
    Text* text = nullptr;
    Button* button = nullptr;
    InputField* field = nullptr;
};

// Screen pixels per reference pixel of a root canvas on a screen of `screen` pixels.
float canvasScale(const Canvas& c, Vec2 screen);

// Every object under an active root canvas, in drawing order: canvases by sort order (then
// creation), each tree parents first, children in order. Later elements draw over earlier ones.
std::vector<UiElement> layoutUi(const Engine& e, Vec2 screen);

// The topmost element at `px` that takes a pointer press: an interactable-or-not button, a text
// field, or an image that is a raycast target. Null when the press belongs to the world.
const UiElement* pressTargetAt(const std::vector<UiElement>& layout, Vec2 px);

}  // namespace rv
