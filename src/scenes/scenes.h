// The build's five scenes by index, and the object templates they use.
#pragma once

#include "platform/core/engine.h"

namespace rv::scenes {

inline constexpr int kConsentScene = 0;
inline constexpr int kMainMenuScene = 1;
inline constexpr int kSinglePlayerLaneScene = 2;
inline constexpr int kOnlineLaneScene = 3;
inline constexpr int kComputerLaneScene = 4;

// Registers the scene list and every template on a device.
void registerAll(Engine& e);

void buildSinglePlayerLane(Engine& e);
void buildComputerLane(Engine& e);
void buildOnlineLane(Engine& e);

}  // namespace rv::scenes
