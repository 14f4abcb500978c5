// Plays whole matches against the computer with real physics: the player's balls are bowled by
// the virtual finger, the computer's by its own bowler; every throw is recorded with who threw
// it and the counters it was scored against.
#pragma once

#include <functional>
#include <vector>

#include "computer_match/ai_multiplayer.h"
#include "support/device.h"
#include "support/finger.h"

namespace rv::test {

struct MatchThrow {
    AI_Multiplayer::WhoesTurn who;
    int round = 0, frame = 0;  // the thrower's counters before the throw
    int pins = 0;              // the count the scoring step took
};

class MatchPlay {
  public:
    explicit MatchPlay(Device& d);
    AI_Multiplayer& match() { return *ai_; }

    // Plays one throw: waits for the next ball; bowls it with the finger from the approach point
    // `aim(round, frame)` returns if it is the player's; follows it until the scoring step ran.
    bool playThrow(const std::function<Vec2(int, int)>& aim);
    // Plays until the match is over (or `maxThrows`); false if a throw got stuck.
    bool playMatch(const std::function<Vec2(int, int)>& aim, int maxThrows = 60);
    const std::vector<MatchThrow>& throws() const { return throws_; }

  private:
    Device& d_;
    AI_Multiplayer* ai_ = nullptr;
    Finger finger_;
    std::vector<MatchThrow> throws_;
};

}  // namespace rv::test
