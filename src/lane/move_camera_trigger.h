// The lane camera and the clock of the lane: when a ball rolls into this trigger the main camera
// glides forward to CamPosition_2; 3 s later it glides back to CamPosition_1 and the scene's match
// controller is asked for the next throw.
#pragma once

#include <cstdint>

#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/ref.h"
#include "platform/physics/physics.h"

namespace rv {

class MoveCameraTrigger : public Component {
  public:
    enum CamStats : std::int32_t { defaultPos = 0, MoveFrword = 1, MoveBack = 2 };

    static constexpr float kForwardSpeed = 10.0f;
    static constexpr float kBackSpeed = 4.0f;
    static constexpr double kFollowSeconds = 3.0;

    Ref<GameObject> CamPosition_1;
    Ref<GameObject> CamPosition_2;
    Ref<Animator> FrameAnimator;
    CamStats States = defaultPos;
    bool CamMovd = false;

    void start() override;
    void update() override;
    void onTriggerEnter(Collider& other) override;
    Sequence ResetCamera();
};

}  // namespace rv
