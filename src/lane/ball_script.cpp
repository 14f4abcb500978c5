/*
 * Moves the ball from ready to held to rolling. Pointer events set ballstate, update() does the
 * holding frame by frame, and ReleaseTheBall() makes the throw. CanGrab and BallThrown, set again
 * by ResetBall(), limit each ball to one throw until it is reset.
 */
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
    // A drag event only sets the state; the ball is moved here, so it stays held while the finger
    // rests.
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

void BallScript::onPointerCancel() {
    // A ball already thrown is left to roll.
    if (IsAi || BallThrown) return;
    ballstate = atEase;
    if (RigidBody* rb = RB.get()) {
        rb->clearPendingForces();
        rb->setKinematic(false);
    }
    gameObject().setPosition(kStartPosition);
}

void holdUnderFinger(Engine& e, GameObject& ball, RigidBody* body, FingerRay ray, float height, float reach) {
    auto* input = e.system<InputSystem>();
    Camera* cam = Camera::main(e);
    if (input && cam) {
        Vec2 px = input->pointerPosition();
        ray.farClip = {px.x, px.y, cam->farClipPlane};
        ray.nearClip = {px.x, px.y, cam->nearClipPlane};
        ray.worldFar = cam->screenToWorld(ray.farClip);
        ray.worldNear = cam->screenToWorld(ray.nearClip);
        RaycastHit hit;
        auto* physics = e.system<PhysicsSystem>();
        // When the ray misses, the ball stays where it was, though still kinematic.
        if (physics && physics->raycast(ray.worldNear, ray.worldFar - ray.worldNear, reach, hit))
            ball.setPosition({hit.point.x, height, hit.point.z});
    }
    if (body) body->setKinematic(true);
}

void BallScript::GrabeTheBall() {
    holdUnderFinger(engine(), gameObject(), RB.get(),
                    {mouseFarClip, mouseNearClip, mousePosFar, mousePosNear}, kHeldHeight, kReach);
}

void BallScript::ReleaseTheBall() {
    if (BallThrown) return;
    // Without this, a drag arriving after the throw would let update() catch the rolling ball.
    CanGrab = false;
    BallThrown = true;
    if (RigidBody* rb = RB.get()) {
        // Must come before the force, which a kinematic body would not respond to.
        rb->setKinematic(false);
        rb->addRelativeForce(Force);
    }
    if (BallSound* bs = BS.get()) bs->PlayReleaseSound();
    isroaling = true;
}

}  // namespace rv
