// The match against the computer driven by pin counts, the way the lane reports throws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "computer_match/ai_multiplayer.h"
#include "frontend/level_manager.h"
#include "scenes/lane_templates.h"
#include "scenes/scenes.h"
#include "scenes/sound_bank.h"
#include "support/device.h"
#include "support/scripted_lane.h"

namespace rv {
namespace {

using test::Device;
using test::ScriptedLane;
using Who = AI_Multiplayer::WhoesTurn;

// Runs a whole match without physics. Members are built in the order they are declared, so the
// device exists before the lane that uses it. The lane's callbacks hold this object's address and
// read ai only when called, which is why ai can be filled in after the lane is made.
struct ComputerMatch {
    Device d;
    AI_Multiplayer* ai = nullptr;
    ScriptedLane lane;
    std::vector<Who> order;  // who threw each ball, read from the ball template made ready

    // The scripted lane makes the lane components' calls itself; the pins need not stand in a world.
    static test::DeviceOptions scripted() {
        test::DeviceOptions o;
        o.physics = false;
        return o;
    }

    ComputerMatch()
        : d(scripted()),
          lane(
              d,
              [this](int n) {
                  for (int i = 0; i < n; ++i)
                      ai->DownPins(1);
              },
              [this] { ai->RoundPlayed(); }, [this] { ai->ResetRound(); }) {
        // The nickname goes in before the scene loads, so that it is there when the match sets up
        // its score sheets.
        d->prefs().setString("PlayerNickName", "Ann");
        d.load(scenes::kComputerLaneScene);
        ai = AI_Multiplayer::instance(d.engine()).get();
    }
    // Plays one throw for whoever is up. A failed ASSERT leaves only this helper and not the test,
    // so the calls after it still run.
    void bowl(int pins) {
        ASSERT_TRUE(d.runUntil([&] { return d->findWithTag("Ball") != nullptr; }, 10));
        // Noted before the throw, because the turn may have passed on by the time it has been
        // scored.
        order.push_back(d->findWithTag("Ball")->name == "BallAI" ? AI_Multiplayer::Player_2
                                                                 : AI_Multiplayer::Player_1);
        ASSERT_TRUE(lane.bowl(pins));
        d.run(1.1);  // past the scoring step, before the next pin sequence reads Reset
    }
    void bowlAll(const std::vector<int>& throws) {
        for (int p : throws)
            bowl(p);
    }
    // Both bowlers open every round 0..k-1 with 0, 0.
    void openRounds(int k) {
        // Two bowlers with two throws each make four throws a round; nine rounds take 36.
        for (int i = 0; i < 4 * k; ++i)
            bowl(0);
    }
    LevelManager* level() { return ai->gameObject().getComponent<LevelManager>(); }
};

TEST(ComputerMatch, TurnTableRowByRow) {
    // One situation in the match: the throws that lead up to it, the throw under test, and the
    // state expected straight after.
    struct Row {
        const char* name;
        int prefixRounds;         // rounds both bowlers opened with 0, 0 first
        std::vector<int> before;  // further throws before the row's throw
        int pins;                 // the row's throw
        Who thrower;
        // Rounds count from 0 and frames from 1. A strike in round 0 gives 1, 1, while a first
        // throw of 4 gives 0, 2. In round 9 the round stays put and only the frame can rise.
        int round, frame;  // the thrower's counters afterwards
        // Compared with Reset. While the match goes on it is true when the next throw meets a full
        // set of pins, and false when the pins left standing stay for the second throw.
        bool renewed;
        Who next;
        bool over;
    };
    const Who P = AI_Multiplayer::Player_1, C = AI_Multiplayer::Player_2;
    // In the row for a spare in round 9, 36 empty throws come first, then a 6. The 4 under test
    // makes 10, so the player gets fresh pins and a third throw, and the frame becomes 3.
    const Row rows[] = {
        {"player 0..8 strike", 0, {}, 10, P, 1, 1, true, C, false},
        {"player 0..8 first <10", 0, {}, 4, P, 0, 2, false, P, false},
        {"player 0..8 second", 0, {4}, 3, P, 1, 1, true, C, false},
        {"player 0..8 spare", 0, {4}, 6, P, 1, 1, true, C, false},
        {"player 9 strike", 9, {}, 10, P, 9, 2, true, P, false},
        {"player 9 first <10", 9, {}, 5, P, 9, 2, false, P, false},
        {"player 9 second, total >= 10", 9, {10}, 0, P, 9, 3, true, P, false},
        {"player 9 second, spare", 9, {6}, 4, P, 9, 3, true, P, false},
        {"player 9 second, total < 10", 9, {3}, 4, P, 9, 2, true, C, false},
        {"player 9 third", 9, {10, 2}, 5, P, 9, 4, true, C, false},
        {"computer 0..8 strike", 0, {0, 0}, 10, C, 1, 1, true, P, false},
        {"computer 0..8 first <10", 0, {0, 0}, 7, C, 0, 2, false, C, false},
        {"computer 0..8 second", 0, {0, 0, 7}, 1, C, 1, 1, true, P, false},
        {"computer 9 strike", 9, {0, 0}, 10, C, 9, 2, true, C, false},
        {"computer 9 first <10", 9, {0, 0}, 2, C, 9, 2, false, C, false},
        {"computer 9 second, total >= 10", 9, {0, 0, 10}, 3, C, 9, 3, true, C, false},
        {"computer 9 second, total < 10", 9, {0, 0, 2}, 3, C, 9, 2, true, C, true},
        {"computer 9 third", 9, {0, 0, 4, 6}, 5, C, 9, 3, false, C, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new match for each row, so nothing carries over from the row before.
        ComputerMatch m;
        m.openRounds(row.prefixRounds);
        m.bowlAll(row.before);
        // Guards the set-up: with the wrong bowler up, the checks below would read the other
        // side's counters.
        ASSERT_EQ(m.ai->whoesTurn, row.thrower) << "the row's thrower is up";
        m.bowl(row.pins);
        const bool p1 = row.thrower == P;
        EXPECT_EQ(p1 ? m.ai->Round_Number_P1 : m.ai->Round_Number_P2, row.round);
        EXPECT_EQ(p1 ? m.ai->Frame_Number_P1 : m.ai->Frame_Number_P2, row.frame);
        EXPECT_EQ(m.ai->Reset, row.renewed);
        EXPECT_EQ(m.ai->whoesTurn, row.next);
        EXPECT_EQ(m.ai->gameover, row.over);
        // The computer's earned third throw arms LastFrame; its third throw then ends the match.
        EXPECT_EQ(m.ai->LastFrame, !p1 && row.round == 9 && row.frame == 3);
    }
}

TEST(ComputerMatch, OrderOfPlayTenthRoundsAndResultPanels) {
    struct Case {
        const char* name;
        std::vector<int> playerRound9, computerRound9;
        // Both bowlers get the same open rounds, so they are level when round 9 starts and that
        // round alone decides. Throws of 4 give 8 a round, or 72 each after nine.
        int pinsEachEarlierThrow;  // both bowlers, rounds 0..8, two throws of this each
        const char* panel;
    };
    const Case cases[] = {
        {"player wins after a tenth-round strike", {10, 3, 4}, {2, 3}, 4, "YouWinPanel"},
        {"computer wins with a spare and a third throw", {1, 1}, {6, 4, 9}, 3, "YouLosePanel"},
        {"draw", {5, 4}, {5, 4}, 2, "DrawPanel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComputerMatch m;
        std::vector<Who> expected;
        // No earlier round has a strike, so each bowler always takes two throws before the turn
        // passes.
        for (int r = 0; r < 9; ++r) {
            for (int k = 0; k < 2; ++k)
                expected.push_back(AI_Multiplayer::Player_1);
            for (int k = 0; k < 2; ++k)
                expected.push_back(AI_Multiplayer::Player_2);
            m.bowlAll({c.pinsEachEarlierThrow, c.pinsEachEarlierThrow, c.pinsEachEarlierThrow,
                       c.pinsEachEarlierThrow});
        }
        for (int p : c.playerRound9) {
            // Checked before every throw, so a match that ends too early is caught at the throw
            // where it happens.
            EXPECT_FALSE(m.ai->gameover);
            m.bowl(p);
            expected.push_back(AI_Multiplayer::Player_1);
        }
        // Three throws after a strike, or two in an open round, must both end with the computer
        // up.
        EXPECT_EQ(m.ai->whoesTurn, AI_Multiplayer::Player_2) << "the player's last throw hands over";
        for (int p : c.computerRound9) {
            EXPECT_FALSE(m.ai->gameover);
            m.bowl(p);
            expected.push_back(AI_Multiplayer::Player_2);
        }
        EXPECT_TRUE(m.ai->gameover) << "the computer's last throw ends the match";
        EXPECT_EQ(m.order, expected);

        const std::string shown = std::string(c.panel);
        // Looks for all three names, so a second panel showing beside the right one fails as well.
        for (const char* name : {"YouWinPanel", "YouLosePanel", "DrawPanel"}) {
            GameObject* p = m.d->findByName(name);
            EXPECT_EQ(p != nullptr, shown == name) << name;
        }
        GameObject* panel = m.d->findByName(c.panel);
        ASSERT_NE(panel, nullptr);
        const std::string text = panel->findChild(std::string(c.panel) + "Text")->getComponent<Text>()->text;
        EXPECT_EQ(text, "Your score : " + std::to_string(m.ai->Player_1_TotalScore) + "\n" +
                            m.ai->SelectedOpponentName + " Score : " + std::to_string(m.ai->AI_TotalScore));
        // Exactly one request: neither a missing nor a repeated one passes.
        EXPECT_EQ(m.d->log().count("No ads manager in this run; interstitial skipped"), 1u)
            << "the interstitial request follows the panel";

        // After the match a new computer ball appears (it stays idle; its bowler reads gameover).
        ASSERT_TRUE(m.d.runUntil([&] { return m.d->findWithTag("Ball") != nullptr; }, 10));
        EXPECT_EQ(m.d->findWithTag("Ball")->name, "BallAI");
    }
}

TEST(ComputerMatch, SheetsNamesAndASecondPitEntry) {
    ComputerMatch m;
    EXPECT_EQ(m.ai->Player_1_ScoreTable->PlayerNameText->text, "Ann");
    EXPECT_EQ(m.ai->AI_ScoreTable->PlayerNameText->text, m.ai->SelectedOpponentName);
    EXPECT_FALSE(m.ai->SelectedOpponentName.empty());
    // Before any throw both sheets show dashes; the player's is sampled in the first-throw column
    // and the computer's in the totals.
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(m.ai->Player_1_ScoreTable->Table[row].Frame_1_Text->text, "-");
        EXPECT_EQ(m.ai->AI_ScoreTable->Table[row].RoundTotalText->text, "-");
    }
    // The pit reports a ball twice: it is scored once.
    ASSERT_TRUE(m.d.runUntil([&] { return m.d->findWithTag("Ball") != nullptr; }, 10));
    m.d.run(1);
    // Calls the match directly instead of bowling through the scripted lane, so that the pit's
    // report can be sent twice.
    m.ai->DownPins(1);
    m.ai->RoundPlayed();
    // Half a second is shorter than the 1.1 s that bowl allows for scoring, so the second report
    // arrives while the first is still being handled.
    m.d.run(0.5);
    m.ai->RoundPlayed();
    // Long enough for a wrongly accepted second report to show in the counters.
    m.d.run(4);
    // One throw of 1 leaves the player in round 0 waiting for the second throw; scoring it twice
    // would have moved the frame on.
    EXPECT_EQ(m.ai->Frame_Number_P1, 2);
    EXPECT_EQ(m.ai->Player_1_Rounds[0].Frame_1, 1);
    EXPECT_EQ(m.ai->Player_1_ScoreTable->GrandTotalScore->text, "1");
}

TEST(ComputerMatch, EachBowlersOperationsTouchOnlyTheirOwnSheet) {
    ComputerMatch m;
    // Player strikes round 0; computer X, X, X over its rounds 0..2 with the player open between.
    m.bowlAll({10, 10, 3, 4, 10, 3, 4, 10});
    // Three strikes in a row: round 0 takes the next two for 10 + 10 + 10, round 1 has only one
    // after it for 20, and round 2 has just its own 10 so far.
    EXPECT_EQ(m.ai->Player_2_Rounds[0].total, 30);
    EXPECT_EQ(m.ai->Player_2_Rounds[1].total, 20);
    EXPECT_EQ(m.ai->Player_2_Rounds[2].total, 10);
    EXPECT_EQ(m.ai->Player_1_Rounds[0].total, 20);
    EXPECT_EQ(m.ai->Player_1_Rounds[1].total, 7);
    // The grand totals are the sums of each bowler's own rounds: 20 + 7 + 7 for the player and 30
    // + 20 + 10 for the computer.
    EXPECT_EQ(m.ai->Player_1_ScoreTable->GrandTotalScore->text, "34");
    EXPECT_EQ(m.ai->AI_ScoreTable->GrandTotalScore->text, "60");
    // The player's round 0 holds 20, so a 30 in this row can only have come from the computer's
    // own throws.
    EXPECT_EQ(m.ai->AI_ScoreTable->Table[0].RoundTotalText->text, "30");
}

}  // namespace
}  // namespace rv
