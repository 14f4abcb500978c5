/*
 * Plays the computer's throw as a small state machine: two chained timers take aiState from
 * Neutral through Grabing to Releasing, and update acts on the state every frame. While Grabing,
 * the ball eases towards TargetPos, which SetTargetPos redraws from the tagged markers; on
 * Releasing it is let go once.
 */
#include "computer_match/ball_ai_controller.h"

#include <algorithm>

#include "computer_match/ai_multiplayer.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"

namespace rv {

void Ball_AI_Controller::start() {
    BS = gameObject().getComponent<BallSound>();
    Poses.clear();
    for (GameObject* marker : engine().findAllWithTag(kMarkerTag))
        Poses.emplace_back(marker);
    aiState = Neutral;
    Ball_Control = gameObject().getComponent<BallScript>();
    startSequence(GrabBall_AI());
}

Sequence Ball_AI_Controller::GrabBall_AI() {
    co_await wait(kRestSeconds);
    aiState = Grabing;
    startSequence(ReleaseBall_AI());
}

Sequence Ball_AI_Controller::ReleaseBall_AI() {
    co_await wait(kAimSeconds);
    aiState = Releasing;
}

void Ball_AI_Controller::update() {
    AI_Multiplayer* match = AI_Multiplayer::instance(engine()).get();
    if (!match || !match->gameover) {
        switch (aiState) {
            case Releasing:
                // The state stays Releasing, so this latch keeps later frames from releasing the
                // ball again.
                if (!Released) {
                    Released = true;
                    if (BallScript* ball = Ball_Control.get()) ball->ReleaseTheBall();
                    if (BallSound* bs = BS.get()) bs->PlayReleaseSound();
                }
                break;
            case Grabing:
                if (BallScript* ball = Ball_Control.get()) ball->setEnabled(false);
                if (auto* rb = gameObject().getComponent<RigidBody>()) rb->setKinematic(true);
                MoveRandom();
                break;
            case Neutral:
                break;
        }
    }
    // Started every frame, but posSet ends the call at once while a target is held. It also runs
    // while Neutral, so a target exists before the first move.
    startSequence(SetTargetPos());
}

void Ball_AI_Controller::release() {
    if (BallScript* ball = gameObject().getComponent<BallScript>()) ball->ReleaseTheBall();
}

void Ball_AI_Controller::MoveRandom() {
    // Covers a share of the remaining distance: 0.02 s at speed 1 gives 2 percent. The upper clamp
    // stops a long frame from overshooting the target.
    const float k = std::clamp(static_cast<float>(engine().time().deltaTime) * MoveSpeed, 0.0f, 1.0f);
    gameObject().setPosition(lerp(gameObject().position(), TargetPos, k));
}

Sequence Ball_AI_Controller::SetTargetPos() {
    if (posSet) co_return;
    posSet = true;
    TargetPos = GetRandomPosition();
    co_await wait(kTargetHoldSeconds);
    posSet = false;
}

Vec3 Ball_AI_Controller::GetRandomPosition() {
    // Without markers the target is the ball's own position, so it stays where it is.
    if (Poses.empty()) return gameObject().position();
    const int i = engine().random().range(0, static_cast<int>(Poses.size()));
    GameObject* marker = Poses[static_cast<std::size_t>(i)].get();
    return marker ? marker->position() : gameObject().position();
}

}  // namespace rv
