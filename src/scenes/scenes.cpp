#include "scenes/scenes.h"

#include "scenes/lane_templates.h"

namespace rv::scenes {

void registerAll(Engine& e) {
    registerLaneTemplates(e);
    e.scenes().add(kSinglePlayerLaneScene, "SinglePlayerLane", buildSinglePlayerLane);
    e.scenes().add(kComputerLaneScene, "ComputerLane", buildComputerLane);
}

}  // namespace rv::scenes
