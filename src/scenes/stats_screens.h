// The main menu's stats screen, history list and stored-game sheet, each a full-screen panel
// over the menu (hidden until opened), driven by one StatsScreen component.
#pragma once

#include "frontend/stats_screen.h"
#include "platform/core/engine.h"

namespace rv::scenes {

inline constexpr int kHistoryRowsPerPage = 5;

StatsScreen* buildStatsScreens(Engine& e, GameObject* canvas);

}  // namespace rv::scenes
