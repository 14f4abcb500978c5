#include "lane/pin_trigger.h"

#include "lane/game_manager.h"
#include "lane/lane_names.h"
#include "lane/pins_sound.h"
#include "platform/core/engine.h"

namespace rv {

void PinTrigger::start() {
    Droped = false;
    ParentGameobject = gameObject().parent();
}

void PinTrigger::onTriggerEnter(Collider& other) {
    if (other.gameObject().tag != lane_names::kGroundTag || Droped) return;
    Droped = true;
    // The lane's controller; the computer match's controller is the fallback once it exists.
    if (GameManager* gm = GameManager::instance(engine()).get()) gm->DownPins(1);
    if (PinsSound* ps = PS.get()) ps->PlayHitSound();
    engine().destroy(ParentGameobject.get(), kRemovalDelay);
}

}  // namespace rv
