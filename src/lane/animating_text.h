// The strike and spare announcements: when one appears it may start the cheer (sound on), and its
// own animation removes it with an event calling DestroyAnimatingText at the end of the clip.
#pragma once

#include <string>

#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/core/template.h"

namespace rv {

class AnimatingText : public Component, public AnimationEventReceiver {
  public:
    const Template* CheerSoundPrefab = nullptr;

    void start() override;
    void DestroyAnimatingText();
    bool onAnimationEvent(const std::string& function) override;
};

}  // namespace rv
