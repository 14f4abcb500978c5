/*
 * Builds the shared lane scene first, because the game manager, pins box and score sheet added
 * afterwards attach to objects it returns.
 */
#include "lane/game_manager.h"
#include "lane/pins_box.h"
#include "scenes/avatars.h"
#include "scenes/lane_scene.h"
#include "scenes/lane_templates.h"
#include "scenes/scenes.h"

namespace rv::scenes {

void buildSinglePlayerLane(Engine& e) {
    LaneScene s = buildLaneScene(e, "GameManager");
    auto* gm = s.controller->addComponent<GameManager>();
    s.lane.pit->addComponent<PinsBox>();

    auto* sheet = buildScoreSheet(e, s.ui.sheetArea, "PlayerScoreTable", "Player", kFirstSheetTop);
    // Needs the sheet just built, which the manager also receives below.
    addLaneAvatar(e, sheet, false);

    wireLaneController(e, gm, s);
    gm->ScoreTable = sheet;
    gm->BallPrefab = e.findTemplate(kBallTemplate);
}

}  // namespace rv::scenes
