// The online pin's fall detector: the first time it touches the ground the pin is counted on this
// device, and the device that owns the pin removes it from both devices 2 s later.
#pragma once

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/ref.h"
#include "platform/physics/physics.h"

namespace rv {

class PinsSound;

class PinTrigger_Multiplayer : public Component {
  public:
    static constexpr double kRemovalDelay = 2.0;

    Ref<PinsSound> PS;
    Ref<GameObject> ParentGameobject;
    bool Droped = false;

    void start() override;
    void onTriggerEnter(Collider& other) override;

  private:
    Sequence RemovePin();
};

}  // namespace rv
