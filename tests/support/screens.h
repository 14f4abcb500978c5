// Every screen of the game, brought up on a device with the game's scenes: the consent card, the
// menu and each of its panels, the online search, the interstitial, and the lanes with their
// sheets and panels. A screen is reached the way the game reaches it (a tap, a scene load, the
// level manager showing its panel) rather than by building widgets of its own, so layout tests
// and pictures see exactly what a player sees.
#pragma once

#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace rv::test {

struct Screen {
    std::string name;
    // The object that is on screen once the screen is up (the panel it is about).
    std::string shows;
    // Brings a device whose scenes are registered (and nothing loaded yet) to the screen.
    void (*show)(Engine& e);
};

const std::vector<Screen>& allScreens();

// The window sizes every screen is laid out for: landscape and portrait first, then shapes in
// between and beyond (square, a tall phone, an ultra-wide monitor, a small window).
const std::vector<Vec2>& screenSizes();

}  // namespace rv::test
