#include "support/scripted_lane.h"

namespace rv::test {

bool ScriptedLane::bowl(int pins, ScriptedThrowTiming timing) {
    Engine& e = d_.engine();
    // The ball of this throw is the one made ready after the previous reset.
    if (!d_.runUntil([&] { return e.findWithTag("Ball") != nullptr; }, 10.0)) return false;
    GameObject* ball = e.findWithTag("Ball");
    d_.run(timing.toCameraTrigger);
    const double camera = d_.now();
    d_.run(timing.cameraToPit * 0.5);
    downPins_(pins);
    d_.run(timing.cameraToPit * 0.5);
    roundPlayed_();
    e.destroy(ball, 2.0);  // the pit removes the ball
    // The camera trigger asks for the next throw 3 s after the ball entered it.
    d_.runUntil([&] { return d_.now() + 1e-9 >= camera + 3.0; }, 5.0);
    resetRound_();
    return true;
}

}  // namespace rv::test
