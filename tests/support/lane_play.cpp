#include "support/lane_play.h"

#include <algorithm>

#include "lane/ball_script.h"
#include "lane/lane_names.h"
#include "scenes/lane_layout.h"
#include "scenes/scenes.h"

namespace rv::test {

namespace {
// The pins are renewed 1 s after the ball is made ready; the finger waits for that.
constexpr double kSettleBeforeThrow = 1.2;
constexpr double kBallWaitLimit = 12.0;
constexpr double kThrowLimit = 12.0;
}  // namespace

LanePlay::LanePlay(Device& d) : d_(d), finger_(d) {
    d_.load(scenes::kSinglePlayerLaneScene);
    gm_ = GameManager::instance(d_.engine()).get();
    camera_ = d_->findObjectOfType<MoveCameraTrigger>();
}

bool LanePlay::upright(const GameObject& pin) {
    return pin.rotation().rotate({0, 1, 0}).y > 0.95f;
}

float LanePlay::laneZ(float offset) {
    return layout::kLaneCentreZ + offset;
}

bool LanePlay::bowl(float x, float z, ThrowRecord* out) {
    ThrowRecord rec;
    rec.x = x;
    rec.z = z;
    auto readyBall = [&]() -> GameObject* {
        GameObject* b = d_->findWithTag(lane_names::kBallTag);
        if (!b) return nullptr;
        auto* s = b->getComponent<BallScript>();
        return s && s->started() && s->CanGrab ? b : nullptr;
    };
    if (!d_.runUntil([&] { return readyBall() != nullptr; }, kBallWaitLimit)) return false;
    d_.run(kSettleBeforeThrow);
    GameObject* ball = readyBall();
    if (!ball) return false;
    Ref<GameObject> ballRef(ball);
    rec.roundBefore = gm_->Round_Number;
    rec.throwBefore = gm_->Frame_Number;
    if (atRelease_) atRelease_();
    finger_.bowlFrom(x, z);
    rec.released = d_.now();

    // Follow the ball until the controller has scored the throw (its counters move on).
    int counted = 0;
    int lastDroped = gm_->PinsDroped;
    bool scored = false;
    auto watch = [&] {
        if (gm_->PinsDroped > lastDroped) counted += gm_->PinsDroped - lastDroped;
        lastDroped = gm_->PinsDroped;
        if (GameObject* b = ballRef.get()) {
            if (everyFrame_) everyFrame_(*b);
            Vec3 p = b->position();
            if (auto* rb = b->getComponent<RigidBody>()) {
                float speed = rb->velocity().length();
                rec.topSpeed = std::max(rec.topSpeed, speed);
                if (rec.speedAtDeck == 0 && p.x >= layout::kDeckStartX) rec.speedAtDeck = speed;
            }
            if (p.x > 0 && p.x < layout::kDeckStartX &&
                std::abs(p.z - layout::kLaneCentreZ) < layout::kHalfLane - layout::kBallRadius)
                rec.lowestOverLane = std::min(rec.lowestOverLane, p.y);
        }
        if (rec.cameraEntry < 0 && camera_ && camera_->CamMovd) rec.cameraEntry = d_.now();
        if (rec.pitEntry < 0 && gm_->BallInHole) rec.pitEntry = d_.now();
        scored =
            rec.pitEntry >= 0 &&
            (gm_->Round_Number != rec.roundBefore || gm_->Frame_Number != rec.throwBefore || gm_->gameover) &&
            d_.now() > rec.pitEntry + 3.0;
        return scored;
    };
    bool ok = d_.runUntil(watch, kThrowLimit);
    rec.pinsCounted = counted;
    for (GameObject* p : d_->findAllWithTag(lane_names::kPinTag))
        if (upright(*p)) rec.standingAfter.emplace_back(p);
    if (out) *out = rec;
    return ok && rec.pitEntry >= 0;
}

}  // namespace rv::test
