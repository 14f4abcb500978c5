// The two forms of the strike step, on one bowler's fields, called in the controllers' order.
#include "lane/frame_scoring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "scenes/lane_ui.h"

namespace rv {
namespace {

// One bowler scored as a two-bowler controller scores it: the four operations after each throw,
// then the counters advance (a third throw in round 9 only after a strike or spare).
struct Bowler {
    Engine e;
    RoundArray rounds{};
    int r = 0, t = 1, grand = 0, spareRound = 0, first = 0;
    bool spare = false;
    bool secondForm;
    PlayerScoreTable* sheet;

    explicit Bowler(bool second) : secondForm(second) {
        sheet = scenes::buildScoreSheet(e, e.createObject("root"), "sheet", "B", 0);
        clearScoreSheet(sheet);
    }
    void bowl(int p) {
        BowlerScoring b{rounds, r, t, grand, spare, sheet, p};
        scoring::updateScore(b);
        scoring::calculateSpearsScore(b, spareRound);
        if (secondForm)
            scoring::calculateStrikeScoreSecondForm(b);
        else
            scoring::calculateStrikeScoreFirstForm(b);
        scoring::updateScoreTable(b);
        if (t == 1) {
            first = p;
            if (p == 10 && r < 9)
                ++r;
            else
                t = 2;
        } else if (t == 2) {
            if (first + p == 10) {
                spareRound = r;
                spare = true;
            }
            if (r < 9) {
                t = 1;
                ++r;
            } else {
                t = rounds[9].total >= 10 ? 3 : 4;
            }
        } else {
            t = 4;
        }
    }
    void play(const std::vector<int>& throws) {
        for (int p : throws)
            bowl(p);
    }
    std::string shown(int row) const {
        return sheet->Table[static_cast<std::size_t>(row)].RoundTotalText->text;
    }
    std::string shownGrand() const { return sheet->GrandTotalScore->text; }
};

std::vector<int> zeros(int n) {
    return std::vector<int>(static_cast<std::size_t>(n), 0);
}
std::vector<int> cat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(StrikeStep, FormsDifferOnlyInTheTenthRoundAfterANinthRoundStrike) {
    struct Case {
        std::vector<int> throws;
        int row7, row8, row9Second, row8First;
    };
    // Rounds 0-7 zero (or 0-6 zero and a strike in round 7), a strike in round 8, then round 9.
    const Case cases[] = {
        {cat(zeros(16), {10, 10, 3, 4}), 0, 20, 17, 40},
        {cat(zeros(16), {10, 0, 10, 5}), 0, 30, 15, 20},
        {cat(zeros(16), {10, 7, 3, 5}), 0, 27, 15, 27},
        {cat(zeros(16), {10, 10, 10, 10}), 0, 40, 30, 40},
        {cat(zeros(14), {10, 10, 10, 3, 4}), 30, 20, 17, 20},
    };
    for (const Case& c : cases) {
        Bowler second(true), first(false);
        second.play(c.throws);
        first.play(c.throws);
        EXPECT_EQ(second.rounds[8].total, c.row8);
        EXPECT_EQ(second.shown(8), std::to_string(c.row8));
        EXPECT_EQ(first.rounds[8].total, c.row8First);
        EXPECT_EQ(second.rounds[7].total, c.row7);
        EXPECT_EQ(first.rounds[7].total, c.row7);
        EXPECT_EQ(second.rounds[9].total, c.row9Second);
        EXPECT_EQ(second.grand, scoring::sumOfTotals(second.rounds));
        EXPECT_EQ(second.shownGrand(), std::to_string(second.grand));
    }
}

TEST(StrikeStep, BothFormsAgreeInRoundsZeroToEight) {
    // Every first-throw/second-throw pair after a strike, in an early round.
    for (int a = 0; a <= 10; ++a)
        for (int b = 0; a + b <= 10; ++b) {
            if (a == 10 && b > 0) continue;
            std::vector<int> throws = {10, a};
            if (a < 10) throws.push_back(b);
            Bowler s(true), f(false);
            s.play(throws);
            f.play(throws);
            ASSERT_EQ(s.rounds[0].total, f.rounds[0].total) << a << "," << b;
            ASSERT_EQ(s.grand, f.grand);
        }
}

TEST(StrikeStep, ShownGrandTotalIsTheSumOfShownRowsAfterEveryThrow) {
    // A mixed game with strikes, a three-strike run, spares and open frames, for both forms.
    const std::vector<int> game = {10, 5, 3, 10, 10, 10, 7, 3, 9, 0, 10, 4, 6, 0, 0, 10, 10, 10};
    for (bool secondForm : {false, true}) {
        Bowler bw(secondForm);
        for (int p : game) {
            bw.bowl(p);
            int sum = 0;
            for (int i = 0; i < 10; ++i)
                if (bw.shown(i) != "-") sum += std::stoi(bw.shown(i));
            ASSERT_EQ(std::to_string(sum), bw.shownGrand()) << "after a throw of " << p;
        }
    }
    // After X in round 0 and a first throw of 5 in round 1: 15, 5 and 20.
    Bowler bw(true);
    bw.play({10, 5});
    EXPECT_EQ(bw.shown(0), "15");
    EXPECT_EQ(bw.shown(1), "5");
    EXPECT_EQ(bw.shownGrand(), "20");
}

TEST(StrikeStep, LateCountAboveTenAfterAStrike) {
    // A first throw counted above ten (late pins of an older set) adds nothing in the first form
    // and its pins in the second.
    Bowler f(false), s(true);
    f.play({10, 11});
    s.play({10, 11});
    EXPECT_EQ(f.rounds[0].total, 10);
    EXPECT_EQ(s.rounds[0].total, 21);
    EXPECT_EQ(f.grand, 21);
}

}  // namespace
}  // namespace rv
