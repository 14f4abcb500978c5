// The foul line: a ball still being dragged when it enters this volume is bowled at once. A ball
// already released ignores it.
#pragma once

#include "platform/core/component.h"
#include "platform/physics/physics.h"

namespace rv {

class ReleaseTrigger : public Component {
  public:
    void onTriggerEnter(Collider& other) override;
};

}  // namespace rv
