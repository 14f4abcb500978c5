// Background music: switches the music object's audio source on while the stored
// "Sound_Volume" is exactly 1 and off otherwise, every frame, so the sound switch reaches the
// music within a frame. The clip, its looping and whether it starts when switched on are the
// source's settings. Author the source switched off, so nothing plays before the first check.
#pragma once

#include "platform/audio/audio.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace rv {

class BGM : public Component {
  public:
    Ref<AudioSource> AC;

    void start() override;
    void update() override;
};

}  // namespace rv
