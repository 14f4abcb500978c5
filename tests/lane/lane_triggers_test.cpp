// The pins' fall detectors and the pit on the real lane.
#include <gtest/gtest.h>

#include "frontend/sound_setting.h"
#include "lane/ball_script.h"
#include "lane/game_manager.h"
#include "lane/lane_names.h"
#include "lane/pin_trigger.h"
#include "lane/round.h"
#include "scenes/lane_layout.h"
#include "scenes/scenes.h"
#include "scenes/sound_bank.h"
#include "support/device.h"

namespace rv {
namespace {

// Starts each test with the first ball made and ten pins standing. The scene's own start-up reset
// produces both, so the tests run against the real controller and real physics.
struct RackedLane {
    test::Device d;
    GameManager* gm = nullptr;
    explicit RackedLane(bool soundOn = true) : d(options(soundOn)) {
        d.load(scenes::kSinglePlayerLaneScene);
        gm = GameManager::instance(d.engine()).get();
        // The first full set is up 3.3 s after the scene starts, so a shorter run would leave
        // pins() empty.
        d.run(3.5);  // a full rack stands
    }
    static test::DeviceOptions options(bool soundOn) {
        test::DeviceOptions o;
        o.soundOn = soundOn;
        return o;
    }
    std::vector<GameObject*> pins() { return d->findAllWithTag(lane_names::kPinTag); }
    // Finds a pin by where it stands, so it works only while the pin is within 0.02 of its spot.
    // Returns null once that pin has moved or gone.
    GameObject* pinAt(int spot) {
        for (GameObject* p : pins())
            if (distance(p->position(), layout::pinSpot(spot)) < 0.02f) return p;
        return nullptr;
    }
};

TEST(PinFall, AFallenPinCountsOnceAndGoesTwoSecondsLaterWithItsSoundIfOn) {
    for (bool soundOn : {true, false}) {
        SCOPED_TRACE(soundOn);
        RackedLane l(soundOn);
        ASSERT_EQ(l.pins().size(), 10u);
        EXPECT_EQ(l.gm->PinsDroped, 0);
        GameObject* head = l.pinAt(0);
        ASSERT_NE(head, nullptr);
        // The Ref turns empty when the pin is destroyed, which lets the test watch for the removal
        // without reading a dead pointer.
        Ref<GameObject> headRef(head);
        auto* detector = head->findChild("FallDetector")->getComponent<PinTrigger>();
        // Tip the head pin over towards the bowler; it lands, bounces and rolls on the deck.
        head->getComponent<RigidBody>()->setAngularVelocity({0, 0, 6});
        ASSERT_TRUE(l.d.runUntil([&] { return detector->Droped; }, 2.0));
        const double fell = l.d.now();
        EXPECT_EQ(l.gm->PinsDroped, 1);
        EXPECT_EQ(l.d.audio().countStarted(sounds::kPinHit), soundOn ? 1u : 0u);
        l.d.runUntil([&] { return !headRef; }, 3.0);
        // The slack is one frame, because both times are read only at frame ends.
        EXPECT_NEAR(l.d.now() - fell, PinTrigger::kRemovalDelay, 1.0 / 60 + 1e-6);
        EXPECT_EQ(l.gm->PinsDroped, 1);  // never twice
        EXPECT_EQ(l.pins().size(), 9u);  // the others stand and stay
        // Gives a neighbour brushed by the falling pin time to topple and be counted, which would
        // break the next two checks.
        l.d.run(2.0);
        EXPECT_EQ(l.pins().size(), 9u);
        EXPECT_EQ(l.gm->PinsDroped, 1);
    }
}

// Every way a pin ends a throw down counts it, however its head lies: a cleared rack is 10.
TEST(PinFall, AClearedRackScoresTenWhereverItsPinsCameToRest) {
    using namespace layout;
    struct Pose {
        const char* where;
        Vec3 at;
        Quat turn;
        bool held = false;  // kept in place: propped up by something the fixture leaves out
    };
    // Each pose starts just above the surface under it: 0.005 for an upright pin, 0.07 for one
    // lying on its side.
    const float c = kLaneCentreZ, pitTop = kLaneTopY - kPitDepth, gutterFloor = kLaneTopY - kGutterDepth;
    // lying points the pin's up axis along the lane (x), across points it over the lane's width
    // (z).
    const Quat lying = Quat::axisAngle({0, 0, 1}, -90), across = Quat::axisAngle({1, 0, 0}, 90);
    const Pose poses[] = {
        {"lying on the deck", {18.6f, kLaneTopY + 0.07f, c - 0.2f}, lying},
        {"upright in the pit", {kPitX + 0.4f, pitTop + 0.005f, c}, {}},
        {"upright in the left gutter", {18.8f, gutterFloor + 0.005f, c - kHalfLane - 0.11f}, {}},
        {"upright in the right gutter", {18.3f, gutterFloor + 0.005f, c + kHalfLane + 0.11f}, {}},
        {"propped up at 40 degrees on the deck", pinSpot(4), Quat::axisAngle({1, 0, 0}, 40), true},
        {"lying across the left gutter", {18.0f, kLaneTopY + 0.07f, c - kHalfLane - 0.12f}, across},
        {"leaning on the back wall",
         {kPitBackX - 0.26f, pitTop + 0.005f, c + 0.3f},
         Quat::axisAngle({0, 0, 1}, -35)},
        {"leaning on the right kickback",
         {kPitX + 0.3f, pitTop + 0.005f, c + kHalfWidthWithGutters - 0.24f},
         Quat::axisAngle({1, 0, 0}, -35)},
        {"lying in the pit", {kPitX + 0.5f, pitTop + 0.07f, c - 0.3f}, lying},
        {"lying in the pit, across", {kPitX + 0.3f, pitTop + 0.07f, c + 0.1f}, across},
    };
    RackedLane l;
    ASSERT_EQ(l.pins().size(), 10u);
    std::vector<PinTrigger*> detectors;
    // Pose i takes the pin from spot i, so the ten poses use up the rack. No frame runs inside the
    // loop, so pins not yet moved still stand where pinAt looks for them.
    for (std::size_t i = 0; i < std::size(poses); ++i) {
        GameObject* pin = l.pinAt(static_cast<int>(i));
        ASSERT_NE(pin, nullptr);
        auto* rb = pin->getComponent<RigidBody>();
        if (poses[i].held) rb->setKinematic(true);
        pin->setPose(poses[i].at, poses[i].turn);
        rb->setVelocity({});
        rb->setAngularVelocity({});
        detectors.push_back(pin->findChild("FallDetector")->getComponent<PinTrigger>());
    }
    // Long enough for the detectors to decide, yet shorter than the 2 s removal delay, so the
    // detector pointers are still valid when read below.
    l.d.run(1.5);
    for (std::size_t i = 0; i < std::size(poses); ++i)
        EXPECT_TRUE(detectors[i]->Droped) << poses[i].where;
    l.d->findWithTag(lane_names::kBallTag)->setPosition({kPitX + 0.4f, 0.6f, c});
    // Only a full count leads to round 1, throw 1. With nine pins the flow would stay in round 0
    // and wait for throw 2, and this wait would time out.
    ASSERT_TRUE(l.d.runUntil([&] { return l.gm->Frame_Number == 1 && l.gm->Round_Number == 1; }, 4.0));
    EXPECT_EQ(l.gm->rounds[0].Frame_1, kAllPins);
    EXPECT_EQ(l.d->log().countContaining("Strike"), 1u);
}

// A pin that only rocks on its base, or slides upright on the deck, still stands.
TEST(PinFall, AStandingPinThatWobbledOrSlidNeverCounts) {
    RackedLane l;
    GameObject* head = l.pinAt(0);
    GameObject* seven = l.pinAt(6);
    ASSERT_TRUE(head && seven);
    // A fifth of the spin that tips the head pin over in the first test: 1.2 against 6.
    head->getComponent<RigidBody>()->setAngularVelocity({0, 0, 1.2f});
    seven->getComponent<RigidBody>()->setVelocity({0.4f, 0, 0});
    // Outlasts the 2 s removal delay, so a pin counted by mistake would also be missing from
    // pins().
    l.d.run(3.0);
    // An up axis with y above 0.99 is tilted by less than about 8 degrees.
    EXPECT_TRUE(head->rotation().rotate({0, 1, 0}).y > 0.99f);
    EXPECT_EQ(l.gm->PinsDroped, 0);
    EXPECT_EQ(l.pins().size(), 10u);
}

TEST(Pit, OnlyABallEndsTheThrowAndTheBallGoesTwoSecondsLater) {
    RackedLane l;
    // An eleventh pin, made straight above the pit so that it falls in without any throw.
    GameObject* spare =
        l.d->instantiate(*l.d->findTemplate("Pin"), {layout::kPitX + 0.5f, 0.6f, -0.34f}, Quat::identity());
    l.d.run(1.0);
    EXPECT_FALSE(l.gm->BallInHole);  // a pin in the pit is ignored
    (void)spare;
    GameObject* ball = l.d->findWithTag(lane_names::kBallTag);
    ASSERT_NE(ball, nullptr);
    Ref<GameObject> ballRef(ball);
    ball->setPosition({layout::kPitX + 0.4f, 0.6f, -0.34f});  // dropped into the pit
    // The flag and the removal are timed separately: BallInHole marks the entry, and the ball
    // itself goes 2 s after that.
    ASSERT_TRUE(l.d.runUntil([&] { return l.gm->BallInHole; }, 1.0));
    const double in = l.d.now();
    l.d.runUntil([&] { return !ballRef; }, 3.0);
    EXPECT_NEAR(l.d.now() - in, 2.0, 1.0 / 60 + 1e-6);
}

}  // namespace
}  // namespace rv
