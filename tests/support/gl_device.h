// A device that draws: an engine with a hidden window and the renderer, for tests that look at
// the picture. Without a display there is nothing to draw on and the test is skipped, saying so;
// with a display that cannot give an OpenGL ES 3.0 context the test fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/renderer.h"

namespace rv::test {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // rows from the top
    struct Pixel {
        int r, g, b;
    };
    Pixel at(int x, int y) const;
    Pixel at(Vec2 p) const { return at(static_cast<int>(p.x), static_cast<int>(p.y)); }
    Pixel at(Vec3 screen) const { return at(Vec2{screen.x, screen.y}); }  // worldToScreen output
};

// Opens a hidden window; null (and `why` says) when the test cannot run here.
std::unique_ptr<Window> openTestWindow(int width, int height, std::string& why);

// In a test body: opens the window or skips/fails the test as the environment demands.
#define RV_OPEN_TEST_WINDOW(var, w, h)                                    \
    std::string var##_why;                                                \
    auto var = ::rv::test::openTestWindow((w), (h), var##_why);           \
    if (!var) {                                                           \
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << var##_why; \
        FAIL() << var##_why;                                              \
    }

Picture grab(Renderer& r);

}  // namespace rv::test
