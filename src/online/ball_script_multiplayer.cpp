/*
 * Turns pointer events into a drag and a throw, and lets remote calls put the ball in play or park
 * it. A press counts only while pressLive_ is set: onPointerDown() decides that once, update()
 * drags while it holds, and release, parking, activation or a pause ends it. ActivateBall() and
 * DeActivateBall() only send; the state changes in Activate() and DeActivate(), which run on both
 * devices.
 */
#include "online/ball_script_multiplayer.h"

#include "frontend/sound_setting.h"
#include "lane/ball_script.h"
#include "lane/ball_sound.h"
#include "platform/core/engine.h"
#include "platform/net/network_client.h"

namespace rv {

void BallScript_Multiplayer::awake() {
    // Registered here because start() already sends the first "DeActivate".
    if (net::NetworkView* v = view()) {
        v->addRpc("Activate", this, &BallScript_Multiplayer::Activate);
        v->addRpc("DeActivate", this, &BallScript_Multiplayer::DeActivate);
    }
}

void BallScript_Multiplayer::start() {
    BS = gameObject().getComponent<BallSound>();
    RB = gameObject().getComponent<RigidBody>();
    DeActivateBall();
    ballstate = atEase;
    net::NetworkClient* net = net::NetworkClient::of(engine());
    const bool master = net && net->isMasterClient();
    // The master client owns Player 1's ball and the other device Player 2's. With no network
    // client, master is false and only Player 2's ball responds.
    IsControllable = (whoesBall == Player_1 && master) || (whoesBall == Player_2 && !master);
    CanGrab = true;
    BallThrown = false;
    DeActivateBall();
}

void BallScript_Multiplayer::ActivateBall() {
    if (net::NetworkView* v = view()) v->rpc("Activate", net::RpcTarget::All);
}

void BallScript_Multiplayer::DeActivateBall() {
    if (net::NetworkView* v = view()) v->rpc("DeActivate", net::RpcTarget::All);
}

void BallScript_Multiplayer::setColliderEnabled(bool on) {
    if (auto* sphere = gameObject().getComponent<SphereCollider>()) sphere->setEnabled(on);
}

void BallScript_Multiplayer::voidPress() {
    pressLive_ = false;
    ballstate = atEase;
    if (RigidBody* rb = RB.get()) rb->clearPendingForces();
}

void BallScript_Multiplayer::setInputPaused(bool paused) {
    inputPaused_ = paused;
    // Resuming revives nothing: the old press stays void and a new pointer down is needed.
    if (paused) dropPress();
}

void BallScript_Multiplayer::dropPress() {
    // Without a live press nothing moves, so a pause or cancel does not disturb a ball that is
    // already rolling.
    if (!pressLive_) return;
    // The ball goes back to where a held ball is made ready, untouched.
    voidPress();
    if (inPlay_ && !BallThrown) {
        gameObject().setPose(kStartPosition, Quat{});
        if (RigidBody* rb = RB.get()) rb->setKinematic(false);
    }
}

void BallScript_Multiplayer::Activate() {
    // A ball made ready is a new ball for the player: not thrown, and no earlier press holds it.
    voidPress();
    BallThrown = false;
    CanGrab = true;
    inPlay_ = true;
    gameObject().setPose(kStartPosition, Quat{});
    setColliderEnabled(true);
    if (RigidBody* rb = RB.get()) rb->setKinematic(false);
}

void BallScript_Multiplayer::DeActivate() {
    voidPress();
    inPlay_ = false;
    BallThrown = false;
    CanGrab = true;
    // Parked, the ball is kinematic and has no collider, so it neither falls nor gets hit by
    // anything on the lane.
    if (RigidBody* rb = RB.get()) rb->setKinematic(true);
    setColliderEnabled(false);
    if (whoesBall == Player_1)
        gameObject().setPose(kParkingPlayer_1, Quat{});
    else if (whoesBall == Player_2)
        gameObject().setPose(kParkingPlayer_2, Quat{});
}

void BallScript_Multiplayer::update() {
    if (ballstate == Grab && CanGrab && pressLive_) drag();
}

void BallScript_Multiplayer::onPointerDown() {
    // Decided at the start of the press: a finger put down on a parked ball does not gain hold of
    // it when "Activate" arrives later.
    pressLive_ = IsControllable && inPlay_ && !BallThrown && !inputPaused_;
}

void BallScript_Multiplayer::onPointerDrag() {
    if (IsControllable && pressLive_) ballstate = Grab;
}

void BallScript_Multiplayer::onPointerUp() {
    if (!IsControllable || !pressLive_) return;
    pressLive_ = false;
    ballstate = Release;
    ReleaseTheBall();
}

void BallScript_Multiplayer::onPointerCancel() {
    dropPress();
}

void BallScript_Multiplayer::drag() {
    holdUnderFinger(engine(), gameObject(), RB.get(),
                    {mouseFarClip, mouseNearClip, mousePosFar, mousePosNear}, kHeldHeight, kReach);
}

void BallScript_Multiplayer::ReleaseTheBall() {
    // A parked ball is out of play: nothing may throw it before "Activate" brings it back.
    if (BallThrown || !inPlay_) return;
    if (soundOn(engine()))
        if (BallSound* bs = BS.get()) bs->PlayReleaseSound();
    BallThrown = true;
    CanGrab = false;
    if (RigidBody* rb = RB.get()) {
        // Must come before the force, because a kinematic body does not react to forces. The force
        // is relative to the ball's own rotation.
        rb->setKinematic(false);
        rb->addRelativeForce(Force);
    }
}

void holdOnlineBallInput(Engine& e, bool held) {
    for (BallScript_Multiplayer* b : e.findObjectsOfType<BallScript_Multiplayer>())
        b->setInputPaused(held);
}

}  // namespace rv
