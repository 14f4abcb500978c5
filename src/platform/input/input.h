// Pointer (mouse or touch) and keys of one device.
//
// Whatever produces input (the window's events, or a test's virtual finger) feeds events in; the
// input phase of each frame (step 4) applies them in order. A press that begins on a collider
// sends that object's components onPointerDown, then onPointerDrag on every frame while it is
// held (the press frame included), and one onPointerUp when it ends, wherever the pointer is then.
// A press that lands on a blocking UI element never reaches the world behind it. A press can be
// cancelled while it is held: its target gets onPointerCancel at once and nothing more from it,
// and the finger's lift ends it without a call.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/engine_system.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace rv {

class GameObject;

class InputSystem : public EngineSystem {
  public:
    // --- feeding; positions are screen pixels, origin at the top-left
    void pointerDown(Vec2 px);
    void pointerMove(Vec2 px);
    void pointerUp(Vec2 px);
    void keyDown(const std::string& key);  // lower-case names: "f9", "escape", "space", "a"
    void keyUp(const std::string& key);
    // Takes the press under way from its target (onPointerCancel, then no drag or up); the finger
    // stays down, and nothing it does reaches the world until it is lifted.
    void cancelPress();

    // --- reading
    Vec2 pointerPosition() const { return position_; }
    bool pointerHeld() const { return held_; }
    bool pointerPressedThisFrame() const { return pressedThisFrame_; }
    bool keyPressedThisFrame(const std::string& key) const { return keysPressed_.count(key) != 0; }
    bool keyHeld(const std::string& key) const { return keysHeld_.count(key) != 0; }
    // The back key went down this frame: a phone's back button, or Escape standing in for it on
    // a desktop.
    bool backPressedThisFrame() const {
        return keyPressedThisFrame(kEscapeKey) || keyPressedThisFrame(kPhoneBackKey);
    }
    static constexpr const char* kEscapeKey = "escape";
    static constexpr const char* kPhoneBackKey = "ac back";  // the window's name for the back button
    // The object the current press began on, if any.
    GameObject* pressTarget() const { return target_.get(); }

    // --- hooks: the physics system names the object under a pixel; the UI system says whether
    // a pixel is covered by a blocking widget (and takes the press itself).
    using Picker = std::function<GameObject*(Vec2)>;
    using UiGate = std::function<bool(Vec2)>;
    void setPicker(Picker p) { picker_ = std::move(p); }
    void setUiGate(UiGate g) { uiGate_ = std::move(g); }

    void attached(Engine& e) override { engine_ = &e; }
    void inputPhase(Engine& e) override;

  private:
    struct Event {
        enum Kind { Down, Move, Up, KeyDown, KeyUp } kind;
        Vec2 px;
        std::string key;
    };
    Engine* engine_ = nullptr;
    std::vector<Event> queue_;
    Vec2 position_{};
    bool held_ = false;
    bool pressedThisFrame_ = false;
    Ref<GameObject> target_;
    std::set<std::string> keysPressed_, keysHeld_;
    Picker picker_;
    UiGate uiGate_;
};

}  // namespace rv
