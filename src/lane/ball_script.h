// The player's ball: held under the finger at a fixed height with physics off, bowled with its
// authored force when the finger lifts (or when it is dragged over the foul line), and its visible
// child spins while it rolls. The computer's ball is the same component with IsAi set, and then
// touch input does nothing.
#pragma once

#include <cstdint>

#include "lane/lane_ball.h"
#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/physics/physics.h"

namespace rv {

class BallSound;
class Engine;

// The drag step of a held ball: under the finger at the held height where the finger's ray meets
// the approach within `reach`, body kinematic whether or not it met anything. The four points of
// the ray (screen at far and near clip, and their world points) are written for the caller.
struct FingerRay {
    Vec3& farClip;
    Vec3& nearClip;
    Vec3& worldFar;
    Vec3& worldNear;
};
void holdUnderFinger(Engine& e, GameObject& ball, RigidBody* body, FingerRay ray, float height, float reach);

class BallScript : public Component, public LaneBall {
  public:
    enum BallState : std::int32_t { atEase = 0, Grab = 1, Release = 2 };

    // Every ball begins its throw here, whatever point it was created at.
    static constexpr Vec3 kStartPosition{-3.98f, 0.513f, -0.34f};
    static constexpr float kHeldHeight = 0.4f;
    static constexpr float kReach = 8.0f;  // how far the finger's ray looks for the approach
    static constexpr float kSpinDegreesPerSecond = 300.0f;

    Ref<RigidBody> RB;
    Ref<BallSound> BS;
    Vec3 Force{};
    bool IsAi = false;
    BallState ballstate = atEase;
    Ref<GameObject> child;
    bool isroaling = false;
    Vec3 Ballposition{};
    Vec3 MousePosition{};
    Vec3 mouseFarClip{};
    Vec3 mouseNearClip{};
    Vec3 mousePosFar{};
    Vec3 mousePosNear{};
    bool CanGrab = false;
    bool BallThrown = false;

    void start() override;
    void update() override;
    void onPointerDrag() override;
    void onPointerUp() override;
    // The press is taken away (the game paused under it): the ball goes back to where it is made
    // ready, unthrown, for a new press to pick up.
    void onPointerCancel() override;

    void GrabeTheBall();
    void ReleaseTheBall();
    void ResetBall();

    void release() override { ReleaseTheBall(); }
    bool released() const override { return ballstate == Release; }
};

}  // namespace rv
