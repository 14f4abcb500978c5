/*
 * Streams a pin's pose from its owner to the other copies. awake() registers the observer,
 * onSerializeView() writes or stores a pose, and update() applies the stored one on copies that
 * are not the owner's.
 */
#include "online/pins_position_sync.h"

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/net/network_client.h"
#include "platform/physics/physics.h"

namespace rv {

void pinsPositionSync::awake() {
    if (auto* v = gameObject().getComponent<net::NetworkView>()) v->observe(this);
}

void pinsPositionSync::start() {
    if (net::NetworkClient* net = net::NetworkClient::of(engine())) net->setSendRate(kSendRate);
    pw = gameObject().getComponent<net::NetworkView>();
    net::NetworkView* v = pw.get();
    if (v && !v->isMine())
        if (auto* rb = gameObject().getComponent<RigidBody>()) rb->setKinematic(true);
}

void pinsPositionSync::onSerializeView(net::NetworkStream& stream) {
    if (stream.isWriting()) {
        stream.sendNext(gameObject().position());
        stream.sendNext(gameObject().rotation());
        return;
    }
    Vec3 pos = PinPos;
    Quat rot = PinRot;
    // Reads in the order written, position then rotation, into locals: a message that fails
    // halfway leaves the old pose whole, not half replaced.
    if (stream.receiveNext(pos) && stream.receiveNext(rot)) {
        PinPos = pos;
        PinRot = rot;
        received_ = true;
    }
}

void pinsPositionSync::update() {
    net::NetworkView* v = pw.get();
    // Without received_, the pin would jump to the zero position before the first message.
    if (!v || v->isMine() || !received_) return;
    gameObject().setPose(PinPos, PinRot);
}

}  // namespace rv
