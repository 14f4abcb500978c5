/*
 * Plays the ball's two sounds through one audio source that start() caches. The sound setting is
 * read at each play, so switching it takes effect from the next sound.
 */
#include "lane/ball_sound.h"

#include "frontend/sound_setting.h"
#include "lane/lane_ball.h"
#include "lane/lane_names.h"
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
    // The line is logged even when sound is off or the ball has no audio source.
    engine().log().write(logLine);
}

void BallSound::onCollisionEnter(const Collision& contact) {
    if (!contact.gameObject || contact.gameObject->tag != lane_names::kLaneTag) return;
    if (LaneBall* ball = laneBallOf(gameObject()))
        if (ball->released()) startRolling(ball->rollingLogLine());
}

}  // namespace rv
