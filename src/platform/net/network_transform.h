// The package's own transform synchronisation: put it on an object with a network view and the
// owner's world position and rotation are streamed at the serialisation rate; every other copy
// takes each update as it arrives, with no smoothing (between updates it stands still).
//
//   GameObject* ball = e.createObject("Ball");
//   ball->addComponent<net::NetworkView>();
//   ball->addComponent<net::NetworkTransform>();
#pragma once

#include "platform/core/component.h"
#include "platform/net/network_view.h"

namespace rv::net {

class NetworkTransform : public Component, public StreamObserver {
  public:
    void awake() override;
    void onSerializeView(NetworkStream& stream) override;

    // Updates applied to this copy so far.
    int updatesApplied() const { return applied_; }

  private:
    int applied_ = 0;
};

}  // namespace rv::net
