// Where everything on a lane stands, in metres. The lane runs along +x; +z is the bowler's right;
// y is up. The foul line is at x = 0 and the lane's centre line at z = kLaneCentreZ, so the
// ball's fixed start (-3.98, 0.513, -0.34) is on the centre line, 3.98 m behind the foul line.
#pragma once

#include <array>

#include "platform/core/math.h"

namespace rv::layout {

inline constexpr float kFoulLineX = 0.0f;
inline constexpr float kLaneCentreZ = -0.34f;
inline constexpr float kBallRadius = 0.109f;
// A ball held at height 0.4 rests on the approach.
inline constexpr float kHeldBallHeight = 0.4f;
inline constexpr float kLaneTopY = kHeldBallHeight - kBallRadius;
inline constexpr float kHeadPinDistance = 18.288f;  // foul line to the head pin's centre
inline constexpr float kPinSpacing = 0.3048f;
inline constexpr float kRowStep = 0.26396f;  // spacing x sin 60 degrees

// Pin spots 1..10 as (distance from the foul line, lateral offset to the right).
inline constexpr std::array<Vec2, 10> kPinSpots = {{
    {kHeadPinDistance, 0.0f},
    {kHeadPinDistance + kRowStep, -0.1524f},
    {kHeadPinDistance + kRowStep, 0.1524f},
    {kHeadPinDistance + 2 * kRowStep, -0.3048f},
    {kHeadPinDistance + 2 * kRowStep, 0.0f},
    {kHeadPinDistance + 2 * kRowStep, 0.3048f},
    {kHeadPinDistance + 3 * kRowStep, -0.4572f},
    {kHeadPinDistance + 3 * kRowStep, -0.1524f},
    {kHeadPinDistance + 3 * kRowStep, 0.1524f},
    {kHeadPinDistance + 3 * kRowStep, 0.4572f},
}};

inline Vec3 pinSpot(int i) {
    return {kFoulLineX + kPinSpots[static_cast<std::size_t>(i)].x, kLaneTopY,
            kLaneCentreZ + kPinSpots[static_cast<std::size_t>(i)].y};
}

// Where the controller creates each ball; the ball then moves itself to its fixed start.
inline constexpr Vec3 kBallSpawnPoint{-3.98f, 0.513f, -0.34f};

// --- the lane's cross-section and lengths
inline constexpr float kLaneWidth = 1.054f;
inline constexpr float kGutterWidth = 0.235f;
// A flat gutter floor stands in for the round one; it sits a little deeper than the round
// gutter's 0.048 m so that a ball in it clears the corner pins by as much as in a real gutter.
inline constexpr float kGutterDepth = 0.07f;
inline constexpr float kApproachStartX = -6.0f;
// The front two thirds of the lane are oiled, the back third dry.
inline constexpr float kOilEndX = 12.2f;
// The pin deck (where fallen pins lie) starts far enough ahead of the head pin that a pin falling
// towards the bowler lands on it.
inline constexpr float kDeckStartX = 17.45f;
inline constexpr float kPitX = 19.16f;
inline constexpr float kPitDepth = 0.25f;  // pit floor below the lane top
inline constexpr float kPitBackX = 20.1f;
inline constexpr float kKickbackStartX = 16.5f;
inline constexpr float kWallHeight = 1.0f;
inline constexpr float kHoodHeight = 0.9f;  // the masking unit over the deck and pit
inline constexpr float kSlabThickness = 0.2f;

inline constexpr float kHalfLane = kLaneWidth / 2;
inline constexpr float kHalfWidthWithGutters = kHalfLane + kGutterWidth;
// The finger places the ball only where its ray meets the approach, and the ray sees only the
// approach's middle: a ball's centre stays a radius inside the gutters' outer walls, so a ball let
// go at the edge rolls into the gutter instead of running into the end of a wall (and never
// reaching the camera trigger). The outer strips still carry the ball if it drifts onto them.
inline constexpr float kApproachHalfWidth = kHalfWidthWithGutters - kBallRadius - 0.01f;

}  // namespace rv::layout
