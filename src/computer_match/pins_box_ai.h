// The pit of the computer lane: every ball that falls in, the player's or the computer's, is
// reported to the match at once and removed 1 s later.
#pragma once

#include "platform/core/component.h"
#include "platform/physics/physics.h"

namespace rv {

class Pins_Box_AI : public Component {
  public:
    static constexpr double kRemovalDelay = 1.0;

    void onTriggerEnter(Collider& other) override;
    Sequence DactivateBall(Ref<Collider> col);
};

}  // namespace rv
