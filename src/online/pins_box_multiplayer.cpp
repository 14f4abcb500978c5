/*
 * Reports a finished throw to the match controller as soon as the ball enters, then parks the ball
 * from a delayed sequence. IsEnabled is only read here, so other code must switch it.
 */
#include "online/pins_box_multiplayer.h"

#include "lane/lane_names.h"
#include "online/ball_script_multiplayer.h"
#include "online/game_manager_multiplayer.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"

namespace rv {

void Pins_Box_Multiplayer::onTriggerEnter(Collider& other) {
    GameObject& body = other.gameObject();
    if (body.tag != lane_names::kBallTag || !IsEnabled) return;
    if (GameManagerMultiplayer* gm = GameManagerMultiplayer::instance(engine()).get()) gm->RoundPlayed();
    // A Ref is passed because the ball may vanish during the wait; ParkBall() then does nothing.
    startSequence(ParkBall(Ref<BallScript_Multiplayer>(body.getComponent<BallScript_Multiplayer>())));
}

Sequence Pins_Box_Multiplayer::ParkBall(Ref<BallScript_Multiplayer> ball) {
    co_await wait(kParkingDelay);
    if (BallScript_Multiplayer* b = ball.get()) b->DeActivateBall();
}

}  // namespace rv
