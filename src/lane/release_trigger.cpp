/*
 * Releases any object entering the line that has a ball interface; others pass through unaffected.
 */
#include "lane/release_trigger.h"

#include "lane/lane_ball.h"
#include "platform/core/game_object.h"

namespace rv {

void ReleaseTrigger::onTriggerEnter(Collider& other) {
    if (LaneBall* ball = laneBallOf(other.gameObject())) ball->release();
}

}  // namespace rv
