/*
 * Starts the optional cheer when sound is on, and turns the clip's named event into the removal of
 * the whole object; other event names are answered with false.
 */
#include "lane/animating_text.h"

#include "frontend/sound_setting.h"
#include "platform/core/engine.h"

namespace rv {

void AnimatingText::start() {
    if (soundOn(engine()) && CheerSoundPrefab) engine().instantiate(*CheerSoundPrefab);
}

void AnimatingText::DestroyAnimatingText() {
    engine().destroy(&gameObject());
}

bool AnimatingText::onAnimationEvent(const std::string& function) {
    if (function != "DestroyAnimatingText") return false;
    DestroyAnimatingText();
    return true;
}

}  // namespace rv
