/*
 * Builds a self-running picture of the lane: a ball rolls, ten pins scatter and the scene starts
 * over, beside a filled-in score sheet and a readout of drawing cost. buildShowcase() creates the
 * objects and hands references to the components, which then do the work in their updates.
 * ShowcaseRoll moves ball and pins by its own arithmetic and keeps the state of the current loop.
 * The camera's view is kept in the showcase options, outside the component that changes it.
 */
#include "scenes/showcase.h"

#include <array>
#include <cmath>
#include <string>

#include "frontend/level_manager.h"
#include "lane/score_sheet.h"
#include "platform/core/game_object.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/ui/widgets.h"
#include "scenes/assets.h"
#include "scenes/avatars.h"
#include "scenes/lane_layout.h"
#include "scenes/lane_scenery.h"
#include "scenes/lane_ui.h"
#include "scenes/ui_builder.h"

namespace rv::scenes {

namespace {

// The axes must be perpendicular unit vectors forming a right-handed set; a mirrored set has no
// rotation to match.
Quat fromAxes(Vec3 x, Vec3 y, Vec3 z) {
    // Rotation whose columns are the object's axes in world space.
    float m00 = x.x, m10 = x.y, m20 = x.z, m01 = y.x, m11 = y.y, m21 = y.z, m02 = z.x, m12 = z.y, m22 = z.z;
    // Each branch divides by a component known to be large, so s never nears zero. Unturned axes
    // have trace 3: s = 4 and w = 1. A half turn about y has trace -1, where the first branch
    // would fail; the m11 branch gives s = 4 and y = 1.
    float tr = m00 + m11 + m22;
    Quat q;
    if (tr > 0) {
        float s = std::sqrt(tr + 1) * 2;
        q = {0.25f * s, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1 + m00 - m11 - m22) * 2;
        q = {(m21 - m12) / s, 0.25f * s, (m01 + m10) / s, (m02 + m20) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1 + m11 - m00 - m22) * 2;
        q = {(m02 - m20) / s, (m01 + m10) / s, 0.25f * s, (m12 + m21) / s};
    } else {
        float s = std::sqrt(1 + m22 - m00 - m11) * 2;
        q = {(m10 - m01) / s, (m02 + m20) / s, (m12 + m21) / s, 0.25f * s};
    }
    return q.normalized();
}

constexpr float kTop = layout::kLaneTopY;
// Counts from one reset to the next, the rest included, so 6.5 s are left for the roll.
constexpr float kLoopSeconds = 8.0f;
constexpr float kRestSeconds = 1.5f;  // the ball waits on the approach first
constexpr float kBallSpeed = 8.0f;
constexpr float kGravity = 9.81f;
// Beyond this x the floor for ball and pins lies 0.3 m lower, in the pit.
constexpr float kLaneEnd = layout::kHeadPinDistance + 0.868f;

// The ball rolls into the pocket and the pins scatter, again and again; simple kinematics, only
// to have something moving in the picture.
class ShowcaseRoll : public Component {
  public:
    Ref<GameObject> ball;
    std::array<Ref<GameObject>, 10> pins;

    // Sets start_, which update() measures the ball's path from.
    void start() override { reset(); }

