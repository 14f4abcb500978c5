// A pin's fall detector: a trigger volume on a child node near the pin's head. The first time it
// touches the ground the pin counts as fallen: the controller is told once, the hit sound plays
// and the whole pin is removed 2 s later.
#pragma once

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/ref.h"
#include "platform/physics/physics.h"

namespace rv {

class PinsSound;

class PinTrigger : public Component {
  public:
    static constexpr double kRemovalDelay = 2.0;

    Ref<GameObject> ParentGameobject;
    bool Droped = false;
    Ref<PinsSound> PS;

    void start() override;
    void onTriggerEnter(Collider& other) override;
};

}  // namespace rv
