#include <functional>

#include "online/ball_script_multiplayer.h"
#include "online/game_manager_multiplayer.h"
#include "online/mp_ball_spawner.h"
#include "online/online_names.h"
#include "online/pins_box_multiplayer.h"
#include "online/rejoin_notice.h"
#include "online/scoring_sync.h"
#include "platform/net/network_view.h"
#include "platform/ui/widgets.h"
#include "scenes/avatars.h"
#include "scenes/lane_scene.h"
#include "scenes/lane_templates.h"
#include "scenes/scenes.h"
#include "scenes/ui_builder.h"

namespace rv::scenes {

namespace {

constexpr Color kWarningBack{0.55f, 0.08f, 0.06f, 0.9f};

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A match on two devices goes on on both: replaying it alone on one would leave the other
// device's copy behind, so the online lane offers no restart; its menu button leaves the match.
// A result panel's menu button, alone on its card, moves to the middle.
void removeRestartButtons(GameObject* root) {
    std::function<void(GameObject*)> walk = [&](GameObject* o) {
        const std::string& n = o->name;
        if (endsWith(n, "Restart") || n == "RestartButton") o->setActive(false);
        if (endsWith(n, "PanelMenu") || n == "GameOverMenu") {
            if (auto* rt = o->getComponent<RectTransform>()) rt->position.x = 0;
            if (auto* l = o->getComponent<LandscapeRect>()) l->position.x = 0;
        }
        for (GameObject* c : o->children())
            walk(c);
    };
    walk(root);
}

// Shown while the round trip to the room service is too slow for a smooth match.
GameObject* buildPingWarning(Engine& e, GameObject* canvas) {
    GameObject* w =
        ui::panel(e, canvas, "PingTooHighImage", ui::Rect::at({1, 1}, {-190, -430}, {340, 90}), kWarningBack);
    ui::landscape(w, ui::Rect::at({1, 1}, {-190, -60}, {340, 90}));
    ui::text(e, w, "PingTooHighText", "Slow connection", ui::Rect::fill(), 40);
    w->setActive(false);
    return w;
}

// Shown while a player's connection is interrupted: on the device that stays and on the one
// coming back.
void buildRejoinNotice(Engine& e, GameObject* canvas, RejoinNotice* notice) {
    GameObject* panel = ui::panel(e, canvas, "RejoinNoticePanel",
                                  ui::Rect::at({0.5f, 0.5f}, {0, 120}, {900, 130}), kWarningBack);
    ui::landscape(panel, ui::Rect::at({0.5f, 0.5f}, {0, -210}, {1000, 110}));
    notice->NoticeText = ui::text(e, panel, "RejoinNoticeText", "", ui::Rect::fill(), 48);
    notice->NoticePanel = panel;
    panel->setActive(false);
}

}  // namespace

void buildOnlineLane(Engine& e) {
    LaneScene s = buildLaneScene(e, "GameManagerMultiplayer");
    s.replay->HoldsMatch = false;  // the other device plays on
    s.controller->addComponent<net::NetworkView>()->setSceneViewId(online_names::kControllerViewId);
    auto* gm = s.controller->addComponent<GameManagerMultiplayer>();
    s.controller->addComponent<ScoringSync>();
    auto* pit = s.lane.pit->addComponent<Pins_Box_Multiplayer>();

    auto* sheet1 = buildScoreSheet(e, s.ui.sheetArea, "Player_1_ScoreTable", "Player 1", kFirstSheetTop);
    auto* sheet2 = buildScoreSheet(e, s.ui.sheetArea, "Player_2_ScoreTable", "Player 2", kSecondSheetTop);
    addOnlineLaneAvatar(e, sheet1, true);
    addOnlineLaneAvatar(e, sheet2, false);

    GameObject* spawnerObj = e.createObject("MP_BallSpawner");
    auto* spawner = spawnerObj->addComponent<MP_BallSpawner>();
    GameObject* at1 = e.createObject("Player_1_BallTransForm", spawnerObj);
    at1->setPosition(BallScript_Multiplayer::kParkingPlayer_1);
    GameObject* at2 = e.createObject("Player_2_BallTransform", spawnerObj);
    at2->setPosition(BallScript_Multiplayer::kParkingPlayer_2);
    spawner->Player_1_BallTransForm = at1;
    spawner->Player_2_BallTransform = at2;
    spawner->BallPrefabPlayer_1 = kOnlineBallTemplate_1;
    spawner->BallPrefabPlayer_2 = kOnlineBallTemplate_2;

    wireLaneController(e, gm, s);
    gm->PinPrefab = e.findTemplate(kOnlinePinTemplate);
    gm->BallPrefabPlayer_1 = e.findTemplate(kOnlineBallTemplate_1);
    gm->BallPrefabPlayer_2 = e.findTemplate(kOnlineBallTemplate_2);
    gm->PlayersTurnText = e.findTemplate(kTurnBannerTemplate);
    gm->Player_1_ScoreTable = sheet1;
    gm->Player_2_ScoreTable = sheet2;
    gm->Pins_Box_Triggers = {pit};
    gm->PingTooHighImage = buildPingWarning(e, s.ui.canvas);
    buildRejoinNotice(e, s.ui.canvas, s.controller->addComponent<RejoinNotice>());
    pit->pw = s.controller->getComponent<net::NetworkView>();

    removeRestartButtons(s.ui.canvas);
}

}  // namespace rv::scenes
