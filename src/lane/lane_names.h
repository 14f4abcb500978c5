// Names the lane components share with the scenes: object tags and the scene indices they test.
#pragma once

namespace rv::lane_names {

inline constexpr const char* kBallTag = "Ball";
inline constexpr const char* kPinTag = "Pin";
inline constexpr const char* kLaneTag = "Lane";
inline constexpr const char* kGroundTag = "Ground";
inline constexpr const char* kOpenParameter = "Open";

// Build indices of the lane scenes that the lane components tell apart.
inline constexpr int kSinglePlayerLaneScene = 2;
inline constexpr int kOnlineLaneScene = 3;

}  // namespace rv::lane_names
