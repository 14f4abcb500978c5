#include "lane/pin_trigger.h"

#include <cmath>

#include "computer_match/ai_multiplayer.h"
#include "lane/game_manager.h"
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
    const bool tipped = pin->rotation().rotate({0, 1, 0}).y < std::cos(kFallenTiltDegrees * kPi / 180.0f);
    if (tipped || pin->position().y < spotHeight_ - kFallenDrop) countFall();
}

void PinTrigger::onTriggerEnter(Collider& other) {
    if (other.gameObject().tag != lane_names::kGroundTag || Droped) return;
    countFall();
}

void PinTrigger::countFall() {
    Droped = true;
    // The single-player controller when there is one (a controller of an unloaded scene reads
    // empty), otherwise the computer match's.
    if (GameManager* gm = GameManager::instance(engine()).get())
        gm->DownPins(1);
    else if (AI_Multiplayer* ai = AI_Multiplayer::instance(engine()).get())
        ai->DownPins(1);
    if (PinsSound* ps = PS.get()) ps->PlayHitSound();
    engine().destroy(ParentGameobject.get(), kRemovalDelay);
}

}  // namespace rv
