// The game's own frame scoring, written once for every match controller.
//
// A controller calls, once per throw and in this order: updateScore, calculateSpearsScore,
// one of the two strike steps, updateScoreTable, on the fields of the bowler who threw. The
// strike bonus is collected throw by throw from the next round (a strike followed by 7, 2 scores
// 26), three strikes in a row set the oldest to 30 and the middle to 20, and the grand total is
// always the plain sum of the ten round totals.
//
// The first form of the strike step serves the single player and the first bowler; the second
// form, which also reads the current round's second throw, serves the second bowler. They differ
// only in the tenth round after a strike in the ninth.
#pragma once

#include "lane/round.h"
#include "lane/score_sheet.h"

namespace rv {

// One bowler's scoring fields, as the controller holds them.
struct BowlerScoring {
    RoundArray& rounds;
    int& roundNumber;  // r, 0..9
    int& frameNumber;  // t, 1..3
    int& grandTotal;
    bool& isSpear;
    PlayerScoreTable* sheet;
    int pinsDroped;  // p, the throw being scored
};

namespace scoring {

void updateScore(const BowlerScoring& b);
void calculateSpearsScore(const BowlerScoring& b, int spareRound);
void calculateStrikeScoreFirstForm(const BowlerScoring& b);
void calculateStrikeScoreSecondForm(const BowlerScoring& b);
void updateScoreTable(const BowlerScoring& b);

int sumOfTotals(const RoundArray& rounds);

}  // namespace scoring
}  // namespace rv
