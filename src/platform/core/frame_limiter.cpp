/*
 * Turns a frames-per-second budget into due times on the steady clock. waitForNextFrame asks
 * secondsToWait how long is left, sleeps, reads the clock again and hands that reading to
 * frameStarted, which sets the next due time. A caller that does its own waiting can use the last
 * two directly, recording each frame as it starts.
 */
#include "platform/core/frame_limiter.h"

#include <algorithm>
#include <thread>

namespace rv {

double FrameBudget::fps(FramePace pace) const {
    switch (pace) {
        case FramePace::Moving:
            return movingFps;
        case FramePace::Still:
            return stillFps;
        case FramePace::Background:
            return backgroundFps;
    }
    return stillFps;
}

namespace {
FrameLimiter::Clock::duration period(double fps) {
    if (fps <= 0) return FrameLimiter::Clock::duration::zero();  // no limit
    return std::chrono::duration_cast<FrameLimiter::Clock::duration>(
        std::chrono::duration<double>(1.0 / fps));
}
}  // namespace

FrameLimiter::Clock::time_point FrameLimiter::dueAt(FramePace pace) const {
    // A change of pace counts from the last frame's start, not from a due time set for another.
    return pace == pace_ ? due_ : last_ + period(budget_.fps(pace));
}

double FrameLimiter::secondsToWait(Clock::time_point now, FramePace pace) const {
    if (!started_) return 0;
    return std::max(0.0, std::chrono::duration<double>(dueAt(pace) - now).count());
}

void FrameLimiter::frameStarted(Clock::time_point now, FramePace pace) {
    const Clock::duration p = period(budget_.fps(pace));
    // Read before last_ and pace_ are updated, because dueAt uses both.
    const Clock::time_point due = dueAt(pace);
    // At 50 fps p is 20 ms: a frame due at 100 ms that starts at 105 puts the next at 120, while
    // one that starts at 125 puts it at 145.
    if (started_ && now >= due && now - due < p)
        due_ = due + p;  // on time, or a little late: keep the cadence
    else
        due_ = now + p;
    last_ = now;
    pace_ = pace;
    started_ = true;
}

FrameLimiter::Clock::time_point FrameLimiter::waitForNextFrame(FramePace pace) {
    const double wait = secondsToWait(Clock::now(), pace);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    // sleep_for may overshoot, so the recorded start is a fresh reading.
    const Clock::time_point now = Clock::now();
    frameStarted(now, pace);
    return now;
}

}  // namespace rv
