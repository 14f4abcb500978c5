// The device's current lane match follows the lane scene that runs, the way each controller's
// `instance` does.
#include <gtest/gtest.h>

#include "computer_match/ai_multiplayer.h"
#include "lane/game_manager.h"
#include "lane/lane_match.h"
#include "online/game_manager_multiplayer.h"
#include "scenes/scenes.h"
#include "support/device.h"

namespace rv {
namespace {

TEST(LaneMatch, IsTheControllerOfTheRunningSceneAndEmptyOnceItsSceneIsGone) {
    struct Case {
        int scene;
        LaneMatch* (*controller)(Engine&);
    };
    const Case cases[] = {
        {scenes::kSinglePlayerLaneScene,
         [](Engine& e) -> LaneMatch* { return GameManager::instance(e).get(); }},
        {scenes::kComputerLaneScene,
         [](Engine& e) -> LaneMatch* { return AI_Multiplayer::instance(e).get(); }},
        {scenes::kOnlineLaneScene,
         [](Engine& e) -> LaneMatch* { return GameManagerMultiplayer::instance(e).get(); }},
        {scenes::kMainMenuScene, [](Engine&) -> LaneMatch* { return nullptr; }},
    };
    test::Device d;
    // One device walks through the scenes in turn, so each case also sees the last one's
    // controller gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        d.load(c.scene);
        d.run(0.1);
        EXPECT_EQ(LaneMatch::current(d.engine()), c.controller(d.engine()));
        EXPECT_EQ(LaneMatch::current(d.engine()) != nullptr, c.scene != scenes::kMainMenuScene);
    }
}

}  // namespace
}  // namespace rv
