/*
 * Plays the hit sound on request, staying silent when sound is off or the object has no audio
 * source.
 */
#include "lane/pins_sound.h"

#include "frontend/sound_setting.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"

namespace rv {

void PinsSound::start() {
    AC = gameObject().getComponent<AudioSource>();
}

void PinsSound::PlayHitSound() {
    if (!soundOn(engine())) return;
    if (AudioSource* ac = AC.get()) ac->playOneShot(PinHitSound);
}

}  // namespace rv
