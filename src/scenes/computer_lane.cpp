#include "computer_match/ai_multiplayer.h"
#include "frontend/level_manager.h"
#include "platform/audio/audio.h"
#include "scenes/avatars.h"
#include "scenes/lane_layout.h"
#include "scenes/lane_templates.h"
#include "scenes/lane_ui.h"
#include "scenes/scenes.h"
#include "scenes/sound_bank.h"

namespace rv::scenes {

void buildComputerLane(Engine& e) {
    GameObject* controller = e.createObject("AI_Multiplayer");
    auto* source = controller->addComponent<AudioSource>();
    auto* ai = controller->addComponent<AI_Multiplayer>();
    auto* level = controller->addComponent<LevelManager>();
    source->clip = sounds::clip(sounds::kRoundReset);
    ai->RoundResetSound = sounds::clip(sounds::kRoundReset);
    ai->OpponentsNames = {"Alex", "Sam", "Jordan", "Robin", "Casey", "Morgan", "Riley", "Quinn"};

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
