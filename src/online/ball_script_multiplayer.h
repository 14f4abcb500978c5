// The online ball: the drag and throw of the player's ball, allowed only on the device whose
// player owns the ball, and the remote calls "Activate" (bring it into play at the start of the
// approach) and "DeActivate" (park it beside the lane, out of reach) with which the match flow
// hands the lane from one player to the other. Each device owns one of the two balls.
#pragma once

#include <cstdint>

#include "lane/ball_script.h"
#include "lane/lane_ball.h"
#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/net/network_view.h"
#include "platform/physics/physics.h"

namespace rv {

class BallScript_Multiplayer : public Component, public LaneBall {
  public:
    enum BallState : std::int32_t { atEase = 0, Grab = 1, Release = 2 };
    enum WhoesBall : std::int32_t { Player_1 = 0, Player_2 = 1 };

    // The drag and the throw are the player's ball's, from the same start.
    static constexpr Vec3 kStartPosition = BallScript::kStartPosition;
    static constexpr Vec3 kParkingPlayer_1{-8.15f, 0.87f, 0.154f};
    static constexpr Vec3 kParkingPlayer_2{-8.15f, 0.87f, -0.72f};
    static constexpr float kHeldHeight = BallScript::kHeldHeight;
    static constexpr float kReach = BallScript::kReach;

    Ref<RigidBody> RB;
    Vec3 Force{};
    Ref<BallSound> BS;
    BallState ballstate = atEase;
    WhoesBall whoesBall = Player_1;
    Vec3 Ballposition{};
    Vec3 MousePosition{};
    Vec3 mouseFarClip{};
    Vec3 mouseNearClip{};
    Vec3 mousePosFar{};
    Vec3 mousePosNear{};
    bool CanGrab = false;
    bool IsControllable = false;
    bool BallThrown = false;

    void awake() override;
    void start() override;
    void update() override;
    void onPointerDrag() override;
    void onPointerUp() override;

    void ActivateBall();
    void DeActivateBall();
    void ReleaseTheBall();

    void release() override { ReleaseTheBall(); }
    bool released() const override { return BallThrown; }

    // Remote calls, run on every device's copy.
    void Activate();
    void DeActivate();

  private:
    void drag();
    void setColliderEnabled(bool on);
    net::NetworkView* view() { return gameObject().getComponent<net::NetworkView>(); }
};

}  // namespace rv
