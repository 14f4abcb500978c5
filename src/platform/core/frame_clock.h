// Turns the real time between two rendered frames into engine steps, so that game time keeps
// pace with real time at any frame rate. No step is longer than kMaxStep (physics and timed
// sequences stay as stable as at a good frame rate): a slow frame is cut into several steps.
// A frame takes at most kMaxStepsPerFrame of them; what is left is owed and caught up on the
// following frames, so a device that draws 7 frames a second runs its game clock as fast as
// one that draws 60. Only a stall longer than kMaxOwed (a machine that slept) is dropped.
//
//   FrameClock clock;
//   for (double dt : clock.stepsFor(realSecondsSinceLastFrame)) engine.step(dt);
#pragma once

#include <vector>

namespace rv {

class FrameClock {
  public:
    static constexpr double kMaxStep = 0.1;
    static constexpr int kMaxStepsPerFrame = 10;
    static constexpr double kMaxOwed = 30.0;

    std::vector<double> stepsFor(double realSeconds);
    double owed() const { return owed_; }

  private:
    double owed_ = 0;
};

}  // namespace rv
