#include "computer_match/ai_multiplayer.h"
#include "computer_match/ball_ai_controller.h"
#include "computer_match/pins_box_ai.h"
#include "scenes/avatars.h"
#include "scenes/lane_layout.h"
#include "scenes/lane_scene.h"
#include "scenes/scenes.h"

namespace rv::scenes {

namespace {

// Where the computer bowler aims on the approach: lateral offsets from the lane's centre line, at
// the held ball's height, well behind the foul line so its drift never reaches the release
// trigger. Most lie around the 1-3 pocket; a few stray wide, as a human bowler's do.
constexpr float kMarkerX = -2.6f;
constexpr float kMarkerOffsets[] = {-0.16f, -0.06f, 0.0f, 0.04f, 0.06f, 0.08f, 0.1f, 0.14f, 0.22f};

}  // namespace

void buildComputerLane(Engine& e) {
    LaneScene s = buildLaneScene(e, "AI_Multiplayer");
    auto* ai = s.controller->addComponent<AI_Multiplayer>();
    ai->OpponentsNames = {"Alex", "Sam", "Jordan", "Robin", "Casey", "Morgan", "Riley", "Quinn"};
    s.lane.pit->addComponent<Pins_Box_AI>();

    GameObject* markers = e.createObject("AI_Ball_LerpPos_Markers");
    int n = 0;
    for (float dz : kMarkerOffsets) {
        GameObject* m = e.createObject("AI_Ball_LerpPos" + std::to_string(++n), markers);
        m->tag = Ball_AI_Controller::kMarkerTag;
        m->setPosition({kMarkerX, layout::kHeldBallHeight, layout::kLaneCentreZ + dz});
    }

    auto* playerSheet = buildScoreSheet(e, s.ui.sheetArea, "Player_1_ScoreTable", "Player", kFirstSheetTop);
    auto* aiSheet = buildScoreSheet(e, s.ui.sheetArea, "AI_ScoreTable", "Computer", kSecondSheetTop);
    addLaneAvatar(e, playerSheet, false);
    addLaneAvatar(e, aiSheet, true);

    wireLaneController(e, ai, s);
    ai->Player_1_ScoreTable = playerSheet;
    ai->AI_ScoreTable = aiSheet;
    ai->BallPrefabPlayer_1 = e.findTemplate(kBallTemplate);
    ai->BallPrefab_AI = e.findTemplate(kComputerBallTemplate);
}

}  // namespace rv::scenes
