/*
 * Reports a ball's arrival in the pit to the current match and schedules its removal; anything
 * without the ball tag, such as a pin, is ignored.
 */
#include "lane/pins_box.h"

#include "lane/lane_match.h"
#include "lane/lane_names.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"

namespace rv {

void PinsBox::onTriggerEnter(Collider& other) {
    GameObject& ball = other.gameObject();
    if (ball.tag != lane_names::kBallTag) return;
    engine().destroy(&ball, kBallRemovalDelay);
    if (LaneMatch* match = LaneMatch::current(engine())) match->ballReachedPit();
}

}  // namespace rv
