/*
 * Finds which component speaks for a ball by taking the last LaneBall on the object, or null if it
 * has none.
 */
#include "lane/lane_ball.h"

#include "platform/core/game_object.h"

namespace rv {

LaneBall* laneBallOf(const GameObject& ball) {
    const std::vector<LaneBall*> all = ball.getComponents<LaneBall>();
    return all.empty() ? nullptr : all.back();
}

}  // namespace rv