    void update() override {
        float dt = static_cast<float>(engine().time().deltaTime);
        t_ += dt;
        // After a reset t_ is 0, so the rest check below ends this update and the ball waits
        // again.
        if (t_ > kLoopSeconds) reset();
        GameObject* b = ball.get();
        if (!b || t_ < kRestSeconds) return;
        // A gentle hook into the 1-3 pocket.
        Vec3 p = b->position();
        // Loses 0.03 m/s for each metre travelled: 7.7 m/s after 10 m.
        float speed = kBallSpeed - 0.03f * (p.x - start_.x);
        Vec3 v{speed, vy_, 0.0f};
        // v is already built, so this frame's pull shows in the next frame's move.
        if (p.x > kLaneEnd) vy_ -= kGravity * dt;  // over the pit
        p += v * dt;
        // Curving late into the pocket between the 1 and 3 pins.
        const float pocket = layout::kLaneCentreZ + 0.065f, run = layout::kHeadPinDistance - start_.x;
        float f = std::min(1.0f, (p.x - start_.x) / run);
        // z is set outright from the progress down the lane. Squaring f keeps the curve late:
        // halfway, the ball has made only a quarter of its 0.115 m sideways shift. f stops at 1,
        // so past the head pin it holds the pocket's line.
        p.z = start_.z + (pocket - start_.z) * f * f;
        // On the lane vy_ is 0 and the height stays put, so this catches the ball only after its
        // fall into the pit.
        if (p.y < kTop - 0.3f + layout::kBallRadius) p.y = kTop - 0.3f + layout::kBallRadius, vy_ = 0;
        if (p.x > kLaneEnd + 0.7f) p.x = kLaneEnd + 0.7f;
        b->setPosition(p);
        // Rolling without slipping: distance over radius is the angle in radians, turned to
        // degrees here.
        spin_ += speed * dt / layout::kBallRadius * kRadToDeg;
        // The right-hand turn applies first: the ball is tilted by 20 degrees, then rolled about
        // -z, which carries its top towards the pins.
        b->setRotation(Quat::axisAngle({0, 0, -1}, spin_) * Quat::axisAngle({1, 0, 0}, 20));
        // Pins come after the ball so that they are tested against its position in this frame.
        for (std::size_t i = 0; i < pins.size(); ++i)
            movePin(i, p, dt);
    }

  private:
    // Spin is in degrees per second about an axis fixed when the pin is struck; angle adds it up.
    struct PinState {
        Vec3 velocity{};
        Vec3 axis{1, 0, 0};
        float spinRate = 0;
        float angle = 0;
        bool hit = false;
    };

    void reset() {
        t_ = 0;
        vy_ = 0;
        start_ = {layout::kBallSpawnPoint.x, kTop + layout::kBallRadius, layout::kLaneCentreZ - 0.05f};
        if (GameObject* b = ball.get()) b->setPosition(start_);
        for (std::size_t i = 0; i < pins.size(); ++i) {
            // Clears hit as well; otherwise the pin would fly off again straight from its spot.
            state_[i] = PinState{};
            if (GameObject* p = pins[i].get()) p->setPose(layout::pinSpot(static_cast<int>(i)), Quat{});
        }
    }

    void movePin(std::size_t i, Vec3 ballPos, float dt) {
        GameObject* pin = pins[i].get();
        if (!pin) return;
        PinState& s = state_[i];
        Vec3 spot = layout::pinSpot(static_cast<int>(i));
        Random& rnd = engine().random();
        // Struck by the ball, or by the wave of pins flying ahead of it.
        float reach = 0.25f + 0.35f * static_cast<float>(spot.x - layout::kHeadPinDistance);
        // Tested against the pin's spot, not its present position, and only until the first hit,
        // so the random throw is drawn once per loop.
        if (!s.hit && ballPos.x > spot.x - reach && std::abs(ballPos.z - spot.z) < 0.6f) {
            s.hit = true;
            // Throws the pin away from the ball's line; a pin exactly on the line goes towards +z.
            float side = spot.z >= ballPos.z ? 1.0f : -1.0f;
            s.velocity = {rnd.range(1.5f, 3.5f), rnd.range(0.8f, 2.2f), side * rnd.range(0.4f, 1.8f)};
            // Mostly -z, so the pin topples forwards, with a sideways lean to the side it is
            // thrown.
            s.axis = Vec3{side * 0.3f, rnd.range(-0.3f, 0.3f), -1.0f}.normalized();
            s.spinRate = rnd.range(400.0f, 900.0f);
        }
        // Standing pins leave here, before gravity, and keep the pose reset() gave them.
        if (!s.hit) return;
        Vec3 p = pin->position();
        s.velocity.y -= kGravity * dt;
        p += s.velocity * dt;
        float floor = p.x > kLaneEnd ? kTop - 0.3f : kTop;
        if (p.y < floor) {
            p.y = floor;
            // Each landing keeps 0.3 of the vertical speed and 0.6 of the slide: falling at 2 m/s,
            // a pin rises at 0.6 m/s. Repeated small bounces bring it to rest.
            s.velocity = {s.velocity.x * 0.6f, -s.velocity.y * 0.3f, s.velocity.z * 0.6f};
            s.spinRate *= 0.7f;
        }
        // The back of the pit returns a fifth of the speed: 3 m/s in, 0.6 m/s out.
        if (p.x > kLaneEnd + 0.8f) p.x = kLaneEnd + 0.8f, s.velocity.x = -0.2f * s.velocity.x;
        s.angle += s.spinRate * dt;
        pin->setPose(p, Quat::axisAngle(s.axis, s.angle));
    }

