#include "computer_match/ai_multiplayer.h"
#include "computer_match/ball_ai_controller.h"
#include "computer_match/pins_box_ai.h"
#include "frontend/level_manager.h"
#include "lane/move_camera_trigger.h"
#include "platform/audio/audio.h"
#include "scenes/avatars.h"
#include "scenes/lane_builder.h"
#include "scenes/lane_layout.h"
#include "scenes/lane_scenery.h"
#include "scenes/lane_templates.h"
#include "scenes/lane_ui.h"
#include "scenes/scenes.h"
#include "scenes/sound_bank.h"

namespace rv::scenes {

namespace {

// Where the computer bowler aims on the approach: lateral offsets from the lane's centre line, at
// the held ball's height, well behind the foul line so its drift never reaches the release
// trigger. Most lie around the 1-3 pocket; a few stray wide, as a human bowler's do.
constexpr float kMarkerX = -2.6f;
constexpr float kMarkerOffsets[] = {-0.16f, -0.06f, 0.0f, 0.04f, 0.06f, 0.08f, 0.1f, 0.14f, 0.22f};

}  // namespace

void buildComputerLane(Engine& e) {
    GameObject* controller = e.createObject("AI_Multiplayer");
    auto* source = controller->addComponent<AudioSource>();
    auto* ai = controller->addComponent<AI_Multiplayer>();
    auto* level = controller->addComponent<LevelManager>();
    source->clip = sounds::clip(sounds::kRoundReset);
    ai->RoundResetSound = sounds::clip(sounds::kRoundReset);
    ai->OpponentsNames = {"Alex", "Sam", "Jordan", "Robin", "Casey", "Morgan", "Riley", "Quinn"};

    LaneObjects lane = buildLane(e);
    buildLaneScenery(e);
    addLaneLight(e);
    lane.pit->addComponent<Pins_Box_AI>();

    GameObject* markers = e.createObject("AI_Ball_LerpPos_Markers");
    int n = 0;
    for (float dz : kMarkerOffsets) {
        GameObject* m = e.createObject("AI_Ball_LerpPos" + std::to_string(++n), markers);
        m->tag = Ball_AI_Controller::kMarkerTag;
        m->setPosition({kMarkerX, layout::kHeldBallHeight, layout::kLaneCentreZ + dz});
    }

    GameObject* spots = e.createObject("PinsSpawnParent");
    for (int i = 0; i < 10; ++i) {
        GameObject* s = e.createObject("PinSpot" + std::to_string(i + 1), spots);
        s->setLocalPosition(layout::pinSpot(i));
    }
    GameObject* spawn = e.createObject("BallSpawnPoint");
    spawn->setPosition(layout::kBallSpawnPoint);

    LaneUi ui = buildLaneUi(e, level);
    auto* playerSheet = buildScoreSheet(e, ui.sheetArea, "Player_1_ScoreTable", "Player", 40);
    auto* aiSheet = buildScoreSheet(e, ui.sheetArea, "AI_ScoreTable", "Computer", 200);
    addLaneAvatar(e, playerSheet, false);
    addLaneAvatar(e, aiSheet, true);
    auto* animator = ui.sheetArea->addComponent<Animator>();
    animator->controller = sheetAreaAnimation();

    auto* camTrigger = lane.cameraTrigger->addComponent<MoveCameraTrigger>();
    camTrigger->CamPosition_1 = lane.camHome;
    camTrigger->CamPosition_2 = lane.camForward;
    camTrigger->FrameAnimator = animator;

    ai->Player_1_ScoreTable = playerSheet;
    ai->AI_ScoreTable = aiSheet;
    ai->BallPrefabPlayer_1 = e.findTemplate(kBallTemplate);
    ai->BallPrefab_AI = e.findTemplate(kComputerBallTemplate);
    ai->PinPrefab = e.findTemplate(kPinTemplate);
    ai->StrikeAnimatingText = e.findTemplate(kStrikeTextTemplate);
    ai->SpearAnimatingText = e.findTemplate(kSpearTextTemplate);
    ai->BallSpawnPoint = spawn;
    ai->PinsSpawnParent = spots;
    ai->FrameAnimator = animator;
    ai->CanvasTransform = ui.announcements;
}

}  // namespace rv::scenes
