// The match controller's state stream. Both devices score every throw themselves from the pin
// counts they exchange, so the stream carries nothing; it only gives the controller's view an
// observer, as every view that streams has.
#pragma once

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/net/network_view.h"

namespace rv {

class GameManagerMultiplayer;

class ScoringSync : public Component, public net::StreamObserver {
  public:
    Ref<GameManagerMultiplayer> GMM;

    void awake() override;
    void start() override;
    void onSerializeView(net::NetworkStream&) override {}
};

}  // namespace rv
