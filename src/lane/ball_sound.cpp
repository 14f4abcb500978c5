#include "lane/ball_sound.h"

#include "computer_match/ball_ai_controller.h"
#include "frontend/sound_setting.h"
#include "lane/ball_script.h"
#include "lane/lane_names.h"
#include "online/ball_script_multiplayer.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"

namespace rv {

void BallSound::start() {
    AC = gameObject().getComponent<AudioSource>();
}

void BallSound::PlayReleaseSound() {
    if (!soundOn(engine())) return;
    if (AudioSource* ac = AC.get()) ac->playOneShot(ReleaseSound);
}

void BallSound::startRolling(const char* logLine) {
    if (soundOn(engine()))
        if (AudioSource* ac = AC.get()) ac->play();
    engine().log().write(logLine);
}

void BallSound::onCollisionEnter(const Collision& contact) {
    const bool lane = contact.gameObject && contact.gameObject->tag == lane_names::kLaneTag;
    // Which release state counts depends on who bowls the ball; the computer's and the online
    // ball test their own flags ahead of and after the player's ball.
    if (auto* bowler = gameObject().getComponent<Ball_AI_Controller>()) {
        if (lane && bowler->Released) startRolling(" Rolling Sound On AI");
        return;
    }
    if (BallScript* ball = gameObject().getComponent<BallScript>()) {
        if (lane && ball->ballstate == BallScript::Release) startRolling(" Rolling Sound On");
        return;
    }
    if (auto* online = gameObject().getComponent<BallScript_Multiplayer>())
        if (lane && online->BallThrown) startRolling(" Rolling Sound On");
}

}  // namespace rv
