// The turn rules of a two-bowler match, shared by the match against the computer and the online
// match: after the scoring operations have run for the bowler who threw, the throw and round
// counters move on, the turn passes after a whole round (the first bowler's tenth round before the
// second's), and the match is decided when the second bowler's tenth round is over.
#pragma once

#include "lane/round.h"
#include "platform/core/engine.h"
#include "platform/core/template.h"

namespace rv::turns {

// The counters of the bowler who threw, as the controller holds them.
struct Bowler {
    bool first;                // the first bowler (the player, or the master client online)
    int& round;                // 0..9
    int& frame;                // the throw: 1, 2, 3 (tenth round), 4 once the first bowler's tenth is over
    int& firstThrow;           // pins of the round's first throw
    int& secondThrow;          // pins of its second throw
    int& spareRound;           // the round of a pending spare
    bool& isSpare;             // a spare bonus is pending
    bool& isStrike;            // set on every strike
    const RoundArray& rounds;  // as the scoring operations left them
};

struct Step {
    bool strike = false;      // announce a strike
    bool spare = false;       // announce a spare
    bool renew = false;       // put up a new set of pins for the next throw
    bool passTurn = false;    // the other bowler throws next
    bool decided = false;     // the match is over
    bool roundOver = false;   // a round 0..8 ended with its second throw
    bool thirdThrow = false;  // the tenth round earned a third throw
};

// Advances the thrower's counters for a throw of `pins`.
Step advance(const Bowler& b, int pins);

// The thrower's counters of a two-bowler controller, whose fields carry the _P1 and _P2 names.
template <class Controller>
Bowler bowlerOf(Controller& c, bool first) {
    return {first,
            first ? c.Round_Number_P1 : c.Round_Number_P2,
            first ? c.Frame_Number_P1 : c.Frame_Number_P2,
            first ? c.round_1_Scored_P1 : c.round_1_Scored_P2,
            first ? c.round_2_Scored_P1 : c.round_2_Scored_P2,
            first ? c.SpearRound_P1 : c.SpearRound_P2,
            first ? c.IsSpear_P1 : c.IsSpear_P2,
            first ? c.IsStrike_P1 : c.IsStrike_P2,
            first ? c.Player_1_Rounds : c.Player_2_Rounds};
}

// The step's strike or spare: its log line ("Strike", "Spear") and its announcement under `canvas`.
void announce(Engine& e, const Step& s, const Template* strikeText, const Template* spareText,
              GameObject* canvas);

// The checks after each step, on whoever's turn it is now: the first bowler's finished tenth
// round hands over to the second (`handOver`, with new pins); the second bowler's third throw
// of the tenth round first arms `lastFrame`, and the next step with it armed decides the match.
struct EndCheck {
    bool handOver = false;
    bool decided = false;
};
EndCheck endCheck(bool secondsTurn, int round1, int frame1, int round2, int frame2, bool& lastFrame);

}  // namespace rv::turns
