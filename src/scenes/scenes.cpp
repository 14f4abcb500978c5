#include "scenes/scenes.h"

#include "scenes/lane_templates.h"
#include "scenes/menu_scenes.h"

namespace rv::scenes {

void registerAll(Engine& e) {
    registerLaneTemplates(e);
    registerMenuTemplates(e);
    e.scenes().add(kConsentScene, "Consent", buildConsentScene);
    e.scenes().add(kMainMenuScene, "MainMenu", buildMainMenu);
    e.scenes().add(kSinglePlayerLaneScene, "SinglePlayerLane", buildSinglePlayerLane);
    e.scenes().add(kOnlineLaneScene, "OnlineLane", buildOnlineLane);
    e.scenes().add(kComputerLaneScene, "ComputerLane", buildComputerLane);
}

}  // namespace rv::scenes
