// The frame budget: how many frames a second each pace gets, and the limiter that keeps an
// application's loop to it, so a still screen does not spin the processor.
//
// Usage:
//   FrameLimiter limiter(FrameBudget{});
//   for (;;) {
//       limiter.waitForNextFrame(engine.framePace());   // sleeps until the frame is due
//       engine.step(dt);
//   }
//
// Frames keep a steady cadence: a frame that starts a little late moves the next one's due time
// by exactly one period, so sleeps that overshoot do not drift the rate down; a frame that ran
// longer than a whole period restarts the cadence from now instead of bursting to catch up.
#pragma once

#include <chrono>

#include "platform/core/engine.h"

namespace rv {

struct FrameBudget {
    double movingFps = 60;     // a lane in play
    double stillFps = 30;      // menus, static panels, a paused lane
    double backgroundFps = 5;  // nothing drawn; the connection and the clock are kept going
    double fps(FramePace pace) const;
};

class FrameLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    explicit FrameLimiter(FrameBudget budget = {}) : budget_(budget) {}
    const FrameBudget& budget() const { return budget_; }

    // Seconds from `now` until a frame at `pace` is due (0: it is due).
    double secondsToWait(Clock::time_point now, FramePace pace) const;
    // Records that a frame at `pace` starts at `now`.
    void frameStarted(Clock::time_point now, FramePace pace);
    // Sleeps until the next frame at `pace` is due, records its start and returns it.
    Clock::time_point waitForNextFrame(FramePace pace);

  private:
    Clock::time_point dueAt(FramePace pace) const;

    FrameBudget budget_;
    bool started_ = false;
    FramePace pace_ = FramePace::Still;  // of the last frame
    Clock::time_point last_{};           // when the last frame started
    Clock::time_point due_{};            // when the frame after it is due at the same pace
};

}  // namespace rv
