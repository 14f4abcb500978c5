#include "frontend/first_throw_hint.h"

#include <algorithm>
#include <cmath>

#include "lane/ball_script.h"
#include "lane/lane_names.h"
#include "online/ball_script_multiplayer.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/ui/ui_layout.h"

namespace rv {

namespace {

// 0 before `from`, 1 after `from + length`, eased in between.
float ease(double t, double from, double length) {
    const double x = std::clamp((t - from) / length, 0.0, 1.0);
    return static_cast<float>(x * x * (3 - 2 * x));
}

bool waitingForThePlayer(const GameObject& ball) {
    if (const auto* b = ball.getComponent<BallScript>()) return !b->IsAi && b->CanGrab && !b->BallThrown;
    if (const auto* b = ball.getComponent<BallScript_Multiplayer>())
        return b->IsControllable && b->CanGrab && !b->BallThrown;
    return false;
}

}  // namespace

void FirstThrowHint::start() {
    done_ = engine().prefs().hasKey(kHasBowledKey);
    setShown(false);
}

bool FirstThrowHint::showing() const {
    const Image* f = FingerImage.get();
    return f && f->gameObject().activeInHierarchy();
}

void FirstThrowHint::setShown(bool on) {
    if (FingerImage) FingerImage->gameObject().setActive(on);
    if (GhostImage) GhostImage->gameObject().setActive(on);
}

GameObject* FirstThrowHint::waitingBall() const {
    for (GameObject* ball : engine().findAllWithTag(lane_names::kBallTag))
        if (waitingForThePlayer(*ball)) return ball;
    return nullptr;
}

void FirstThrowHint::update() {
    if (done_) return;
    const InputSystem* input = engine().system<InputSystem>();
    if (input) {
        if (const GameObject* target = input->pressTarget(); target && waitingForThePlayer(*target))
            pressedBall_ = true;
        if (pressedBall_ && !input->pointerHeld()) {
            // The player has let go of the ball: bowled.
            engine().prefs().setInt(kHasBowledKey, 1);
            done_ = true;
            setShown(false);
            return;
        }
    }
    GameObject* ball = pressedBall_ ? nullptr : waitingBall();
    if (!ball) {
        phase_ = 0;
        setShown(false);
        return;
    }
    setShown(true);
    place(ball);
    phase_ = std::fmod(phase_ + engine().time().deltaTime, kCycleSeconds);
}

void FirstThrowHint::place(GameObject* ball) {
    Camera* cam = Camera::main(engine());
    const Canvas* canvas = gameObject().getComponentInParent<Canvas>();
    if (!cam || !canvas) return;
    const Vec2 screen = screenOf(engine()).pixels;
    const float scale = canvasScale(*canvas, screen);
    if (scale <= 0) return;
    const Vec3 px = cam->worldToScreen(ball->position());
    const Vec3 top =
        cam->worldToScreen(ball->position() + cam->gameObject().rotation().rotate({0, 1, 0}) * kBallRadius);
    // The ball in reference pixels from the middle of the canvas, y up.
    const Vec2 at{(px.x - screen.x / 2) / scale, (screen.y / 2 - px.y) / scale};
    const float side = 2 * std::abs(px.y - top.y) / scale * kGhostOverBall;

    const float drag = ease(phase_, kPressSeconds, kDragSeconds);
    const double letGo = kPressSeconds + kDragSeconds;
    const float roll = ease(phase_, letGo, kRollSeconds);
    const float lifted = ease(phase_, letGo, kLiftSeconds);
    const float appear = ease(phase_, 0, kAppearSeconds);
    const Vec2 held = at + kDrag * drag;
    if (RectTransform* f = Finger.get()) {
        // The picture's fingertip is its top-left corner; lifting moves it off a little.
        f->position = held + kLift * lifted + Vec2{f->size.x / 2, -f->size.y / 2};
    }
    if (Image* fi = FingerImage.get()) fi->color.a = appear * (1 - lifted);
    if (RectTransform* g = Ghost.get()) {
        g->position = held + Vec2{0, kRoll} * roll;
        g->size = Vec2{side, side} * (1 - kGhostShrink * roll);  // smaller as it rolls away
    }
    if (Image* gi = GhostImage.get()) gi->color.a = kGhostAlpha * appear * (phase_ < letGo ? 1.0f : 1 - roll);
}

}  // namespace rv