    // Entry i belongs to pins[i] and to layout::pinSpot(i).
    std::array<PinState, 10> state_{};
    Vec3 start_{};
    float t_ = 0, vy_ = 0, spin_ = 0;
};

// The corner readout of what the last frame cost to draw.
class FrameStats : public Component {
  public:
    Ref<Text> text;
    void update() override {
        Text* t = text.get();
        Renderer* r = engine().system<Renderer>();
        if (!t || !r) return;
        // Unscaled, so slowing or pausing game time does not change the reading.
        double dt = engine().time().unscaledDeltaTime;
        // The first frame seeds the average; later ones count for a twentieth. One 100 ms frame
        // after steady 16 ms moves it to 20.2 ms, so the number stays readable.
        avg_ = avg_ <= 0 ? dt : avg_ * 0.95 + dt * 0.05;
        const RenderStats& s = r->lastFrame();
        // Triangles are cut down to whole thousands (1999 shows as 1k), milliseconds rounded to
        // the nearest.
        t->text = std::to_string(s.drawCalls) + " draw calls, " + std::to_string(s.triangles / 1000) +
                  "k triangles, " + std::to_string(static_cast<int>(avg_ * 1000.0 + 0.5)) + " ms";
    }

  private:
    double avg_ = 0;
};

// Puts the camera at the chosen view; "v" steps to the next one.
class ShowcaseCamera : public Component {
  public:
    void start() override { place(); }
    void update() override {
        InputSystem* in = engine().system<InputSystem>();
        if (in && in->keyPressedThisFrame("v")) {
            auto& o = showcaseOptions(engine());
            // Wraps from the last view to the first; this needs the views numbered from 0 with
            // Count at the end.
            o.view = static_cast<ShowcaseView>((static_cast<int>(o.view) + 1) %
                                               static_cast<int>(ShowcaseView::Count));
            place();
        }
    }

