/*
 * Watches one pin for a fall, both by ground contact and by checking its lean and height every
 * frame. Both ways end in countFall, and Droped makes sure only the first counts.
 */
#include "lane/pin_trigger.h"

#include <cmath>

#include "lane/lane_match.h"
#include "lane/lane_names.h"
#include "lane/pins_sound.h"
#include "platform/core/engine.h"

namespace rv {

void PinTrigger::start() {
    Droped = false;
    ParentGameobject = gameObject().parent();
    if (GameObject* pin = ParentGameobject.get()) spotHeight_ = pin->position().y;
}

void PinTrigger::update() {
    GameObject* pin = ParentGameobject.get();
    if (Droped || !pin) return;
    // The y part of the pin's turned up axis is the cosine of its lean. The limit is cos 30, about
    // 0.866; a pin leaning 40 degrees gives about 0.766 and counts as fallen.
    const bool tipped = pin->rotation().rotate({0, 1, 0}).y < std::cos(kFallenTiltDegrees * kPi / 180.0f);
    if (tipped || pin->position().y < spotHeight_ - kFallenDrop) countFall();
}

void PinTrigger::onTriggerEnter(Collider& other) {
    if (other.gameObject().tag != lane_names::kGroundTag || Droped) return;
    countFall();
}

void PinTrigger::countFall() {
    // Set first, so later contacts and frames during the removal delay are ignored.
    Droped = true;
    if (LaneMatch* match = LaneMatch::current(engine())) match->pinFell();
    if (PinsSound* ps = PS.get()) ps->PlayHitSound();
    engine().destroy(ParentGameobject.get(), kRemovalDelay);
}

}  // namespace rv
