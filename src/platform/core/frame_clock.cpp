#include "platform/core/frame_clock.h"

#include <algorithm>

namespace rv {

std::vector<double> FrameClock::stepsFor(double realSeconds) {
    owed_ = std::min(owed_ + std::max(0.0, realSeconds), kMaxOwed);
    std::vector<double> steps;
    // Whole steps while there is more than one step's worth, then the remainder: a frame at the
    // usual rate stays one step of its own length.
    while (owed_ > 0 && static_cast<int>(steps.size()) < kMaxStepsPerFrame) {
        const double dt = std::min(owed_, kMaxStep);
        steps.push_back(dt);
        owed_ -= dt;
    }
    if (owed_ < 1e-12) owed_ = 0;
    return steps;
}

}  // namespace rv
