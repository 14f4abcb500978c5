// The device clock. Scaled time drives physics and timed sequences; unscaled time is real time.
#pragma once

#include <cstdint>

namespace rv {

struct Time {
    double timeScale = 1.0;
    double deltaTime = 0;          // this frame's duration, scaled
    double unscaledDeltaTime = 0;  // this frame's real duration
    double time = 0;               // scaled seconds since the device started
    double unscaledTime = 0;
    std::int64_t frameCount = 0;
};

}  // namespace rv
