/*
 * Moves the thrower's counters on through the references in Bowler and reports the outcome in a
 * Step, leaving the caller to renew pins, pass the turn or end the match. endCheck reads the
 * counters and turn as they stand after that, so it must run last.
 */
#include "lane/two_bowler_turn.h"

namespace rv::turns {

Step advance(const Bowler& b, int pins) {
    Step s;
    if (b.frame == 1) {
        b.firstThrow = pins;
        if (pins == kAllPins) {
            s.strike = true;
            b.isStrike = true;
            s.renew = true;
            // Before the tenth round a strike skips the second throw: round 3 becomes 4 and the
            // throw stays 1.
            if (b.round < kLastRound) {
                ++b.round;
                s.passTurn = true;
            } else {
                b.frame = 2;
            }
        } else {
            b.frame = 2;
        }
    } else if (b.frame == 2) {
        b.secondThrow = pins;
        if (b.firstThrow + pins == kAllPins) {
            s.spare = true;
            b.spareRound = b.round;
            b.isSpare = true;
        }
        s.renew = true;
        if (b.round < kLastRound) {
            b.frame = 1;
            ++b.round;
            s.passTurn = true;
            s.roundOver = true;
        } else if (b.rounds[kLastRound].total >= kAllPins) {
            b.frame = 3;
            s.thirdThrow = true;
        } else if (b.first) {
            s.passTurn = true;
        } else {
            s.decided = true;
        }
    } else if (b.frame == 3) {
        if (b.first) b.frame = 4;
    }
    return s;
}

void announce(Engine& e, const Step& s, const Template* strikeText, const Template* spareText,
              GameObject* canvas) {
    if (s.strike) {
        e.log().write("Strike");
        if (strikeText) e.instantiate(*strikeText, canvas);
    }
    if (s.spare) {
        e.log().write("Spear");
        if (spareText) e.instantiate(*spareText, canvas);
    }
}

EndCheck endCheck(bool secondsTurn, int round1, int frame1, int round2, int frame2, bool& lastFrame) {
    EndCheck c;
    if (secondsTurn && round2 == kLastRound && frame2 == 3) {
        // The throw that earns the second bowler a third one leaves frame2 at 3 and arms the flag
        // in the same step; the third throw keeps 3 and decides.
        if (lastFrame)
            c.decided = true;
        else
            lastFrame = true;
    } else if (!secondsTurn && round1 == kLastRound && frame1 == 4) {
        c.handOver = true;
    }
    return c;
}

}  // namespace rv::turns
