// A pin's hit sound, played through the pin's own audio source when its detector counts it.
#pragma once

#include "platform/audio/audio.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace rv {

class PinsSound : public Component {
  public:
    ClipRef PinHitSound;
    Ref<AudioSource> AC;

    void start() override;
    void PlayHitSound();
};

}  // namespace rv
