#include "frontend/level_manager.h"
#include "lane/game_manager.h"
#include "lane/move_camera_trigger.h"
#include "lane/pins_box.h"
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

void buildSinglePlayerLane(Engine& e) {
    GameObject* controller = e.createObject("GameManager");
    auto* source = controller->addComponent<AudioSource>();
    auto* gm = controller->addComponent<GameManager>();
    auto* level = controller->addComponent<LevelManager>();
    source->clip = sounds::clip(sounds::kRoundReset);
    gm->RoundResetSound = sounds::clip(sounds::kRoundReset);

    LaneObjects lane = buildLane(e);
    buildLaneScenery(e);
    addLaneLight(e);
    lane.pit->addComponent<PinsBox>();

    GameObject* spots = e.createObject("PinsSpawnParent");
    for (int i = 0; i < 10; ++i) {
        GameObject* s = e.createObject("PinSpot" + std::to_string(i + 1), spots);
        s->setLocalPosition(layout::pinSpot(i));
    }
    GameObject* spawn = e.createObject("BallSpawnPoint");
    spawn->setPosition(layout::kBallSpawnPoint);

    LaneUi ui = buildLaneUi(e, level);
    auto* sheet = buildScoreSheet(e, ui.sheetArea, "PlayerScoreTable", "Player", 40);
    addLaneAvatar(e, sheet, false);
    auto* animator = ui.sheetArea->addComponent<Animator>();
    animator->controller = sheetAreaAnimation();

    auto* camTrigger = lane.cameraTrigger->addComponent<MoveCameraTrigger>();
    camTrigger->CamPosition_1 = lane.camHome;
    camTrigger->CamPosition_2 = lane.camForward;
    camTrigger->FrameAnimator = animator;

    gm->ScoreTable = sheet;
    gm->BallPrefab = e.findTemplate(kBallTemplate);
    gm->PinPrefab = e.findTemplate(kPinTemplate);
    gm->StrikeAnimatingText = e.findTemplate(kStrikeTextTemplate);
    gm->SpearAnimatingText = e.findTemplate(kSpearTextTemplate);
    gm->BallSpawnPoint = spawn;
    gm->PinsSpawnParent = spots;
    gm->FrameAnimator = animator;
    gm->CanvasTransform = ui.announcements;
}

}  // namespace rv::scenes
