// The computer bowler and the computer lane's pit, and whole matches with real physics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "computer_match/ai_multiplayer.h"
#include "computer_match/ball_ai_controller.h"
#include "computer_match/pins_box_ai.h"
#include "frontend/computer_strength.h"
#include "frontend/level_manager.h"
#include "lane/ball_script.h"
#include "lane/lane_names.h"
#include "scenes/lane_layout.h"
#include "scenes/lane_templates.h"
#include "scenes/scenes.h"
#include "scenes/sound_bank.h"
#include "support/device.h"
#include "support/finger.h"
#include "support/match_play.h"

namespace rv {
namespace {

using test::Device;

// A computer lane where the computer bowls first.
struct ComputerFirst {
    Device d;
    AI_Multiplayer* ai = nullptr;
    ComputerFirst() {
        d.load(scenes::kComputerLaneScene);
        ai = AI_Multiplayer::instance(d.engine()).get();
        ai->whoesTurn = AI_Multiplayer::Player_2;
    }
    GameObject* waitForBall() {
        d.runUntil([&] { return d->findWithTag(lane_names::kBallTag) != nullptr; }, 5);
        return d->findWithTag(lane_names::kBallTag);
    }
};

TEST(ComputerBowler, RestsDriftsTowardsItsMarkerAndReleasesAtFourSeconds) {
    ComputerFirst c;
    // A single marker: the ball eases straight towards it.
    std::vector<GameObject*> markers = c.d->findAllWithTag(Ball_AI_Controller::kMarkerTag);
    ASSERT_GT(markers.size(), 1u);
    for (std::size_t i = 1; i < markers.size(); ++i)
        markers[i]->tag = "Untagged";
    const Vec3 target = markers[0]->position();

    GameObject* ball = c.waitForBall();
    ASSERT_NE(ball, nullptr);
    auto* bowler = ball->getComponent<Ball_AI_Controller>();
    auto* script = ball->getComponent<BallScript>();
    c.d.step();  // the ball's first frame: it starts
    const double started = c.d.now();
    EXPECT_EQ(bowler->aiState, Ball_AI_Controller::Neutral);
    EXPECT_EQ(bowler->TargetPos, target) << "the first target is drawn on the first frame";
    const Vec3 start = ball->position();

    // Dragging the computer's ball does nothing.
    test::Finger finger(c.d);
    finger.press(finger.pixelOf(ball->position()));
    c.d.run(0.2);
    finger.moveTo(finger.pixelOf({-2, layout::kHeldBallHeight, 0.2f}));
    c.d.run(0.2);
    finger.lift();
    c.d.step();
    EXPECT_FALSE(script->BallThrown);
    EXPECT_NEAR(ball->position().x, start.x, 0.01) << "the resting ball stayed put";
    EXPECT_NEAR(ball->position().z, start.z, 0.01);

    c.d.runUntil([&] { return bowler->aiState == Ball_AI_Controller::Grabing; }, 2);
    EXPECT_NEAR(c.d.now() - started, 1.0, test::kFrame + 1e-9);
    float lastDistance = distance(ball->position(), target);
    const std::size_t releasesBefore = c.d.audio().countStarted(sounds::kBallRelease);
    while (!bowler->Released && c.d.now() - started < 5) {
        c.d.step();
        if (bowler->Released) break;
        const float now = distance(ball->position(), target);
        ASSERT_LE(now, lastDistance + 1e-5) << "it eases in on the marker";
        lastDistance = now;
        EXPECT_FALSE(script->enabled()) << "the ball's own script is off: no spin";
        EXPECT_TRUE(ball->getComponent<RigidBody>()->isKinematic());
    }
    ASSERT_TRUE(bowler->Released);
    EXPECT_NEAR(c.d.now() - started, 4.0, test::kFrame + 1e-9) << "released on the first frame after 4 s";
    EXPECT_TRUE(script->BallThrown);
    EXPECT_LT(lastDistance, 0.05f * distance(start, target) + 0.01f);
    EXPECT_EQ(c.d.audio().countStarted(sounds::kBallRelease) - releasesBefore, 2u)
        << "the release sound starts twice in the same frame";
    GameObject* child = ball->child(0);
    const Quat spinBefore = child->localRotation();

    ASSERT_TRUE(c.d.runUntil([&] { return c.d->log().count(" Rolling Sound On AI") > 0; }, 1));
    c.d.run(0.5);
    EXPECT_EQ(child->localRotation(), spinBefore) << "the computer's ball does not spin";
    EXPECT_EQ(c.d->log().count(" Rolling Sound On"), 0u);
}

float meanZ(const std::vector<GameObject*>& objects) {
    float sum = 0;
    for (GameObject* o : objects)
        sum += o->position().z;
    return objects.empty() ? 0 : sum / static_cast<float>(objects.size());
}

// The markers line up on what stands: the pocket on a full rack, the middle of a leave after.
TEST(ComputerBowler, ItsMarkersCentreOnThePocketThenOnThePinsLeft) {
    ComputerFirst c;
    ASSERT_TRUE(c.d.runUntil([&] { return c.d->findAllWithTag(lane_names::kPinTag).size() == 10; }, 5));
    c.d.step();
    const auto markers = c.d->findAllWithTag(Ball_AI_Controller::kMarkerTag);
    const float pocket = meanZ(markers);
    EXPECT_GT(pocket, layout::kLaneCentreZ + 0.02f);  // right of the head pin
    EXPECT_LT(pocket, layout::kLaneCentreZ + 0.12f);
    // Leave the 3 and the 6 only (far enough from the edge that no marker is held at it).
    std::vector<GameObject*> left;
    for (GameObject* p : c.d->findAllWithTag(lane_names::kPinTag)) {
        if ((p->position() - layout::pinSpot(2)).length() < 0.05f ||
            (p->position() - layout::pinSpot(5)).length() < 0.05f)
            left.push_back(p);
        else
            c.d->destroy(p);
    }
    ASSERT_EQ(left.size(), 2u);
    c.d.step();
    EXPECT_NEAR(meanZ(markers), meanZ(left) + (pocket - (layout::kLaneCentreZ + 0.06f)), 0.01f);
}

// A leave at the edge of the lane (the 7 alone) never puts a marker past the lane's edge, for
// any strength: a ball aimed there would leave the approach beside the lane.
TEST(ComputerBowler, NoMarkerLeavesTheLaneForALeaveAtItsEdge) {
    for (ComputerStrength s : {ComputerStrength::Easy, ComputerStrength::Fair, ComputerStrength::Strong}) {
        Device d;
        d->prefs().setInt(kComputerStrengthKey, static_cast<int>(s));
        d.load(scenes::kComputerLaneScene);
        ASSERT_TRUE(d.runUntil([&] { return d->findAllWithTag(lane_names::kPinTag).size() == 10; }, 5));
        for (GameObject* p : d->findAllWithTag(lane_names::kPinTag))
            if ((p->position() - layout::pinSpot(6)).length() > 0.05f) d->destroy(p);
        d.step();
        const auto markers = d->findAllWithTag(Ball_AI_Controller::kMarkerTag);
        ASSERT_FALSE(markers.empty());
        float lo = 1e9f;
        for (GameObject* m : markers) {
            lo = std::min(lo, m->position().z);
            EXPECT_GE(m->position().z, layout::kLaneCentreZ - layout::kHalfLane + layout::kBallRadius - 1e-4f)
                << "strength " << static_cast<int>(s);
        }
        EXPECT_LT(lo, layout::pinSpot(6).z + 0.05f) << "the line still follows the 7";
    }
}

// Each strength is one spread of markers: the strong bowler's is the tightest, the easy one's the widest.
TEST(ComputerBowler, EachStrengthSpreadsItsMarkersDifferently) {
    std::vector<float> spreads;
    for (ComputerStrength s : {ComputerStrength::Strong, ComputerStrength::Fair, ComputerStrength::Easy}) {
        Device d;
        d->prefs().setInt(kComputerStrengthKey, static_cast<int>(s));
        d.load(scenes::kComputerLaneScene);
        const auto markers = d->findAllWithTag(Ball_AI_Controller::kMarkerTag);
        ASSERT_FALSE(markers.empty());
        const float mid = meanZ(markers);
        float spread = 0;
        for (GameObject* m : markers)
            spread = std::max(spread, std::abs(m->position().z - mid));
        spreads.push_back(spread);
    }
    EXPECT_LT(spreads[0], spreads[1]);
    EXPECT_LT(spreads[1], spreads[2]);
}

TEST(ComputerBowler, ThePitReportsAtOnceRemovesAfterASecondAndIgnoresPins) {
    ComputerFirst c;
    GameObject* ball = c.waitForBall();
    ASSERT_NE(ball, nullptr);
    ASSERT_TRUE(c.d.runUntil([&] { return c.ai->BallInHole; }, 10)) << "the computer's ball reached the pit";
    const double pit = c.d.now();
    Ref<GameObject> ref(ball);
    c.d.runUntil([&] { return !ref; }, 2);
    EXPECT_NEAR(c.d.now() - pit, 1.0, 2 * test::kFrame);

    // A pin dropped into the pit is not reported. The throw may have been a strike and left no pin
    // on the deck, so the pin is a new one from the lane's template.
    c.d.runUntil([&] { return !c.ai->BallInHole; }, 10);
    const Template* pinTemplate = c.d->findTemplate(scenes::kPinTemplate);
    ASSERT_NE(pinTemplate, nullptr);
    GameObject* pitObj = c.d->findObjectOfType<Pins_Box_AI>()->gameObject().root();
    GameObject* pin = c.d->instantiate(*pinTemplate, pitObj->position() + Vec3{0, 0.3f, 0}, Quat{});
    ASSERT_NE(pin, nullptr);
    c.d.run(1.0);
    EXPECT_FALSE(c.ai->BallInHole);
}

TEST(ComputerBowler, AfterTheMatchANewComputerBallNeverMoves) {
    ComputerFirst c;
    c.ai->gameover = true;
    GameObject* ball = c.waitForBall();
    ASSERT_NE(ball, nullptr);
    c.d.step();
    const Vec3 at = ball->position();
    c.d.run(6);
    auto* bowler = ball->getComponent<Ball_AI_Controller>();
    EXPECT_EQ(bowler->aiState, Ball_AI_Controller::Releasing) << "time still advances its state";
    EXPECT_FALSE(bowler->Released);
    EXPECT_FALSE(ball->getComponent<BallScript>()->BallThrown);
    // It settles onto the approach under gravity, but is never carried along it.
    EXPECT_NEAR(ball->position().x, at.x, 0.01);
    EXPECT_NEAR(ball->position().z, at.z, 0.01);
}

TEST(ComputerMatchPhysics, AWholeMatchWithTheFingerAndTheComputerBowler) {
    Device d;
    d->prefs().setString("PlayerNickName", "Ann");
    test::MatchPlay play(d);
    // The player aims at the pocket, a little differently each round.
    auto aim = [](int round, int frame) {
        const float offsets[] = {0.06f, 0.02f, 0.1f, -0.05f, 0.08f};
        return Vec2{-1.2f, layout::kLaneCentreZ + offsets[(round + frame) % 5]};
    };
    ASSERT_TRUE(play.playMatch(aim)) << "the match reached its end";
    AI_Multiplayer& m = play.match();

    // Order of play: the player's round k, then the computer's round k.
    int expectRound = 0;
    AI_Multiplayer::WhoesTurn expectWho = AI_Multiplayer::Player_1;
    for (std::size_t i = 0; i < play.throws().size(); ++i) {
        const test::MatchThrow& t = play.throws()[i];
        if (t.who != expectWho) {
            ASSERT_EQ(t.who, expectWho == AI_Multiplayer::Player_1 ? AI_Multiplayer::Player_2
                                                                   : AI_Multiplayer::Player_1);
            if (t.who == AI_Multiplayer::Player_1) ++expectRound;
            expectWho = t.who;
        }
        EXPECT_EQ(t.round, expectRound) << "throw " << i;
    }
    EXPECT_EQ(expectRound, 9);
    EXPECT_EQ(play.throws().back().who, AI_Multiplayer::Player_2) << "the computer's throw ends the match";

    // Tenth rounds: three throws only after a strike or a spare.
    for (auto who : {AI_Multiplayer::Player_1, AI_Multiplayer::Player_2}) {
        int tenth = 0;
        for (const auto& t : play.throws())
            if (t.who == who && t.round == 9) ++tenth;
        const Round& r9 = (who == AI_Multiplayer::Player_1 ? m.Player_1_Rounds : m.Player_2_Rounds)[9];
        EXPECT_EQ(tenth, r9.Frame_1 + r9.Frame_2 >= 10 ? 3 : 2);
    }

    // Totals, sheets and the panel.
    EXPECT_EQ(m.Player_1_TotalScore, scoring::sumOfTotals(m.Player_1_Rounds));
    EXPECT_EQ(m.AI_TotalScore, scoring::sumOfTotals(m.Player_2_Rounds));
    EXPECT_EQ(m.Player_1_ScoreTable->GrandTotalScore->text, std::to_string(m.Player_1_TotalScore));
    const char* panel = m.Player_1_TotalScore > m.AI_TotalScore   ? "YouWinPanel"
                        : m.Player_1_TotalScore < m.AI_TotalScore ? "YouLosePanel"
                                                                  : "DrawPanel";
    GameObject* shown = d->findByName(panel);
    ASSERT_NE(shown, nullptr) << panel;
    EXPECT_EQ(shown->findChild(std::string(panel) + "Text")->getComponent<Text>()->text,
              "Your score : " + std::to_string(m.Player_1_TotalScore) + "\n" + m.SelectedOpponentName +
                  " Score : " + std::to_string(m.AI_TotalScore));

    // The reset after the last throw makes a computer ball that never moves.
    ASSERT_TRUE(d.runUntil([&] { return d->findWithTag(lane_names::kBallTag) != nullptr; }, 8));
    GameObject* idle = d->findWithTag(lane_names::kBallTag);
    EXPECT_TRUE(idle->getComponent<BallScript>()->IsAi);
    d.step();
    const Vec3 at = idle->position();
    d.run(6);
    EXPECT_NEAR(idle->position().x, at.x, 0.01);
    EXPECT_NEAR(idle->position().z, at.z, 0.01);
    EXPECT_FALSE(idle->getComponent<BallScript>()->BallThrown);
}

}  // namespace
}  // namespace rv
