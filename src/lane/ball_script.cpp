#include "lane/ball_script.h"

#include "lane/ball_sound.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"

namespace rv {

void BallScript::start() {
    child = gameObject().child(0);
    BS = gameObject().getComponent<BallSound>();
    RB = gameObject().getComponent<RigidBody>();
    ballstate = atEase;
    ResetBall();
}

void BallScript::ResetBall() {
    gameObject().setPosition(kStartPosition);
    CanGrab = true;
    BallThrown = false;
}

void BallScript::update() {
    if (!IsAi && ballstate == Grab && CanGrab) GrabeTheBall();
    if (isroaling)
        if (GameObject* c = child.get())
            c->rotateLocal({1, 0, 0}, kSpinDegreesPerSecond * static_cast<float>(engine().time().deltaTime));
}

void BallScript::onPointerDrag() {
    if (IsAi) return;
    ballstate = Grab;
}

void BallScript::onPointerUp() {
    if (IsAi) return;
    ballstate = Release;
    ReleaseTheBall();
}

void BallScript::GrabeTheBall() {
    Engine& e = engine();
    auto* input = e.system<InputSystem>();
    Camera* cam = Camera::main(e);
    if (input && cam) {
        Vec2 px = input->pointerPosition();
        mouseFarClip = {px.x, px.y, cam->farClipPlane};
        mouseNearClip = {px.x, px.y, cam->nearClipPlane};
        mousePosFar = cam->screenToWorld(mouseFarClip);
        mousePosNear = cam->screenToWorld(mouseNearClip);
        RaycastHit hit;
        auto* physics = e.system<PhysicsSystem>();
        if (physics && physics->raycast(mousePosNear, mousePosFar - mousePosNear, kReach, hit))
            gameObject().setPosition({hit.point.x, kHeldHeight, hit.point.z});
    }
    if (RigidBody* rb = RB.get()) rb->setKinematic(true);
}

void BallScript::ReleaseTheBall() {
    if (BallThrown) return;
    CanGrab = false;
    BallThrown = true;
    if (RigidBody* rb = RB.get()) {
        rb->setKinematic(false);
        rb->addRelativeForce(Force);
    }
    if (BallSound* bs = BS.get()) bs->PlayReleaseSound();
    isroaling = true;
}

}  // namespace rv
