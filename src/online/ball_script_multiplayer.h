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
    void onPointerDown() override;
    void onPointerDrag() override;
    void onPointerUp() override;
    // The press is taken away (the game paused under it): voided as when input is held.
    void onPointerCancel() override;

    void ActivateBall();
    void DeActivateBall();
    void ReleaseTheBall();

    void release() override { ReleaseTheBall(); }
    bool released() const override { return BallThrown; }

    // Remote calls, run on every device's copy.
    void Activate();
    void DeActivate();

    // The ball is in play: activated and not parked since.
    bool inPlay() const { return inPlay_; }
    // Input of this device is held (the app is in the background): a press under way is void.
    void setInputPaused(bool paused);

  private:
    void drag();
    // Ends whatever the current press was doing: only a press that begins later may move the ball.
    void voidPress();
    // Voids a live press and puts an unthrown ball in play back where it is made ready.
    void dropPress();

    bool inPlay_ = false;
    // The press under way began on this ball while it was in play and has not been voided.
    bool pressLive_ = false;
    bool inputPaused_ = false;
    void setColliderEnabled(bool on);
    net::NetworkView* view() { return gameObject().getComponent<net::NetworkView>(); }
};

// Holds (or gives back) this device's input to both online balls, as when the app goes to the
// background: a press under way is voided and only a press made after the resume can throw.
void holdOnlineBallInput(Engine& e, bool held);

}  // namespace rv
