// A pin's fall detector: a trigger volume on a child node near the pin's head. The first time it
// touches the ground the pin counts as fallen: the controller is told once, the hit sound plays
// and the whole pin is removed 2 s later. A pin whose head never reaches the ground has still
// fallen when it is tipped past its tipping point (propped on another pin or a wall) or has left
// the deck (upright in the pit or a gutter); it is counted the same way, once.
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
    // A pin tips over by itself once it leans about 10 degrees; one leaning this far is down.
    static constexpr float kFallenTiltDegrees = 30.0f;
    // How far the pin's base may drop below the spot it was put up on before it has left the deck.
    static constexpr float kFallenDrop = 0.03f;

    Ref<GameObject> ParentGameobject;
    bool Droped = false;
    Ref<PinsSound> PS;

    void start() override;
    void update() override;
    void onTriggerEnter(Collider& other) override;

  private:
    void countFall();
    float spotHeight_ = 0;
};

}  // namespace rv
