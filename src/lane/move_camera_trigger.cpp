/*
 * Moves the camera after the ball and paces the match. The trigger sets the state that update()
 * follows every frame, while ResetCamera waits, turns the camera back and asks the match for the
 * next throw. CamMovd blocks a second start during that wait.
 */
#include "lane/move_camera_trigger.h"

#include <algorithm>

#include "lane/lane_match.h"
#include "lane/lane_names.h"
#include "platform/core/engine.h"
#include "platform/render/camera.h"

namespace rv {

void MoveCameraTrigger::start() {
    States = defaultPos;
}

void MoveCameraTrigger::update() {
    if (States == defaultPos) return;
    Camera* cam = Camera::main(engine());
    GameObject* target = (States == MoveFrword ? CamPosition_2 : CamPosition_1).get();
    if (!cam || !target) return;
    const float speed = States == MoveFrword ? kForwardSpeed : kBackSpeed;
    // Each frame covers a share of the distance left: at 0.02 s and speed 10 that is 0.2, so the
    // glide slows near its target. The cap at 1 keeps a long frame from overshooting.
    const float k = std::min(1.0f, static_cast<float>(engine().time().deltaTime) * speed);
    GameObject& c = cam->gameObject();
    Vec3 p = c.position();
    c.setPosition(p + (target->position() - p) * k);
    // The rotation is taken over at once; only the position glides.
    c.setRotation(target->rotation());
}

void MoveCameraTrigger::onTriggerEnter(Collider& other) {
    if (other.gameObject().tag != lane_names::kBallTag || CamMovd) return;
    CamMovd = true;
    startSequence(ResetCamera());
    States = MoveFrword;
}

Sequence MoveCameraTrigger::ResetCamera() {
    if (Animator* a = FrameAnimator.get()) a->setBool(lane_names::kOpenParameter, true);
    co_await wait(kFollowSeconds);
    CamMovd = false;
    States = MoveBack;
    if (LaneMatch* match = LaneMatch::current(engine())) match->cameraCameBack();
}

}  // namespace rv
