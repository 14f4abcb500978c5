#include "online/ball_script_multiplayer.h"

#include "frontend/sound_setting.h"
#include "lane/ball_script.h"
#include "lane/ball_sound.h"
#include "platform/core/engine.h"
#include "platform/net/network_client.h"

namespace rv {

void BallScript_Multiplayer::awake() {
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

void BallScript_Multiplayer::Activate() {
    gameObject().setPose(kStartPosition, Quat{});
    setColliderEnabled(true);
    if (RigidBody* rb = RB.get()) rb->setKinematic(false);
}

void BallScript_Multiplayer::DeActivate() {
    BallThrown = false;
    CanGrab = true;
    if (RigidBody* rb = RB.get()) rb->setKinematic(true);
    setColliderEnabled(false);
    if (whoesBall == Player_1)
        gameObject().setPose(kParkingPlayer_1, Quat{});
    else if (whoesBall == Player_2)
        gameObject().setPose(kParkingPlayer_2, Quat{});
}

void BallScript_Multiplayer::update() {
    if (ballstate == Grab && CanGrab) drag();
}

void BallScript_Multiplayer::onPointerDrag() {
    if (IsControllable) ballstate = Grab;
}

void BallScript_Multiplayer::onPointerUp() {
    if (!IsControllable) return;
    ballstate = Release;
    ReleaseTheBall();
}

void BallScript_Multiplayer::drag() {
    holdUnderFinger(engine(), gameObject(), RB.get(),
                    {mouseFarClip, mouseNearClip, mousePosFar, mousePosNear}, kHeldHeight, kReach);
}

void BallScript_Multiplayer::ReleaseTheBall() {
    if (BallThrown) return;
    if (soundOn(engine()))
        if (BallSound* bs = BS.get()) bs->PlayReleaseSound();
    BallThrown = true;
    CanGrab = false;
    if (RigidBody* rb = RB.get()) {
        rb->setKinematic(false);
        rb->addRelativeForce(Force);
    }
}

}  // namespace rv
