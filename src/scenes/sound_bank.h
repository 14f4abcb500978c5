// The game's sound clips, synthesised by our own code on first use and shared (read-only) by
// every device in the process.
#pragma once

#include <string>

#include "platform/audio/audio.h"

namespace rv::sounds {

inline constexpr const char* kRoundReset = "RoundReset";
inline constexpr const char* kBallRelease = "BallRelease";
inline constexpr const char* kBallRolling = "BallRolling";
inline constexpr const char* kPinHit = "PinHit";
inline constexpr const char* kCheer = "Cheer";
inline constexpr const char* kMusic = "Music";

ClipRef clip(const std::string& name);

}  // namespace rv::sounds
