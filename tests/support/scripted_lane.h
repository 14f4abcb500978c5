// Plays throws on a lane scene without physics, making the calls the lane's own components make:
// pins counted through DownPins, the pit through RoundPlayed, and the camera trigger's
// ResetRound 3 s after the ball passed it. Used to test the match flows by pin counts.
#pragma once

#include <functional>

#include "support/device.h"

namespace rv::test {

struct ScriptedThrowTiming {
    double toCameraTrigger = 1.0;  // ball made ready -> camera trigger
    double cameraToPit = 1.0;      // camera trigger -> pit
};

class ScriptedLane {
  public:
    // `downPins(n)` counts n pins on the controller; `roundPlayed()` reports the pit;
    // `resetRound()` is what the camera trigger calls.
    ScriptedLane(Device& d, std::function<void(int)> downPins, std::function<void()> roundPlayed,
                 std::function<void()> resetRound)
        : d_(d),
          downPins_(std::move(downPins)),
          roundPlayed_(std::move(roundPlayed)),
          resetRound_(std::move(resetRound)) {}

    // Waits for the next ball, then plays one throw that downs `pins`. Returns false if no ball
    // was made ready in time.
    bool bowl(int pins, ScriptedThrowTiming timing = {});
    // Runs until the scoring step of the last throw has happened.
    void settle() { d_.run(3.5); }

  private:
    Device& d_;
    std::function<void(int)> downPins_;
    std::function<void()> roundPlayed_;
    std::function<void()> resetRound_;
};

}  // namespace rv::test
