// The online lane's pit: enabled only on the device of the player who is throwing, where a ball
// falling in ends the throw; the ball is parked again 1 s later (it is never removed).
#pragma once

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/net/network_view.h"
#include "platform/physics/physics.h"

namespace rv {

class BallScript_Multiplayer;

class Pins_Box_Multiplayer : public Component {
  public:
    static constexpr double kParkingDelay = 1.0;

    Ref<net::NetworkView> pw;
    bool IsEnabled = false;

    void onTriggerEnter(Collider& other) override;

  private:
    Sequence ParkBall(Ref<BallScript_Multiplayer> ball);
};

}  // namespace rv
