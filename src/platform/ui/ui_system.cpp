/*
 * Connects the widget layout to input and rendering. The input system offers each press through a
 * gate; a press that hits a widget is claimed, and the button and field under it are remembered.
 * The input phase later turns the release into a click and applies queued typing to the focused
 * field, while the renderer's overlay callbacks prepare and submit the drawing. The layout is
 * computed afresh for each query, so hits follow the widgets' current places.
 */
#include "platform/ui/ui_system.h"

#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui_painter.h"

namespace rv {

namespace {

Button* buttonOf(const UiElement& e) {
    if (e.button) return e.button;
    // A press on a button's own picture or label counts as a press on the button.
    Button* b = e.object->getComponentInParent<Button>();
    // Only the button the lookup returns is considered; if it is switched off, the search does not
    // go on to one further up.
    return b && b->isActiveAndEnabled() ? b : nullptr;
}

InputField* fieldOf(const UiElement& e) {
    if (e.field) return e.field;
    InputField* f = e.object->getComponentInParent<InputField>();
    return f && f->isActiveAndEnabled() ? f : nullptr;
}

}  // namespace

UiSystem::UiSystem(UiOptions options) : options_(std::move(options)) {}

UiSystem::~UiSystem() = default;

void UiSystem::attached(Engine& e) {
    // Must be set before connectRenderer(), which takes the log from it.
    engine_ = &e;
    if (auto* in = e.system<InputSystem>()) connectInput(*in);
    if (auto* r = e.system<Renderer>()) connectRenderer(*r);
}

void UiSystem::shutdown(Engine&) {
    // The overlay callbacks outlive the painter, so they test painter_ and then report nothing
    // drawn.
    painter_.reset();
}

void UiSystem::connectInput(InputSystem& input) {
    input_ = &input;
    input.setUiGate([this](Vec2 px) { return takePress(px); });
}

void UiSystem::connectRenderer(Renderer& renderer) {
    painter_ = std::make_unique<UiPainter>(renderer.window(), engine_->log(), options_.fontPath);
    renderer.addOverlay([this](Engine&) { return painter_ ? painter_->submit() : 0; },
                        [this](Engine& e) { return prepare(e); });
}

std::vector<UiElement> UiSystem::layout() const {
    if (!engine_) return {};
    return layoutUi(*engine_, screenOf(*engine_).pixels);
}

std::optional<ScreenRect> UiSystem::rectOf(const GameObject& o) const {
    for (const UiElement& e : layout())
        if (e.object == &o) return e.rect;
    return std::nullopt;
}

GameObject* UiSystem::widgetAt(Vec2 px) const {
    // The hit points into this vector, so it needs a name that outlives the use.
    auto l = layout();
    const UiElement* e = pressTargetAt(l, px);
    return e ? e->object : nullptr;
}

Button* UiSystem::buttonAt(Vec2 px) const {
    auto l = layout();
    const UiElement* e = pressTargetAt(l, px);
    return e ? buttonOf(*e) : nullptr;
}

bool UiSystem::takePress(Vec2 px) {
    auto l = layout();
    const UiElement* e = pressTargetAt(l, px);
    // A new press replaces the old one even when it lands on nothing.
    pressed_.reset();
    if (!e) {
        focus(nullptr);
        return false;
    }
    // A button that is not interactable still claims the press but is never remembered, so it
    // cannot click.
    if (Button* b = buttonOf(*e); b && b->interactable) pressed_ = b;
    focus(fieldOf(*e));
    return true;
}

void UiSystem::focus(InputField* field) {
    if (InputField* old = focused_.get(); old && old != field) old->focused = false;
    focused_ = field;
    if (field) field->focused = true;
}

void UiSystem::textInput(const std::string& utf8) {
    edits_.push_back({false, utf8});
}

void UiSystem::editKey(const std::string& key) {
    edits_.push_back({true, key});
}

void UiSystem::inputPhase(Engine&) {
    // A press taken by the UI clicks when it ends over the same button.
    if (Button* b = pressed_.get(); b && input_ && !input_->pointerHeld()) {
        // Cleared before clicking, so the action runs with no press pending.
        pressed_.reset();
        if (buttonAt(input_->pointerPosition()) == b) b->click();
    } else if (!b) {
        pressed_.reset();
    }
    std::vector<Edit> edits;
    // Edits queued by a submit action land in the emptied list and wait for the next phase.
    edits.swap(edits_);
    for (const Edit& ed : edits) {
        // Looked up for each edit, as the one before may have moved the focus. Without a usable
        // field the remaining edits are dropped.
        InputField* f = focused_.get();
        if (!f || !f->isActiveAndEnabled()) {
            focus(nullptr);
            break;
        }
        if (!ed.key)
            f->type(ed.value);
        else if (ed.value == "backspace")
            f->backspace();
        else if (ed.value == "return" || ed.value == "keypad enter") {
            // Unfocusing first lets a submit action focus another field, which then receives the
            // remaining edits.
            focus(nullptr);
            f->submit();
        } else if (ed.value == "escape" || ed.value == "tab") {
            focus(nullptr);
        }
    }
    if (InputField* f = focused_.get(); f && !f->isActiveAndEnabled()) focus(nullptr);
}

std::uint64_t UiSystem::prepare(Engine& e) {
    if (!painter_) return 0;
    UiPainter::State state;
    state.pressed = pressed_.get();
    state.pointer = input_ ? input_->pointerPosition() : Vec2{-1, -1};
    state.focused = focused_.get();
    state.time = e.time().unscaledTime;
    return painter_->prepare(layout(), screenOf(e).pixels, state);
}

}  // namespace rv
