// The single-player flow driven the way the lane drives it: pins counted through DownPins, the
// pit through RoundPlayed, the next throw asked for by the camera trigger 3 s after the ball.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/level_manager.h"
#include "frontend/sound_setting.h"
#include "lane/game_manager.h"
#include "scenes/scenes.h"
#include "scenes/sound_bank.h"
#include "support/device.h"
#include "support/scripted_lane.h"

namespace rv {
namespace {

using test::Device;
using test::ScriptedLane;

// The scripted lane makes the lane components' calls itself; the pins need not stand in a world.
test::DeviceOptions withoutPhysics(test::DeviceOptions o) {
    // Only physics is overridden, so a caller's other options, such as soundOn, are kept.
    o.physics = false;
    return o;
}

// Joins the real controller to a scripted lane through three callbacks: pins down, ball in the
// pit, next throw wanted. The callbacks read gm when they are called, not when they are made, so
// lane can be constructed before the scene is loaded. d must stay declared before lane, which
// takes it in its constructor.
struct SinglePlayer {
    Device d;
    GameManager* gm = nullptr;
    ScriptedLane lane;

    explicit SinglePlayer(test::DeviceOptions o = {})
        : d(withoutPhysics(o)),
          lane(
              d,
              [this](int n) {
                  // One call for each pin, as separate fall detectors would make them, not one
                  // call with the whole count.
                  for (int i = 0; i < n; ++i)
                      gm->DownPins(1);
              },
              [this] { gm->RoundPlayed(); }, [this] { gm->ResetRound(); }) {
        d.load(scenes::kSinglePlayerLaneScene);
        gm = GameManager::instance(d.engine()).get();
    }
    // k picks the column: 0 to 2 are the three throws, 3 is the round total. Rows run from 0 to 9.
    std::string cell(int row, int k) const {
        const RoundUI& r = gm->ScoreTable->Table[static_cast<std::size_t>(row)];
        const Ref<Text>* cells[] = {&r.Frame_1_Text, &r.Frame_2_Text, &r.Frame_3_text, &r.RoundTotalText};
        return (*cells[k])->text;
    }
    std::string total(int row) const { return cell(row, 3); }
    std::string grand() const { return gm->ScoreTable->GrandTotalScore->text; }
    // Bowls and waits for the throw's scoring step.
    void bowlScored(int pins) {
        ASSERT_TRUE(lane.bowl(pins));
        // lane.bowl() returns 2 s after the pit and scoring runs 3 s after it, so 1.1 s carries
        // the clock just past the scoring step.
        d.run(1.1);
    }
    // The shown grand total is the sum of the shown round totals.
    void expectSheetAddsUp() const {
        int sum = 0;
        // A dash means the round has no total yet. It counts as nothing and must be skipped, since
        // std::stoi would throw on it.
        for (int i = 0; i < 10; ++i)
            if (total(i) != "-") sum += std::stoi(total(i));
        EXPECT_EQ(std::to_string(sum), grand());
        EXPECT_EQ(gm->Player_1_TotalScore, scoring::sumOfTotals(gm->rounds));
    }
};

std::vector<int> repeat(std::vector<int> unit, int times) {
    std::vector<int> out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}
std::vector<int> cat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each list is a whole game: one throw for a strike in rounds 0 to 8, otherwise two, and three in
// round 9 whatever falls. "strike then 7 2" thus has 1 + 2 + 14 + 3 = 20 throws.
TEST(SinglePlayerSheet, WorkedSheets) {
    struct Case {
        const char* name;
        std::vector<int> throws;
        std::vector<std::pair<int, int>> rowTotals;
        int grand;
    };
    // In "strike then 7 2" the strike row gains 7 after the first throw and the whole round, 9,
    // after the second: 10 + 7 + 9 = 26, and with row 1 the game is 35. A spare gains only the
    // next throw: 10 + 5 = 15.
    const Case cases[] = {
        {"open frames", cat(repeat({3, 4}, 9), {3, 4, 5}), {{0, 7}, {4, 7}, {8, 7}, {9, 12}}, 75},
        {"spare then 5 3", cat({6, 4, 5, 3}, repeat({0}, 17)), {{0, 15}, {1, 8}}, 23},
        {"strike then 7 2", cat({10, 7, 2}, repeat({0}, 17)), {{0, 26}, {1, 9}}, 35},
        {"two strikes then 7 2", cat({10, 10, 7, 2}, repeat({0}, 15)), {{0, 20}, {1, 26}, {2, 9}}, 55},
        {"three strikes then 7 2",
         cat({10, 10, 10, 7, 2}, repeat({0}, 13)),
         {{0, 30}, {1, 20}, {2, 26}, {3, 9}},
         85},
        {"twelve strikes", repeat({10}, 12), {{0, 30}, {7, 30}, {8, 20}, {9, 30}}, 290},
        {"strike in round 8", cat(repeat({0}, 16), {10, 10, 3, 4}), {{8, 40}, {9, 17}}, 57},
        {"spare in round 9 earns nothing", cat(repeat({0}, 18), {6, 4, 5}), {{9, 15}}, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SinglePlayer sp;
        for (int pins : c.throws) {
            sp.bowlScored(pins);
            sp.expectSheetAddsUp();
        }
        // Only the listed rows are compared one by one; the others are covered by the grand total.
        for (auto [row, value] : c.rowTotals)
            EXPECT_EQ(sp.total(row), std::to_string(value)) << "row " << row;
        EXPECT_EQ(sp.gm->Player_1_TotalScore, c.grand);
        EXPECT_EQ(sp.grand(), std::to_string(c.grand));
        // Also proves the list had enough throws, because a game cut short would not be over.
        EXPECT_TRUE(sp.gm->gameover);
    }
}

TEST(SinglePlayerSheet, StepByStepTraces) {
    struct Step {
        int pins;
        std::vector<std::string> rows;  // shown totals of rows 0.. after the throw
        std::string grand;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Shows when each bonus arrives. With four strikes row 0 goes 10, 20, 30 and then stays at 30,
    // so the fourth strike raises only rows 1 and 2 and adds its own 10: 30 + 30 + 20 + 10 = 90.
    const Case cases[] = {
        {"X, 7, 2", {{10, {"10"}, "10"}, {7, {"17", "7"}, "24"}, {2, {"26", "9"}, "35"}}},
        {"four strikes",
         {{10, {"10"}, "10"},
          {10, {"20", "10"}, "30"},
          {10, {"30", "20", "10"}, "60"},
          {10, {"30", "30", "20", "10"}, "90"}}},
        {"6, 4, 5, 3", {{6, {"6"}, "6"}, {4, {"10"}, "10"}, {5, {"15", "5"}, "20"}, {3, {"15", "8"}, "23"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SinglePlayer sp;
        for (std::size_t s = 0; s < c.steps.size(); ++s) {
            sp.bowlScored(c.steps[s].pins);
            for (std::size_t row = 0; row < c.steps[s].rows.size(); ++row)
                EXPECT_EQ(sp.total(static_cast<int>(row)), c.steps[s].rows[row])
                    << "throw " << s << " row " << row;
            EXPECT_EQ(sp.grand(), c.steps[s].grand) << "throw " << s;
        }
    }
}

TEST(SinglePlayerSheet, StartsWithDashesAndStrikeRowsKeepTheirSecondDash) {
    SinglePlayer sp;
    for (int row = 0; row < 10; ++row)
        for (int k : {0, 1, 3})
            EXPECT_EQ(sp.cell(row, k), "-");
    sp.bowlScored(10);
    // A strike ends the round without a second throw, so nothing replaces the dash in the second
    // cell.
    EXPECT_EQ(sp.cell(0, 0), "10");
    EXPECT_EQ(sp.cell(0, 1), "-");
}

TEST(SinglePlayerFlow, ThrowTimingsOnTheEngineClock) {
    SinglePlayer sp;
    Engine& e = sp.d.engine();
    const double reset = e.time().time;  // the scene's start ran ResetRound in this frame
    const double dt = test::kFrame;

    ASSERT_TRUE(sp.d.runUntil([&] { return e.findWithTag("Ball") != nullptr; }, 5));
    EXPECT_NEAR(e.time().time - reset, 2.3, dt) << "ball 2.3 s after the reset";
    EXPECT_FALSE(sp.gm->FrameAnimator->getBool("Open"));
    // The ball comes a second before the pins, so none may exist yet.
    EXPECT_EQ(e.findAllWithTag("Pin").size(), 0u);

    ASSERT_TRUE(sp.d.runUntil([&] { return sp.d.audio().countStarted(sounds::kRoundReset) == 1; }, 2));
    EXPECT_NEAR(e.time().time - reset, 3.0, dt) << "reset sound at +3 s";
    ASSERT_TRUE(sp.d.runUntil([&] { return e.findAllWithTag("Pin").size() == 10; }, 2));
    EXPECT_NEAR(e.time().time - reset, 3.3, dt) << "full set at +3.3 s";
    // The flag is cleared once the set is up; left raised, it would make the next sequence replace
    // pins that should stay.
    EXPECT_FALSE(sp.gm->Reset);
    // A renewed set also has ten pins, so the count can't tell old from new. Following one pin of
    // the first set can.
    Ref<GameObject> firstSetPin(e.findWithTag("Pin"));

    // A 4-pin first throw: the next pin sequence finds Reset clear and leaves the pins.
    ASSERT_TRUE(sp.lane.bowl(4));
    const double secondReset = e.time().time;
    sp.d.run(3.5);
    EXPECT_EQ(sp.d.audio().countStarted(sounds::kRoundReset), 1u);
    EXPECT_TRUE(firstSetPin) << "standing pins stay for the second throw";
    EXPECT_EQ(sp.gm->Frame_Number, 2);

    // The second throw ends the round: the next sequence renews the pins.
    ASSERT_TRUE(sp.lane.bowl(3));
    // bowl() returns in the frame in which it asks for the next throw, so this is the start of the
    // third sequence.
    const double thirdReset = e.time().time;
    // The second throw is scored about 1 s into this wait, well before the pin step at 3 s. That
    // order lets a sequence begun before the scoring still renew the pins.
    ASSERT_TRUE(sp.d.runUntil([&] { return sp.d.audio().countStarted(sounds::kRoundReset) == 2; }, 4));
    EXPECT_NEAR(e.time().time - thirdReset, 3.0, dt);
    sp.d.run(0.4);
    EXPECT_FALSE(firstSetPin) << "the old set was removed";
    EXPECT_EQ(e.findAllWithTag("Pin").size(), 10u);
    (void)secondReset;
}

TEST(SinglePlayerFlow, ScoringRunsThreeSecondsAfterThePitAndOnlyOnce) {
    SinglePlayer sp;
    Engine& e = sp.d.engine();
    ASSERT_TRUE(sp.d.runUntil([&] { return e.findWithTag("Ball") != nullptr; }, 5));
    // The pins follow the ball by 1 s, so the full set is up before any is counted.
    sp.d.run(1.5);
    sp.gm->DownPins(1);
    sp.gm->DownPins(1);
    const double pit = e.time().time;
    sp.gm->RoundPlayed();
    sp.d.run(0.5);
    // A pin that falls after the ball has reached the pit still belongs to this throw: 2 + 1 makes
    // the 3 checked below.
    sp.gm->DownPins(1);
    sp.gm->RoundPlayed();  // the same ball bouncing in the pit
    ASSERT_TRUE(sp.d.runUntil([&] { return sp.gm->Frame_Number == 2; }, 4));
    // Measured from the first entry. Had the second one restarted the wait, this would be 3.5 s.
    EXPECT_NEAR(e.time().time - pit, 3.0, test::kFrame);
    EXPECT_EQ(sp.gm->rounds[0].Frame_1, 3);
    // Scoring empties the counter, so the next throw counts from zero.
    EXPECT_EQ(sp.gm->PinsDroped, 0);
    // Runs well past the moment a second scoring step would have come; that step would have moved
    // the throw number on from 2.
    sp.d.run(5);
    EXPECT_EQ(sp.gm->Frame_Number, 2) << "the second entry started no second scoring step";
}

TEST(SinglePlayerFlow, TwelveStrikesAnnounceTenTimes) {
    SinglePlayer sp;
    int announcements = 0;
    for (int i = 0; i < 12; ++i) {
        sp.bowlScored(10);
        // Looks right after each scoring step, so an announcement has to be gone again before the
        // next throw is scored, or the later strikes of round 9 would be counted too.
        announcements += sp.d->findByName("StrikeAnimatingText") ? 1 : 0;
    }
    EXPECT_EQ(sp.gm->Player_1_TotalScore, 290);
    // One for each of rounds 0 to 8 and one for the first throw of round 9.
    EXPECT_EQ(sp.d->log().count("Strike"), 10u);
    EXPECT_EQ(announcements, 10) << "round 9's second and third strikes are not announced";
    EXPECT_EQ(sp.d->log().count("Spear"), 0u);
}

TEST(SinglePlayerFlow, TenthRoundAlwaysHasThreeThrowsAndAStrikeThenZeroIsASpare) {
    struct Case {
        std::vector<int> round9;
        bool spare;
    };
    // A spare here is any first two throws that make exactly ten, so 10 then 0 qualifies while 3
    // then 4 does not. The open case still gets its third throw.
    const Case cases[] = {{{3, 4, 2}, false}, {{10, 0, 5}, true}, {{6, 4, 5}, true}, {{0, 0, 0}, false}};
    for (const Case& c : cases) {
        SinglePlayer sp;
        for (int i = 0; i < 18; ++i)
            sp.bowlScored(0);
        for (std::size_t k = 0; k < 2; ++k) {
            sp.bowlScored(c.round9[k]);
            EXPECT_FALSE(sp.gm->gameover);
        }
        EXPECT_EQ(sp.d->log().count("Spear"), c.spare ? 1u : 0u);
        EXPECT_EQ(sp.gm->Frame_Number, 3);
        const double last = sp.d.now();
        // Uses bowl() rather than bowlScored() so that the end of the game falls inside the wait
        // on the next line.
        ASSERT_TRUE(sp.lane.bowl(c.round9[2]));
        ASSERT_TRUE(sp.d.runUntil([&] { return sp.gm->gameover; }, 3));
        // bowl() returns 2 s after the pit; the game ends 3 s after it.
        EXPECT_GT(sp.d.now() - last, 0);
        auto* level = sp.gm->gameObject().getComponent<LevelManager>();
        EXPECT_TRUE(level->GameOverPanel->activeSelf());
        // Rounds 0 to 8 are all zero and round 9 earns no bonus, so the score is the plain sum: 10
        // + 0 + 5 = 15.
        const int expected = c.round9[0] + c.round9[1] + c.round9[2];
        EXPECT_EQ(level->PlayerScoreText->text, "Your Score : \n" + std::to_string(expected));
        EXPECT_EQ(sp.d->log().count("No ads manager in this run; interstitial skipped"), 1u);
    }
}

TEST(SinglePlayerFlow, AfterGameOverTheLaneKeepsRunning) {
    SinglePlayer sp;
    // Eighteen throws for rounds 0 to 8 and three for round 9; only the last one knocks pins down.
    for (int i = 0; i < 21; ++i)
        sp.bowlScored(i == 20 ? 2 : 0);
    ASSERT_TRUE(sp.gm->gameover);
    EXPECT_EQ(sp.gm->Player_1_TotalScore, 2);
    // The last camera reset still makes a ball; bowling it rescoring the third throw.
    sp.bowlScored(7);
    // The extra throw replaces the third one instead of adding to it, so the total becomes 7, not
    // 2 + 7 = 9.
    EXPECT_EQ(sp.gm->rounds[9].Frame_3, 7);
    EXPECT_EQ(sp.gm->Player_1_TotalScore, 7);
    auto* level = sp.gm->gameObject().getComponent<LevelManager>();
    EXPECT_EQ(level->PlayerScoreText->text, "Your Score : \n7");
    // The game-over step runs again for the extra throw: it renews the score text and logs the
    // skipped ad a second time.
    EXPECT_EQ(sp.d->log().count("No ads manager in this run; interstitial skipped"), 2u);
}

TEST(SinglePlayerFlow, ResetSoundFollowsTheSoundSetting) {
    // The value 2 shows that only exactly 1 turns the sound on, not just any value other than
    // zero.
    for (int setting : {1, 0, 2}) {
        test::DeviceOptions quiet;
        quiet.soundOn = false;
        SinglePlayer sp(quiet);
        // Stored after the scene has started: every sound reads the setting when it would play.
        sp.d->prefs().setInt(kSoundVolumeKey, setting);
        sp.bowlScored(10);  // the first full set, then a strike renews
        sp.bowlScored(4);
        // Lets the sequence after the 4-pin throw finish. It leaves the pins standing and plays
        // nothing, so the count stays at two: the first set and the renewal after the strike.
        sp.d.run(3.5);
        EXPECT_EQ(sp.d.audio().countStarted(sounds::kRoundReset), setting == 1 ? 2u : 0u) << setting;
    }
}

}  // namespace
}  // namespace rv
