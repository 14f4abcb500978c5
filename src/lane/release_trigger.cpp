#include "lane/release_trigger.h"

#include "lane/ball_script.h"
#include "platform/core/game_object.h"

namespace rv {

void ReleaseTrigger::onTriggerEnter(Collider& other) {
    if (BallScript* ball = other.gameObject().getComponent<BallScript>()) ball->ReleaseTheBall();
    // The online ball has a release of its own; it is called here after the player's ball.
}

}  // namespace rv
