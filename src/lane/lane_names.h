// Names the lane components share with the scenes: object tags and the lane's animation parameter.
#pragma once

namespace rv::lane_names {

inline constexpr const char* kBallTag = "Ball";
inline constexpr const char* kPinTag = "Pin";
inline constexpr const char* kLaneTag = "Lane";
inline constexpr const char* kGroundTag = "Ground";
inline constexpr const char* kOpenParameter = "Open";

}  // namespace rv::lane_names
