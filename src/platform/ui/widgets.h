// Retained user-interface widgets. They are components on ordinary game objects: a panel is an
// object (shown and hidden with its active flag) with an Image background; text, images, buttons
// and text fields are what components write to and what tests read, exactly what the player sees.
// The UI system lays them out against the canvas's reference resolution and draws them.
//
// Layout follows anchors: a RectTransform's anchors are fractions of the parent's rectangle; with
// both anchors equal the rectangle has `size` and sits at `position` from the anchor point
// (y up); with anchors apart it stretches and `size` is added to the stretched extent. A screen
// whose shape differs between orientations gives an object a LandscapeRect as well: the layout
// places the object by it while the canvas is wider than it is tall.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace rv {

class RectTransform : public Component {
  public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 position{0, 0};  // of the pivot, from the anchor point, in reference pixels
    Vec2 size{100, 100};

    void setAnchors(Vec2 min, Vec2 max) {
        anchorMin = min;
        anchorMax = max;
    }
    // Fills the parent with a margin of `inset` reference pixels on every side.
    void stretch(float inset = 0) {
        anchorMin = {0, 0};
        anchorMax = {1, 1};
        position = {0, 0};
        size = {-2 * inset, -2 * inset};
    }
};

// Where an object stands while its canvas is in landscape (wider than tall), in place of its
// RectTransform's values, which then place it in portrait only. The fields mean what they mean
// on a RectTransform. An animation that moves the RectTransform does not move this placement.
class LandscapeRect : public Component {
  public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 position{0, 0};
    Vec2 size{100, 100};
};

enum class CanvasScaling {
    // The reference resolution scaled by the width, the height or a blend (matchWidthOrHeight).
    MatchWidthOrHeight,
    // The reference turned to the screen's orientation (its long side along the screen's long
    // side), scaled as large as it fits whole: the canvas is never smaller than the turned
    // reference in either direction, so a layout authored within it is never cut off, and the
    // short sides match on a screen of the reference's shape, whichever way it is held.
    FitTurnedReference,
};

// Root of a UI tree; its rectangle is the screen.
class Canvas : public Component {
  public:
    Vec2 referenceResolution{1080, 1920};
    CanvasScaling scaling = CanvasScaling::MatchWidthOrHeight;
    // With MatchWidthOrHeight: 0 scales with the width, 1 with the height, in between a
    // geometric blend.
    float matchWidthOrHeight = 0.5f;
    int sortOrder = 0;
};

// A picture: RGBA pixels, row 0 at the top.
struct Sprite {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};
using SpriteRef = std::shared_ptr<const Sprite>;

enum class TextAlign { Left, Center, Right };

class Text : public Component {
  public:
    std::string text;
    float fontSize = 36;  // reference pixels
    Color color{1, 1, 1, 1};
    TextAlign align = TextAlign::Center;
    bool outline = false;
    // Shrinks the text (never enlarges it) until each of its lines fits the rectangle's width
    // and all of them its height, instead of breaking lines where a word would overflow: for
    // labels and names that must stay on one line whatever their length or the screen's shape.
    bool bestFit = false;
    // With bestFit: the smallest size it shrinks to (0: no limit); a line still too wide at that
    // size is cut short and ends in "...", so a long name stays readable.
    float minFontSize = 0;
};

class Image : public Component {
  public:
    SpriteRef sprite;  // none draws a plain rectangle of `color`
    Color color{1, 1, 1, 1};
    float cornerRadius = 0;
    bool preserveAspect = false;
    // Blocks pointer presses from reaching the world behind it.
    bool raycastTarget = true;
};

class Button : public Component {
  public:
    bool interactable = true;
    Color pressedTint{0.8f, 0.8f, 0.8f, 1};
    void addListener(std::function<void()> action) { onClick_.push_back(std::move(action)); }
    void removeAllListeners() { onClick_.clear(); }
    // What a tap on the button does: every click action, in the order added.
    void click();
    std::size_t listenerCount() const { return onClick_.size(); }

  private:
    std::vector<std::function<void()>> onClick_;
};

class InputField : public Component {
  public:
    std::string text;
    std::string placeholder;
    std::size_t characterLimit = 0;  // characters (not bytes); 0: no limit
    bool focused = false;
    // Takes the keyboard as soon as it is shown (the caret blinks in it, a phone shows its
    // keyboard), so the player can type without tapping it first.
    bool focusOnShow = false;
    // Keyboard input as it arrives, respecting the limit.
    void type(const std::string& s);
    void backspace();
    // What the Enter key does while the field has the keyboard: every submit action, in order.
    void addSubmitListener(std::function<void()> action) { onSubmit_.push_back(std::move(action)); }
    void submit();

    void onEnable() override;

  private:
    std::vector<std::function<void()>> onSubmit_;
};

}  // namespace rv
