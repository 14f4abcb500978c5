#include "platform/ui/widgets.h"

#include "platform/core/game_object.h"

namespace rv {

void Button::click() {
    if (!interactable || !isActiveAndEnabled()) return;
    // Copy: an action may add or remove listeners, or remove the button's scene.
    auto actions = onClick_;
    for (auto& a : actions)
        a();
}

void InputField::type(const std::string& s) {
    for (char ch : s) {
        if (characterLimit && text.size() >= characterLimit) break;
        text += ch;
    }
}

void InputField::backspace() {
    if (text.empty()) return;
    // Remove a whole UTF-8 sequence, not half of one.
    std::size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        --i;
    text.erase(i);
}

}  // namespace rv
