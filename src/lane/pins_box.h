// The pit behind the pins: a ball that falls in ends its throw. The ball is removed 2 s later and
// the scene's controller is told the throw has been played.
#pragma once

#include "platform/core/component.h"
#include "platform/physics/physics.h"

namespace rv {

class PinsBox : public Component {
  public:
    static constexpr double kBallRemovalDelay = 2.0;

    void onTriggerEnter(Collider& other) override;
};

}  // namespace rv
