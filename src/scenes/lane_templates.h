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
// The online lane's networked objects, created by name on both devices, and the turn banner.
inline constexpr const char* kOnlineBallTemplate_1 = "BallMP_Player_1";
inline constexpr const char* kOnlineBallTemplate_2 = "BallMP_Player_2";
inline constexpr const char* kOnlinePinTemplate = "PinMP";
inline constexpr const char* kTurnBannerTemplate = "PlayersTurnText";

void registerLaneTemplates(Engine& e);

}  // namespace rv::scenes
