// The consent scene (0) and the main menu scene (1), and the ads manager's template.
#pragma once

#include "platform/core/engine.h"

namespace rv::scenes {

inline constexpr const char* kAdsManagerTemplate = "AdsManager";

// The ads manager template and anything else the menu scenes spawn.
void registerMenuTemplates(Engine& e);

void buildConsentScene(Engine& e);
void buildMainMenu(Engine& e);

}  // namespace rv::scenes
