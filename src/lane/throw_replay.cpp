#include "lane/throw_replay.h"

#include <algorithm>

#include "frontend/level_manager.h"
#include "lane/lane_names.h"
#include "platform/core/engine.h"
#include "platform/render/camera.h"

namespace rv {

namespace {

constexpr float kFoulLineMargin = 0.5f;  // a thrown ball is seen from just before the line
constexpr float kParkedBehindLine = 1.0f;

Vec3 worldScale(const GameObject& o) {
    Vec3 s = o.localScale();
    for (const GameObject* p = o.parent(); p; p = p->parent()) {
        const Vec3 q = p->localScale();
        s = {s.x * q.x, s.y * q.y, s.z * q.z};
    }
    return s;
}

bool alive(const Ref<GameObject>& o) {
    return o && !o->removalPending() && o->activeInHierarchy();
}

}  // namespace

GameObject* ThrowReplay::standIn(std::size_t i) const {
    return i < standIns_.size() ? standIns_[i].get() : nullptr;
}

// The ball that has just been thrown, if any: past the foul line and moving down the lane faster
// than a finger carries a ball.
GameObject* ThrowReplay::thrownBall() {
    Engine& e = engine();
    const double now = e.time().time;
    const double dt = now - lastWatch_;
    std::vector<GameObject*> balls = e.findAllWithTag(lane_names::kBallTag);
    GameObject* thrown = nullptr;
    std::vector<Ref<GameObject>> seen;
    std::vector<Vec3> positions;
    for (GameObject* b : balls) {
        const Vec3 p = b->position();
        // Speed is the x travelled since the last stored position: from 0.2 to 0.3 in 0.02 s is 5,
        // above the default ThrowSpeed of 3. A ball without a stored position cannot match.
        for (std::size_t i = 0; i < balls_.size() && dt > 0; ++i)
            if (balls_[i].get() == b && p.x > FoulLineX - kFoulLineMargin &&
                (p.x - lastBallPositions_[i].x) / static_cast<float>(dt) > ThrowSpeed)
                thrown = b;
        seen.push_back(b);
        positions.push_back(p);
    }
    // While game time stands still the old positions stay, so the next speed is measured over a
    // real interval. The negative start value lets the very first call store positions.
    if (dt > 0 || lastWatch_ < 0) {
        balls_ = std::move(seen);
        lastBallPositions_ = std::move(positions);
        lastWatch_ = now;
    }
    return thrown;
}

void ThrowReplay::lateUpdate() {
    if (playing_) {
        if (!HoldsMatch)
            if (GameObject* b = thrownBall()) {
                // The old replay must end first: finish() enables the hidden renderers again, and
                // addParts() takes only enabled ones.
                finish();
                startRecording(b);
                return;
            }
        // Whatever pauses or resumes meanwhile, the held match stays held until the replay ends.
        if (HoldsMatch) engine().setTimeScale(0);
        // Unscaled time is needed because the held match has a time scale of 0. At speed 0.5, a
        // recording of 4 s plays for 8 s.
        clock_ += engine().time().unscaledDeltaTime * PlaybackSpeed;
        if (clock_ > recordedSeconds()) {
            finish();
            return;
        }
        // Repeated on each call so that balls or pins that appear during the replay are hidden
        // too.
        hideLive();
        showFrame(clock_);
        return;
    }
    if (recording_) {
        record();
        return;
    }
    if (GameObject* b = thrownBall()) startRecording(b);
}

void ThrowReplay::startRecording(GameObject* ball) {
    recording_ = true;
    ready_ = false;
    ball_ = ball;
    started_ = engine().time().time;
    parts_.clear();
    samples_.clear();
    // The thrown ball goes in first, which makes its first mesh part 0, the one the camera
    // follows.
    addParts(*ball);
    ballPart_ = 0;
    for (const char* tag : {lane_names::kBallTag, lane_names::kPinTag})
        for (GameObject* o : engine().findAllWithTag(tag))
            if (o != ball) addParts(*o);
    setButton(false);
    record();
}

void ThrowReplay::addParts(GameObject& root) {
    // Objects already listed are skipped, so record() can offer all balls and pins at every sample
    // and only newcomers are appended, leaving earlier indexes valid.
    for (const Part& p : parts_)
        if (p.source && p.source->root() == &root) return;
    for (MeshRenderer* r : root.getComponentsInChildren<MeshRenderer>())
        if (r->enabled() && r->mesh)
            parts_.push_back({&r->gameObject(), r->mesh, r->material, worldScale(r->gameObject())});
}

void ThrowReplay::record() {
    Engine& e = engine();
    const double t = e.time().time - started_;
    const bool over = !alive(ball_) || ball_->position().x < FoulLineX - kParkedBehindLine || t >= MaxSeconds;
    // Keeps samples at least SampleSeconds apart, with a tiny allowance for rounding. The last
    // moment of a throw ignores the spacing, so the recording reaches its end.
    if (!samples_.empty() && t < samples_.back().t + SampleSeconds - 1e-9 && !over) return;
    // Pins put up while the ball rolls (a reset on the other device, online) join the recording.
    for (const char* tag : {lane_names::kBallTag, lane_names::kPinTag})
        for (GameObject* o : e.findAllWithTag(tag))
            addParts(*o);
    Sample s;
    s.t = t;
    s.poses.reserve(parts_.size());
    for (const Part& p : parts_) {
        // A part that is gone or inactive still gets an entry, with shown false, to keep the
        // indexes aligned.
        if (alive(p.source))
            s.poses.push_back({p.source->position(), p.source->rotation(), true});
        else
            s.poses.push_back({});
    }
    if (samples_.empty() || t > samples_.back().t) samples_.push_back(std::move(s));
    if (over) finishRecording();
}

void ThrowReplay::finishRecording() {
    recording_ = false;
    ball_ = nullptr;
    ready_ = samples_.size() > 1 && !parts_.empty();
    setButton(ready_);
}

void ThrowReplay::Play() {
    if (!ready_ || playing_ || recording_) return;
    Engine& e = engine();
    playing_ = true;
    clock_ = 0;
    for (const Part& p : parts_) {
        GameObject* o = e.createObject("ReplayStandIn");
        auto* r = o->addComponent<MeshRenderer>();
        r->mesh = p.mesh;
        r->material = p.material;
        o->setLocalScale(p.scale);
        o->setActive(false);
        standIns_.push_back(o);
    }
    if (Camera* cam = Camera::main(e)) {
        cameraPosition_ = cam->gameObject().position();
        cameraRotation_ = cam->gameObject().rotation();
    }
    if (HoldsMatch) {
        // Saved before the clock is stopped, since timeScaleAfter() gives this value back.
        heldTimeScale_ = e.timeScale();
        e.setTimeScale(0);
    }
    if (GameObject* layer = ReplayLayer.get()) layer->setActive(true);
    setButton(false);
    hideLive();
    showFrame(0);
}

void ThrowReplay::Skip() {
    if (playing_) finish();
}

void ThrowReplay::hideLive() {
    for (const char* tag : {lane_names::kBallTag, lane_names::kPinTag})
        for (GameObject* o : engine().findAllWithTag(tag))
            for (MeshRenderer* r : o->getComponentsInChildren<MeshRenderer>())
                if (r->enabled()) {
                    r->setEnabled(false);
                    hidden_.push_back(r);
                }
}

void ThrowReplay::showFrame(double t) {
    if (samples_.empty()) return;
    // Picks the samples on either side of t: with samples at 0.02 and 0.04, t = 0.03 gives k =
    // 0.5. At or past the end both are the last sample and k is 0.
    auto next = std::upper_bound(samples_.begin(), samples_.end(), t,
                                 [](double v, const Sample& s) { return v < s.t; });
    const Sample& b = next == samples_.end() ? samples_.back() : *next;
    const Sample& a = next == samples_.begin() ? b : *(next - 1);
    const double span = b.t - a.t;
    const float k = span > 0 ? static_cast<float>((t - a.t) / span) : 0.0f;
    for (std::size_t i = 0; i < standIns_.size(); ++i) {
        GameObject* o = standIns_[i].get();
        if (!o) continue;
        const Pose pa = i < a.poses.size() ? a.poses[i] : Pose{};
        const Pose pb = i < b.poses.size() ? b.poses[i] : Pose{};
        // A part missing from the later sample keeps its last pose for the first half of the gap,
        // then disappears. One missing from the earlier sample waits for the next.
        const bool shown = pa.shown && (pb.shown || k < 0.5f);
        o->setActive(shown);
        if (!shown) continue;
        const Pose& to = pb.shown ? pb : pa;
        o->setPose(lerp(pa.position, to.position, k), slerp(pa.rotation, to.rotation, k));
    }
    // The camera chases the ball down the lane, then stays to watch the pins.
    Camera* cam = Camera::main(engine());
    if (ballPart_ >= samples_.front().poses.size()) return;
    const Pose& start = samples_.front().poses[ballPart_];
    GameObject* ball = standIn(ballPart_);
    if (!cam || !ball || !ball->activeSelf()) return;
    const Vec3 p = ball->position();
    // With the default offsets, a ball at x = 18 counts as 16.4 and the camera stays at 14. Height
    // comes from the ball's first pose, so bounces do not shake the view.
    cam->gameObject().setPose(
        {std::min(p.x, ChaseStopX) + ChaseOffset.x, start.position.y + ChaseOffset.y, p.z + ChaseOffset.z},
        Quat::euler(ChasePitch, ChaseYaw, 0));
}

void ThrowReplay::finish() {
    Engine& e = engine();
    for (Ref<GameObject>& o : standIns_)
        if (GameObject* g = o.get()) e.destroy(g);
    standIns_.clear();
    for (Ref<MeshRenderer>& r : hidden_)
        if (MeshRenderer* m = r.get()) m->setEnabled(true);
    hidden_.clear();
    if (Camera* cam = Camera::main(e)) cam->gameObject().setPose(cameraPosition_, cameraRotation_);
    if (HoldsMatch) e.setTimeScale(timeScaleAfter());
    if (GameObject* layer = ReplayLayer.get()) layer->setActive(false);
    playing_ = false;
    setButton(ready_);
}

void ThrowReplay::onDestroy() {
    // Leaving the lane mid-replay must not leave the next scene's clock held.
    if (playing_ && HoldsMatch) engine().setTimeScale(timeScaleAfter());
}

// The match resumes as the pause card says now: paused if it is up, running otherwise.
double ThrowReplay::timeScaleAfter() {
    for (LevelManager* lm : engine().findObjectsOfType<LevelManager>())
        if (lm->Paused) return 0;
    // If the clock already stood at 0 when Play() was pressed, giving that back would leave an
    // unpaused match frozen, so 1 is used.
    return heldTimeScale_ > 0 ? heldTimeScale_ : 1;
}

void ThrowReplay::setButton(bool on) {
    if (GameObject* b = ReplayButton.get()) b->setActive(on);
}

}  // namespace rv
