/*
 * Turns a pin's first ground contact into one DownPins(1) call and a hit sound. The trigger sits
 * on a child of the pin, so start() keeps the parent, which carries the network view and is what
 * RemovePin() destroys.
 */
#include "online/pin_trigger_multiplayer.h"

#include "lane/lane_names.h"
#include "lane/pins_sound.h"
#include "online/game_manager_multiplayer.h"
#include "platform/core/engine.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"

namespace rv {

void PinTrigger_Multiplayer::start() {
    Droped = false;
    ParentGameobject = gameObject().parent();
}

void PinTrigger_Multiplayer::onTriggerEnter(Collider& other) {
    if (other.gameObject().tag != lane_names::kGroundTag || Droped) return;
    // Latched before anything else, so a pin that bounces or touches a second ground collider is
    // still counted once.
    Droped = true;
    if (GameManagerMultiplayer* gm = GameManagerMultiplayer::instance(engine()).get()) gm->DownPins(1);
    if (GameObject* pin = ParentGameobject.get())
        if (auto* view = pin->getComponent<net::NetworkView>(); view && view->isMine())
            startSequence(RemovePin());
    if (PinsSound* ps = PS.get()) ps->PlayHitSound();
}

Sequence PinTrigger_Multiplayer::RemovePin() {
    co_await wait(kRemovalDelay);
    // Client and pin are looked up only after the wait, since either may have gone meanwhile.
    if (net::NetworkClient* net = net::NetworkClient::of(engine()))
        if (GameObject* pin = ParentGameobject.get()) net->destroy(pin);
}

}  // namespace rv
