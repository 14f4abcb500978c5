#include "frontend/bgm.h"

#include "frontend/sound_setting.h"
#include "platform/core/game_object.h"

namespace rv {

void BGM::start() {
    AC = gameObject().getComponent<AudioSource>();
}

void BGM::update() {
    if (AudioSource* source = AC.get()) source->setEnabled(soundOn(engine()));
}

}  // namespace rv
