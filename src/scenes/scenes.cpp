/*
 * Registers everything the engine can load: the object templates, then the five scenes, each index
 * paired with its builder. The builders are handed over here, not run.
 */
#include "scenes/scenes.h"

#include "scenes/generated_cache.h"
#include "scenes/lane_templates.h"
#include "scenes/menu_scenes.h"

namespace rv::scenes {

namespace {
// Answers the device's low-memory notice for the generated looks and sounds.
class GeneratedTrimmer : public EngineSystem {
  public:
    void lowMemory(Engine& e) override {
        // A count of zero is not logged, so notices that free nothing leave no line.
        const std::size_t n = dropUnusedGenerated();
        if (n > 0)
            e.log().write("Low memory: dropped " + std::to_string(n) + " generated assets no scene uses");
    }
};
}  // namespace

void registerAll(Engine& e) {
    // The check keeps a second call from adding another trimmer.
    if (!e.system<GeneratedTrimmer>()) e.addSystem<GeneratedTrimmer>();
    registerLaneTemplates(e);
    registerMenuTemplates(e);
    e.scenes().add(kConsentScene, "Consent", buildConsentScene);
    e.scenes().add(kMainMenuScene, "MainMenu", buildMainMenu);
    e.scenes().add(kSinglePlayerLaneScene, "SinglePlayerLane", buildSinglePlayerLane);
    e.scenes().add(kOnlineLaneScene, "OnlineLane", buildOnlineLane);
    e.scenes().add(kComputerLaneScene, "ComputerLane", buildComputerLane);
}

}  // namespace rv::scenes
