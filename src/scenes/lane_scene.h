// What every lane scene shares, built in one place: the controller's object (with its audio
// source playing the pin reset and the level manager), the lane and the alley around it, the pin
// spots and the ball's spawn point, the lane UI with its sheet area and "Open" animation, and the
// camera trigger following each throw. Each scene adds its controller, pit and sheets.
#pragma once

#include <string>

#include "frontend/level_manager.h"
#include "lane/throw_replay.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "scenes/lane_builder.h"
#include "scenes/lane_templates.h"
#include "scenes/lane_ui.h"
#include "scenes/sound_bank.h"

namespace rv::scenes {

struct LaneScene {
    GameObject* controller = nullptr;
    AudioSource* resetSource = nullptr;
    LevelManager* level = nullptr;
    LaneObjects lane;
    GameObject* pinSpots = nullptr;   // PinsSpawnParent
    GameObject* ballSpawn = nullptr;  // BallSpawnPoint
    LaneUi ui;
    Animator* sheetAnimator = nullptr;  // the lane's FrameAnimator
    ThrowReplay* replay = nullptr;
};

LaneScene buildLaneScene(Engine& e, const std::string& controllerName);

// Gives a match controller the authored values every lane scene sets alike.
template <class Controller>
void wireLaneController(Engine& e, Controller* c, const LaneScene& s) {
    c->RoundResetSound = sounds::clip(sounds::kRoundReset);
    c->PinPrefab = e.findTemplate(kPinTemplate);
    c->StrikeAnimatingText = e.findTemplate(kStrikeTextTemplate);
    c->SpearAnimatingText = e.findTemplate(kSpearTextTemplate);
    c->BallSpawnPoint = s.ballSpawn;
    c->PinsSpawnParent = s.pinSpots;
    c->FrameAnimator = s.sheetAnimator;
    c->CanvasTransform = s.ui.announcements;
}

}  // namespace rv::scenes
