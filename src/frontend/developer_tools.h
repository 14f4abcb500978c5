// Developer utilities: a numbered screen capture on F9, and a forced game speed.
#pragma once

#include <string>

#include "platform/core/component.h"

namespace rv {

// Saves "screenshotN.png" in the working directory, N the first number whose file does not
// exist yet, on the frame F9 goes down.
class TakeScreenshot : public Component {
  public:
    static constexpr const char* kKey = "f9";
    int screenshotCount = 0;

    void update() override;
};

// Rewrites the time scale every frame, overriding pause and anything else that sets it.
class TimeScaleTesting : public Component {
  public:
    float GameSpeed = 1.0f;

    void update() override;
};

}  // namespace rv