  private:
    // In these points x runs down the lane, y is taken from the lane's top and z from its centre
    // line. A view without a case of its own gets the default, from behind the approach.
    void place() {
        const float z = layout::kLaneCentreZ;
        switch (showcaseOptions(engine()).view) {
            case ShowcaseView::PinDeck:
                aim(&gameObject(), {15.6f, kTop + 0.75f, z - 0.9f}, {18.7f, kTop + 0.15f, z});
                break;
            case ShowcaseView::Ball:
                aim(&gameObject(), {-3.35f, kTop + 0.32f, z - 0.45f}, {-3.98f, kTop + 0.1f, z});
                break;
            case ShowcaseView::Overhead:
                aim(&gameObject(), {8, kTop + 2.9f, z + 2.4f}, {14, kTop, z});
                break;
            default:
                aim(&gameObject(), {-6.5f, kTop + 0.95f, z}, {12.0f, kTop + 0.05f, z});
                break;
        }
    }
};

// The totals follow ten-pin scoring, so an edited throw changes earlier rounds too: the opening
// strike scores 10 + 7 + 3 = 20, the spare after it 10 + 9 = 19, making 39.
void fillSheet(PlayerScoreTable* sheet) {
    // A few rounds of a good game, as the scoring writes them: pins per throw, running totals.
    const char* rounds[][3] = {{"10", "-", "20"}, {"7", "3", "39"}, {"9", "0", "48"},
                               {"10", "-", "68"}, {"8", "2", "86"}, {"8", "1", "95"}};
    clearScoreSheet(sheet);
    for (std::size_t i = 0; i < std::size(rounds); ++i) {
        RoundUI& r = sheet->Table[i];
        writeText(r.Frame_1_Text, rounds[i][0]);
        writeText(r.Frame_2_Text, rounds[i][1]);
        writeText(r.RoundTotalText, rounds[i][2]);
    }
    // Must equal the last round's running total above.
    writeText(sheet->GrandTotalScore, "95");
}

}  // namespace

// eye and target must be apart and not one straight above the other, or a cross product or
// direction here has no length to normalise.
void aim(GameObject* camera, Vec3 eye, Vec3 target) {
    Vec3 f = (target - eye).normalized();
    Vec3 right = cross(f, {0, 1, 0}).normalized();
    Vec3 up = cross(right, f);
    // The camera looks along its own -z, so its z axis points backwards from the target.
    camera->setPose(eye, fromAxes(right, up, -f));
}

void buildShowcase(Engine& e) {
    buildLaneScenery(e);
    addLaneLight(e);

    GameObject* cam = e.createObject("Main Camera");
    auto* c = cam->addComponent<Camera>();
    c->fieldOfView = 50;
    c->nearClipPlane = 0.1f;
    c->farClipPlane = 80;
    c->background = {0.02f, 0.02f, 0.04f, 1};
    cam->addComponent<ShowcaseCamera>();

    GameObject* director = e.createObject("Showcase");
    auto* roll = director->addComponent<ShowcaseRoll>();
    GameObject* ball = e.createObject("Ball");
    ball->tag = "Ball";
    // The look sits on a child, while ShowcaseRoll moves and turns the parent.
    GameObject* shape = e.createObject("BallMesh", ball);
    assets::addBallLook(e, shape, assets::BallSkin::Blue);
    roll->ball = ball;
    for (int i = 0; i < 10; ++i) {
        GameObject* pin = e.createObject("Pin" + std::to_string(i + 1));
        pin->tag = "Pin";
        pin->setPosition(layout::pinSpot(i));
        assets::addPinLook(e, pin);
        // The index has to match pinSpot(i), because reset() puts each pin back by it; the names
        // count from 1.
        roll->pins[static_cast<std::size_t>(i)] = pin;
    }

    auto* level = director->addComponent<LevelManager>();
    LaneUi ui = buildLaneUi(e, level);
    PlayerScoreTable* sheet = buildScoreSheet(e, ui.sheetArea, "PlayerScoreTable", "Player", 40);
    fillSheet(sheet);
    const auto& avatars = avatarPictures();
    GameObject* avatar =
        ui::node(e, ui.sheetArea, "Avatar", ui::Rect{{0, 1}, {0, 1}, {40 + 60, -40 - 230}, {120, 120}});
    auto* img = avatar->addComponent<Image>();
    // The list must hold at least three pictures.
    img->sprite = avatars[2];
    img->preserveAspect = true;
    // Empty until FrameStats writes its first reading.
    Text* stats = ui::text(e, ui.canvas, "FrameStats", "", ui::Rect{{0, 0}, {1, 0}, {0, 200}, {-40, 50}}, 30,
                           {0.85f, 0.9f, 1.0f, 0.9f}, TextAlign::Left);
    stats->outline = true;
    director->addComponent<FrameStats>()->text = stats;
}

}  // namespace rv::scenes
