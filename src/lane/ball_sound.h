// The ball's sounds: the release sound, and the rolling sound (the ball's own audio source) that
// starts again on every new contact with the lane once the ball has been let go.
#pragma once

#include "platform/audio/audio.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/physics/physics.h"

namespace rv {

class BallSound : public Component {
  public:
    Ref<AudioSource> AC;
    ClipRef ReleaseSound;

    void start() override;
    void PlayReleaseSound();
    void onCollisionEnter(const Collision& contact) override;

  private:
    void startRolling(const char* logLine);
};

}  // namespace rv
