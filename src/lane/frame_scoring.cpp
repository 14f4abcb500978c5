/*
 * Scores one throw for one bowler, working directly on the controller's own fields through the
 * references in BowlerScoring. updateScore rebuilds the current round, the spare and strike steps
 * then pay pins back to earlier rounds, and updateScoreTable draws the current row. The later
 * steps read what updateScore stored, so it must come first, and the controller may advance its
 * round and throw numbers only after the last step. A missing sheet stops the drawing but not the
 * scoring.
 */
#include "lane/frame_scoring.h"

namespace rv::scoring {

namespace {

// Null when there is no sheet or the table has no such row, which lets callers score without
// drawing.
const RoundUI* row(const BowlerScoring& b, int i) {
    if (!b.sheet || i < 0 || i >= static_cast<int>(b.sheet->Table.size())) return nullptr;
    return &b.sheet->Table[static_cast<std::size_t>(i)];
}

void showRowTotal(const BowlerScoring& b, int i) {
    if (const RoundUI* r = row(b, i))
        writeNumber(r->RoundTotalText, b.rounds[static_cast<std::size_t>(i)].total);
}

void recomputeGrandTotal(const BowlerScoring& b) {
    b.grandTotal = sumOfTotals(b.rounds);
}

void showGrandTotal(const BowlerScoring& b) {
    if (b.sheet) writeNumber(b.sheet->GrandTotalScore, b.grandTotal);
}

bool validRound(int r) {
    return r >= 0 && r < kRoundsPerGame;
}

// Steps 2 and 3 of both strike forms: the three-strike rule, then the grand total.
void threeStrikeRuleAndTotal(const BowlerScoring& b) {
    const int r = b.roundNumber;
    if (validRound(r) && r >= 2) {
        // In rounds 0, 1 and 2, the strike bonus has already brought round 0 to 20 and round 1 to
        // 20; this step lifts round 0 to 30. The values are assigned, not added, so repeating the
        // step leaves them unchanged.
        Round& older = b.rounds[static_cast<std::size_t>(r - 2)];
        Round& middle = b.rounds[static_cast<std::size_t>(r - 1)];
        if (older.Frame_1 == kAllPins && middle.Frame_1 == kAllPins &&
            b.rounds[static_cast<std::size_t>(r)].Frame_1 == kAllPins) {
            older.total = 30;
            middle.total = 20;
            showRowTotal(b, r - 1);
            showRowTotal(b, r - 2);
        }
    }
    recomputeGrandTotal(b);
    showGrandTotal(b);
}

// Callers must have checked that the current round is valid and at least 1, since the bonus goes
// to the round before it.
void addStrikeBonus(const BowlerScoring& b, int bonus) {
    const int r = b.roundNumber;
    b.rounds[static_cast<std::size_t>(r - 1)].total += bonus;
    showRowTotal(b, r - 1);
}

}  // namespace

int sumOfTotals(const RoundArray& rounds) {
    int sum = 0;
    for (const Round& r : rounds)
        sum += r.total;
    return sum;
}

void updateScore(const BowlerScoring& b) {
    const int r = b.roundNumber, t = b.frameNumber;
    if (!validRound(r)) return;
    Round& cur = b.rounds[static_cast<std::size_t>(r)];
    if (t == 2)
        cur.Frame_2 = b.pinsDroped;
    else if (t == 1)
        cur.Frame_1 = b.pinsDroped;
    // A third throw is stored only in the last round; elsewhere it would leave the round
    // unchanged.
    if (r == kLastRound && t == 3) cur.Frame_3 = b.pinsDroped;
    // Rebuilt from the throws each time, which would wipe a bonus held by this round. Bonuses go
    // only to earlier rounds, so none is lost.
    cur.total = cur.Frame_1 + cur.Frame_2 + cur.Frame_3;
    recomputeGrandTotal(b);
}

void calculateSpearsScore(const BowlerScoring& b, int spareRound) {
    const int r = b.roundNumber;
    // The spare must lie in an earlier round. One made in the tenth has spareRound equal to r and
    // gets nothing here, because its extra throw already counts in that round's own total.
    if (b.isSpear && spareRound < r && validRound(r) && validRound(spareRound)) {
        // A spare of 6 and 4 followed by a 5 becomes 10 + 5 = 15. Clearing the flag keeps the next
        // throw from paying it again.
        b.rounds[static_cast<std::size_t>(spareRound)].total += b.rounds[static_cast<std::size_t>(r)].Frame_1;
        b.isSpear = false;
        showRowTotal(b, spareRound);
    }
    recomputeGrandTotal(b);
    showGrandTotal(b);
}

void calculateStrikeScoreFirstForm(const BowlerScoring& b) {
    const int r = b.roundNumber, t = b.frameNumber;
    // Only a strike in the round just before earns a bonus; r >= 1 also keeps the index from going
    // below zero.
    if (validRound(r) && r >= 1 && b.rounds[static_cast<std::size_t>(r - 1)].Frame_1 == kAllPins) {
        const Round& cur = b.rounds[static_cast<std::size_t>(r)];
        const int f = cur.Frame_1;
        if (f == kAllPins)
            addStrikeBonus(b, kAllPins);
        else if (f > kAllPins) {
            // a count above ten (late pins of an older set) earns nothing here
        } else if (t == 2)
            addStrikeBonus(b, cur.total);
        else if (t == 1)
            addStrikeBonus(b, f);
    }
    threeStrikeRuleAndTotal(b);
}

void calculateStrikeScoreSecondForm(const BowlerScoring& b) {
    const int r = b.roundNumber, t = b.frameNumber;
    if (validRound(r) && r >= 1 && b.rounds[static_cast<std::size_t>(r - 1)].Frame_1 == kAllPins) {
        const Round& cur = b.rounds[static_cast<std::size_t>(r)];
        const int f = cur.Frame_1, g = cur.Frame_2;
        // On a round's first throw g is still zero, so the next branch adds f, and a strike there
        // lifts the previous round from 10 to 20.
        if (f < kAllPins && t == 2)
            addStrikeBonus(b, cur.total);
        else if (g < kAllPins && t == 1)
            addStrikeBonus(b, f);
        else if (g < kAllPins) {
            // second or third throw after an opening strike, second throw short of ten: nothing
        } else if (g == kAllPins)
            addStrikeBonus(b, kAllPins);
    }
    threeStrikeRuleAndTotal(b);
}

void updateScoreTable(const BowlerScoring& b) {
    const int r = b.roundNumber, t = b.frameNumber;
    if (!validRound(r)) return;
    const Round& cur = b.rounds[static_cast<std::size_t>(r)];
    // Only the cell of the throw just made is written, so cells not yet bowled keep their earlier
    // text.
    if (const RoundUI* rowUi = row(b, r)) {
        if (t == 1)
            writeNumber(rowUi->Frame_1_Text, cur.Frame_1);
        else if (t == 2)
            writeNumber(rowUi->Frame_2_Text, cur.Frame_2);
        if (r == kLastRound && t == 3) writeNumber(rowUi->Frame_3_text, cur.Frame_3);
        writeNumber(rowUi->RoundTotalText, cur.total);
    }
    showGrandTotal(b);
}

}  // namespace rv::scoring
