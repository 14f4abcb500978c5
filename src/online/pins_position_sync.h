// The online pin's state stream: the owner's copy sends the pin's world pose at the
// serialisation rate; every other copy stands at the last pose received, set each frame as it
// is. A copy that follows the stream does not simulate (its body is kinematic), so it never
// drifts or falls between updates; it keeps its creation pose until the first update arrives.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/net/network_view.h"

namespace rv {

class pinsPositionSync : public Component, public net::StreamObserver {
  public:
    static constexpr int kSendRate = 60;

    Ref<net::NetworkView> pw;
    Vec3 PinPos{};
    Quat PinRot{};

    void awake() override;
    void start() override;
    void update() override;
    void onSerializeView(net::NetworkStream& stream) override;

  private:
    bool received_ = false;
};

}  // namespace rv
