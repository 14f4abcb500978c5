// The ads manager: one shared instance per run, created by the consent scene and kept across
// scene changes. Match controllers and the menu ask it for interstitials through its instance.
#pragma once

#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/ref.h"

namespace rv {

class AdsManager : public Component {
  public:
    static Ref<AdsManager>& instance(Engine& e) { return e.instanceSlot<AdsManager>(); }

    void awake() override;
    // Shows the loaded interstitial if there is one, then requests the next.
    void ShowInterstitial();
};

// Asks the shared ads manager for an interstitial; without one, writes a line and does nothing.
void requestInterstitial(Engine& e);

}  // namespace rv
