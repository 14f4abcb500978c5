// The pins' fall detectors and the pit on the real lane.
#include <gtest/gtest.h>

#include "frontend/sound_setting.h"
#include "lane/ball_script.h"
#include "lane/game_manager.h"
#include "lane/lane_names.h"
#include "lane/pin_trigger.h"
#include "scenes/lane_layout.h"
#include "scenes/scenes.h"
#include "scenes/sound_bank.h"
#include "support/device.h"

namespace rv {
namespace {

struct RackedLane {
    test::Device d;
    GameManager* gm = nullptr;
    explicit RackedLane(bool soundOn = true) : d(options(soundOn)) {
        d.load(scenes::kSinglePlayerLaneScene);
        gm = GameManager::instance(d.engine()).get();
        d.run(3.5);  // a full rack stands
    }
    static test::DeviceOptions options(bool soundOn) {
        test::DeviceOptions o;
        o.soundOn = soundOn;
        return o;
    }
    std::vector<GameObject*> pins() { return d->findAllWithTag(lane_names::kPinTag); }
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
        Ref<GameObject> headRef(head);
        auto* detector = head->findChild("FallDetector")->getComponent<PinTrigger>();
        // Tip the head pin over towards the bowler; it lands, bounces and rolls on the deck.
        head->getComponent<RigidBody>()->setAngularVelocity({0, 0, 6});
        ASSERT_TRUE(l.d.runUntil([&] { return detector->Droped; }, 2.0));
        const double fell = l.d.now();
        EXPECT_EQ(l.gm->PinsDroped, 1);
        EXPECT_EQ(l.d.audio().countStarted(sounds::kPinHit), soundOn ? 1u : 0u);
        l.d.runUntil([&] { return !headRef; }, 3.0);
        EXPECT_NEAR(l.d.now() - fell, PinTrigger::kRemovalDelay, 1.0 / 60 + 1e-6);
        EXPECT_EQ(l.gm->PinsDroped, 1);  // never twice
        EXPECT_EQ(l.pins().size(), 9u);  // the others stand and stay
        l.d.run(2.0);
        EXPECT_EQ(l.pins().size(), 9u);
        EXPECT_EQ(l.gm->PinsDroped, 1);
    }
}

TEST(Pit, OnlyABallEndsTheThrowAndTheBallGoesTwoSecondsLater) {
    RackedLane l;
    GameObject* spare =
        l.d->instantiate(*l.d->findTemplate("Pin"), {layout::kPitX + 0.5f, 0.6f, -0.34f}, Quat::identity());
    l.d.run(1.0);
    EXPECT_FALSE(l.gm->BallInHole);  // a pin in the pit is ignored
    (void)spare;
    GameObject* ball = l.d->findWithTag(lane_names::kBallTag);
    ASSERT_NE(ball, nullptr);
    Ref<GameObject> ballRef(ball);
    ball->setPosition({layout::kPitX + 0.4f, 0.6f, -0.34f});  // dropped into the pit
    ASSERT_TRUE(l.d.runUntil([&] { return l.gm->BallInHole; }, 1.0));
    const double in = l.d.now();
    l.d.runUntil([&] { return !ballRef; }, 3.0);
    EXPECT_NEAR(l.d.now() - in, 2.0, 1.0 / 60 + 1e-6);
}

}  // namespace
}  // namespace rv
