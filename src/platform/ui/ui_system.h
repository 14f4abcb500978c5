// The UI system of a device: lays out the retained widgets, takes pointer presses that land on
// them (so they never reach the world behind), clicks buttons, focuses text fields and types into
// them, and — when the device has a renderer — draws the widgets over the world with Dear ImGui.
//
// A button clicks when a press that began on it is released over it. A press on a text field
// focuses it (a press anywhere else ends the focus); typed text and editing keys go to the
// focused field. Without a renderer (headless) everything but the drawing works the same.
//
// Usage:
//   auto& ui = engine.addSystem<UiSystem>();   // after InputSystem and Renderer, if any
//   ui.rectOf(*button->gameObject())           // where the player sees it
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine_system.h"
#include "platform/core/ref.h"
#include "platform/ui/ui_layout.h"
#include "platform/ui/widgets.h"

namespace rv {

class InputSystem;
class Renderer;
class UiPainter;

inline constexpr const char* kDefaultUiFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct UiOptions {
    std::string fontPath = kDefaultUiFont;
};

class UiSystem : public EngineSystem {
  public:
    explicit UiSystem(UiOptions options = {});
    ~UiSystem() override;

    void attached(Engine& e) override;
    void inputPhase(Engine& e) override;
    void shutdown(Engine& e) override;

    // Done on attach for the systems already added; call these for ones added later.
    void connectInput(InputSystem& input);
    void connectRenderer(Renderer& renderer);

    // --- layout on the device's current screen
    std::vector<UiElement> layout() const;
    std::optional<ScreenRect> rectOf(const GameObject& o) const;
    // The object of the topmost widget that takes a press at `px`, or null.
    GameObject* widgetAt(Vec2 px) const;
    // The button a press at `px` would click, or null.
    Button* buttonAt(Vec2 px) const;

    // --- text entry, applied in the next input phase in arrival order
    void textInput(const std::string& utf8);
    // "backspace" deletes a character; "return" (or the keypad's enter) ends the focus and
    // submits the field; "escape" and "tab" end the focus.
    void editKey(const std::string& key);
    InputField* focusedField() const { return focused_.get(); }
    void focus(InputField* field);

    // The button held down under the pointer right now (drawn pressed), if any.
    Button* pressedButton() const { return pressed_.get(); }
    bool drawing() const { return painter_ != nullptr; }

  private:
    bool takePress(Vec2 px);
    // Builds this frame's drawing of the widgets; the renderer submits it after the world.
    std::uint64_t prepare(Engine& e);

    UiOptions options_;
    Engine* engine_ = nullptr;
    InputSystem* input_ = nullptr;
    Ref<Button> pressed_;
    Ref<InputField> focused_;
    struct Edit {
        bool key;
        std::string value;
    };
    std::vector<Edit> edits_;
    std::unique_ptr<UiPainter> painter_;
};

}  // namespace rv
