// The player's ball on the real lane, driven by the virtual finger: holding, releasing, the foul
// line, the spin and the ball's sounds.
#include <gtest/gtest.h>

#include "frontend/sound_setting.h"
#include "lane/ball_script.h"
#include "lane/lane_names.h"
#include "scenes/lane_layout.h"
#include "scenes/scenes.h"
#include "scenes/sound_bank.h"
#include "support/finger.h"

namespace rv {
namespace {

using test::Device;
using test::Finger;

// The authored force over one fixed step.
float releaseSpeed(BallScript& b) {
    const auto step = static_cast<float>(b.engine().system<PhysicsSystem>()->settings().fixedStep);
    return b.Force.x * step / b.RB->mass;
}

struct Lane {
    Device d;
    Finger finger{d};
    GameObject* ball = nullptr;
    BallScript* script = nullptr;

    explicit Lane(test::DeviceOptions o = {}) : d(o) {
        d.load(scenes::kSinglePlayerLaneScene);
        d.runUntil([&] { return (ball = d->findWithTag(lane_names::kBallTag)) != nullptr; }, 5);
        d.step();  // the ball's first frame moves it to its start
        script = ball->getComponent<BallScript>();
    }
    Vec2 onApproach(float x, float dz) {
        return finger.pixelOf({x, layout::kLaneTopY, layout::kLaneCentreZ + dz});
    }
    int rollingStarts() { return static_cast<int>(d.audio().countStarted(sounds::kBallRolling)); }
};

TEST(BallControl, WaitsAtItsFixedStartUntilTouched) {
    Lane l;
    Vec3 p = l.ball->position();
    EXPECT_FLOAT_EQ(p.x, BallScript::kStartPosition.x);
    EXPECT_FLOAT_EQ(p.z, BallScript::kStartPosition.z);
    EXPECT_LE(p.y, BallScript::kStartPosition.y);  // simulated: it settles onto the approach
    l.d.run(1.0);
    EXPECT_NEAR(l.ball->position().y, BallScript::kHeldHeight, 1e-3f);
    EXPECT_NEAR(l.ball->position().x, BallScript::kStartPosition.x, 1e-3f);
    EXPECT_TRUE(l.script->CanGrab);
    EXPECT_FALSE(l.script->BallThrown);
    EXPECT_EQ(l.script->ballstate, BallScript::atEase);
}

TEST(BallControl, LiftWithoutMovingReleasesWhereHeldWithTheAuthoredForce) {
    Lane l;
    l.finger.press(l.finger.pixelOf(l.ball->position()));
    l.d.step();  // the press frame drags once: the ball jumps under the finger, on the approach
    Vec3 held = l.ball->position();
    EXPECT_FLOAT_EQ(held.y, BallScript::kHeldHeight);
    EXPECT_TRUE(l.script->RB->isKinematic());
    l.finger.lift();
    l.d.step();
    EXPECT_EQ(l.script->ballstate, BallScript::Release);
    EXPECT_TRUE(l.script->BallThrown);
    EXPECT_FALSE(l.script->CanGrab);
    l.d.step();
    EXPECT_NEAR(l.script->RB->velocity().x, releaseSpeed(*l.script), 0.02f);
    EXPECT_NEAR(l.ball->position().z, held.z, 1e-3f);
    EXPECT_GT(releaseSpeed(*l.script), 7.0f);
    EXPECT_LT(releaseSpeed(*l.script), 9.5f);
}

TEST(BallControl, HeldBallFollowsTheFingerAtFixedHeightWhateverItPointsAt) {
    Lane l;
    // A step on the approach, higher than the lane: the ball still sits at 0.4.
    GameObject* box = l.d->createObject("Step");
    box->setPosition({-2.0f, 0.55f, layout::kLaneCentreZ + 0.4f});
    box->addComponent<BoxCollider>()->size = {0.4f, 0.5f, 0.4f};
    l.finger.press(l.finger.pixelOf(l.ball->position()));
    l.d.step();
    struct Case {
        Vec2 px;
        Vec3 expected;
    };
    const Case cases[] = {
        {l.onApproach(-2.5f, -0.3f), {-2.5f, 0.4f, layout::kLaneCentreZ - 0.3f}},
        {l.finger.pixelOf({-2.0f, 0.8f, layout::kLaneCentreZ + 0.4f}),
         {-2.0f, 0.4f, layout::kLaneCentreZ + 0.4f}},
        {l.onApproach(-1.0f, 0.2f), {-1.0f, 0.4f, layout::kLaneCentreZ + 0.2f}},
    };
    for (const Case& c : cases) {
        l.finger.moveTo(c.px);
        l.d.step();
        Vec3 p = l.ball->position();
        SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
        EXPECT_NEAR(p.x, c.expected.x, 0.03f);
        EXPECT_FLOAT_EQ(p.y, c.expected.y);
        EXPECT_NEAR(p.z, c.expected.z, 0.03f);
        EXPECT_TRUE(l.script->RB->isKinematic());
    }
    // Pointing at the sky: the ray finds nothing within reach and the ball stays, still held.
    Vec3 before = l.ball->position();
    l.finger.moveTo({640, 5});
    l.d.run(0.2);
    EXPECT_EQ(l.ball->position(), before);
    EXPECT_TRUE(l.script->RB->isKinematic());
    EXPECT_FALSE(l.script->BallThrown);
}

TEST(BallControl, TheBallCannotBeDraggedPastTheApproachEdgeAndRollsIntoTheGutterFromThere) {
    Lane l;
    l.finger.press(l.finger.pixelOf(l.ball->position()));
    l.d.step();
    for (int i = 1; i <= 20; ++i) {  // sweeps out sideways, well past the edge
        l.finger.moveTo(l.onApproach(-1.0f, -0.05f * static_cast<float>(i)));
        l.d.step();
    }
    Vec3 held = l.ball->position();
    // Clear of the gutter's outer wall.
    EXPECT_LT(std::abs(held.z - layout::kLaneCentreZ), layout::kHalfWidthWithGutters - layout::kBallRadius);
    EXPECT_GT(std::abs(held.z - layout::kLaneCentreZ), layout::kApproachHalfWidth - 0.06f);
    l.finger.lift();
    ASSERT_TRUE(l.d.runUntil([&] { return l.ball->position().x > layout::kOilEndX; }, 3.0));
    // Down in the gutter, still rolling.
    EXPECT_LT(l.ball->position().y, layout::kLaneTopY + layout::kBallRadius - layout::kGutterDepth / 2);
}

TEST(BallControl, DraggingOverTheFoulLineReleasesAtOnceAndTheFingerNoLongerMovesIt) {
    Lane l;
    l.finger.press(l.finger.pixelOf(l.ball->position()));
    l.d.step();
    l.finger.moveTo(l.onApproach(-0.5f, 0));
    l.d.step();
    EXPECT_FALSE(l.script->BallThrown);
    l.finger.moveTo(l.onApproach(0.3f, 0));  // over the line, finger still down
    l.d.step();
    l.d.step();  // the foul-line volume sees the ball in the next fixed step
    EXPECT_TRUE(l.script->BallThrown);
    EXPECT_EQ(l.script->ballstate, BallScript::Grab);
    EXPECT_FALSE(l.script->RB->isKinematic());
    l.finger.moveTo(l.onApproach(-2.0f, 0.4f));
    l.d.run(0.1);
    EXPECT_GT(l.ball->position().x, 0.3f);  // rolling on down the lane, not back to the finger
    EXPECT_NEAR(l.ball->position().z, layout::kLaneCentreZ, 0.02f);
    // No rolling sound yet: the lane contact began while the finger was still down.
    EXPECT_EQ(l.rollingStarts(), 0);
    l.finger.lift();
    l.d.step();
    EXPECT_EQ(l.script->ballstate, BallScript::Release);
    // The next contact with a "Lane" object (the dry back of the lane) starts it.
    ASSERT_TRUE(l.d.runUntil([&] { return l.rollingStarts() > 0; }, 3));
    EXPECT_GT(l.ball->position().x, layout::kOilEndX - 0.2f);
}

TEST(BallControl, SoundsFollowTheSoundSettingButTheLogLinesDoNot) {
    for (bool soundOn : {true, false}) {
        SCOPED_TRACE(soundOn);
        test::DeviceOptions o;
        o.soundOn = soundOn;
        Lane l(o);
        if (!soundOn) l.d->prefs().setInt(kSoundVolumeKey, 0);
        l.finger.press(l.finger.pixelOf(l.ball->position()));
        l.d.step();
        l.finger.lift();
        l.d.run(0.2);  // still on the approach
        EXPECT_EQ(l.d.audio().countStarted(sounds::kBallRelease), soundOn ? 1u : 0u);
        EXPECT_EQ(l.rollingStarts(), soundOn ? 1 : 0);  // on the first contact with the approach
        EXPECT_EQ(l.d->log().count(" Rolling Sound On"), 1u);
    }
}

TEST(BallControl, TheChildSpinsAt300DegreesPerSecondAfterRelease) {
    Lane l;
    GameObject* mesh = l.ball->child(0);
    l.finger.press(l.finger.pixelOf(l.ball->position()));
    l.d.step();
    l.finger.lift();
    l.d.step();
    EXPECT_TRUE(l.script->isroaling);
    Quat before = mesh->localRotation();
    l.d.run(0.25);  // 75 degrees about the child's own x axis
    Quat turn = before.conjugate() * mesh->localRotation();
    float degrees = 2 * std::acos(std::min(1.0f, std::abs(turn.w))) * kRadToDeg;
    EXPECT_NEAR(degrees, 75.0f, 0.5f);
    EXPECT_NEAR(std::abs(turn.x), std::sin(37.5f * kDegToRad), 1e-3f);
}

TEST(BallControl, TouchOnTheComputersBallDoesNothing) {
    Lane l;
    l.script->IsAi = true;
    Vec3 start = l.ball->position();
    l.finger.press(l.finger.pixelOf(start));
    l.d.step();
    l.finger.moveTo(l.onApproach(-1.0f, 0.3f));
    l.d.step();
    l.finger.lift();
    l.d.run(0.3);
    EXPECT_EQ(l.script->ballstate, BallScript::atEase);
    EXPECT_FALSE(l.script->BallThrown);
    EXPECT_NEAR(l.ball->position().x, start.x, 1e-3f);
    EXPECT_NEAR(l.ball->position().z, start.z, 1e-3f);
}

}  // namespace
}  // namespace rv
