#include <span>

#include "computer_match/ai_multiplayer.h"
#include "computer_match/aim_markers.h"
#include "computer_match/ball_ai_controller.h"
#include "computer_match/pins_box_ai.h"
#include "frontend/computer_strength.h"
#include "scenes/avatars.h"
#include "scenes/lane_layout.h"
#include "scenes/lane_scene.h"
#include "scenes/scenes.h"

namespace rv::scenes {

namespace {

// Where the computer bowler aims on the approach, well behind the foul line so its drift never
// reaches the release trigger: its markers stand at these lateral offsets around the line it
// takes (the pocket on a full rack, the middle of the pins left after a first ball). Each
// strength is one set: the easy bowler strays wide, the fair one about as much as a casual
// player, and the strong one little, 4.5-7.5 cm right of the head pin, where its straight ball
// carries best (bench/lane_physics_report, part 4).
constexpr float kMarkerX = -2.6f;
constexpr float kPocketOffset = 0.06f;  // right of the head pin, into the 1-3 pocket
constexpr float kEasyOffsets[] = {-0.34f, -0.24f, -0.16f, -0.08f, 0.02f, 0.12f, 0.22f, 0.32f};
constexpr float kFairOffsets[] = {-0.1f, -0.06f, -0.03f, 0.0f, 0.0f, 0.03f, 0.06f, 0.1f};
constexpr float kStrongOffsets[] = {-0.015f, -0.01f, 0.0f, 0.005f, 0.01f, 0.015f};

std::span<const float> markerOffsets(ComputerStrength s) {
    switch (s) {
        case ComputerStrength::Easy:
            return kEasyOffsets;
        case ComputerStrength::Strong:
            return kStrongOffsets;
        case ComputerStrength::Fair:
            break;
    }
    return kFairOffsets;
}

}  // namespace

void buildComputerLane(Engine& e) {
    LaneScene s = buildLaneScene(e, "AI_Multiplayer");
    auto* ai = s.controller->addComponent<AI_Multiplayer>();
    ai->OpponentsNames = {"Alex", "Sam", "Jordan", "Robin", "Casey", "Morgan", "Riley", "Quinn"};
    s.lane.pit->addComponent<Pins_Box_AI>();

    GameObject* markers = e.createObject("AI_Ball_LerpPos_Markers");
    markers->setPosition({kMarkerX, layout::kHeldBallHeight, layout::kLaneCentreZ + kPocketOffset});
    auto* aim = markers->addComponent<AimMarkers>();
    aim->PocketZ = layout::kLaneCentreZ + kPocketOffset;
    aim->MinZ = layout::kLaneCentreZ - layout::kHalfLane + layout::kBallRadius;
    aim->MaxZ = layout::kLaneCentreZ + layout::kHalfLane - layout::kBallRadius;
    int n = 0;
    for (float dz : markerOffsets(computerStrength(e.prefs()))) {
        GameObject* m = e.createObject("AI_Ball_LerpPos" + std::to_string(++n), markers);
        m->tag = Ball_AI_Controller::kMarkerTag;
        m->setLocalPosition({0, 0, dz});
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
