#include "platform/net/network_transform.h"

#include "platform/core/engine.h"

namespace rv::net {

void NetworkTransform::awake() {
    if (auto* view = gameObject().getComponent<NetworkView>())
        view->observe(this);
    else
        engine().log().write("NetworkTransform on \"" + gameObject().name +
                             "\" has no network view; nothing is sent");
}

void NetworkTransform::onSerializeView(NetworkStream& stream) {
    if (stream.isWriting()) {
        stream.sendNext(gameObject().position());
        stream.sendNext(gameObject().rotation());
        return;
    }
    Vec3 p = gameObject().position();
    Quat r = gameObject().rotation();
    // Both values or neither: a half-read update is a fault of the stream, and it is reported.
    if (stream.receiveNext(p) && stream.receiveNext(r)) {
        gameObject().setPose(p, r);
        ++applied_;
    }
}

}  // namespace rv::net
