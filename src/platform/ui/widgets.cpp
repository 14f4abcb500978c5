#include "platform/ui/widgets.h"

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/ui/ui_system.h"

namespace rv {

void Button::click() {
    if (!interactable || !isActiveAndEnabled()) return;
    // Copy: an action may add or remove listeners, or remove the button's scene.
    auto actions = onClick_;
    for (auto& a : actions)
        a();
}

namespace {
bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
std::size_t characters(const std::string& s) {
    std::size_t n = 0;
    for (char c : s)
        n += continuation(c) ? 0 : 1;
    return n;
}
}  // namespace

void InputField::type(const std::string& s) {
    // Whole UTF-8 characters only: a limit never cuts one in half.
    std::size_t count = characters(text);
    for (std::size_t i = 0; i < s.size();) {
        std::size_t j = i + 1;
        while (j < s.size() && continuation(s[j]))
            ++j;
        if (characterLimit && count >= characterLimit) break;
        text.append(s, i, j - i);
        ++count;
        i = j;
    }
}

void InputField::backspace() {
    if (text.empty()) return;
    // Remove a whole UTF-8 sequence, not half of one.
    std::size_t i = text.size() - 1;
    while (i > 0 && continuation(text[i]))
        --i;
    text.erase(i);
}

void InputField::submit() {
    if (!isActiveAndEnabled()) return;
    auto actions = onSubmit_;  // an action may hide the field or change its listeners
    for (auto& a : actions)
        a();
}

void InputField::onEnable() {
    if (!focusOnShow) return;
    if (UiSystem* ui = engine().system<UiSystem>()) ui->focus(this);
}

}  // namespace rv
