#include "lane/release_trigger.h"

#include "lane/ball_script.h"
#include "online/ball_script_multiplayer.h"
#include "platform/core/game_object.h"

namespace rv {

void ReleaseTrigger::onTriggerEnter(Collider& other) {
    if (BallScript* ball = other.gameObject().getComponent<BallScript>()) ball->ReleaseTheBall();
    if (auto* online = other.gameObject().getComponent<BallScript_Multiplayer>()) online->ReleaseTheBall();
}

}  // namespace rv
