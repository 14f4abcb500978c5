// Templates of the lane objects: the player's ball, the pin, the announcements and the cheer.
#pragma once

#include "platform/core/engine.h"

namespace rv::scenes {

inline constexpr const char* kBallTemplate = "Ball";
inline constexpr const char* kComputerBallTemplate = "BallAI";
inline constexpr const char* kPinTemplate = "Pin";
inline constexpr const char* kStrikeTextTemplate = "StrikeAnimatingText";
inline constexpr const char* kSpearTextTemplate = "SpearAnimatingText";
inline constexpr const char* kCheerTemplate = "Cheer";

void registerLaneTemplates(Engine& e);

}  // namespace rv::scenes
