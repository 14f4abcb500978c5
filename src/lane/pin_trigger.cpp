#include "lane/pin_trigger.h"

#include "lane/lane_match.h"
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
    if (LaneMatch* match = LaneMatch::current(engine())) match->pinFell();
    if (PinsSound* ps = PS.get()) ps->PlayHitSound();
    engine().destroy(ParentGameobject.get(), kRemovalDelay);
}

}  // namespace rv
