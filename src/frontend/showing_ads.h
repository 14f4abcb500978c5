// Forwarders for scene controls and events: each calls the same-named operation of the shared
// ads manager and nothing else. They are the only way a banner is requested or hidden.
#pragma once

#include "platform/core/component.h"

namespace rv {

class ShowingAds : public Component {
  public:
    void RequestBanner();
    void RequestInterstitial();
    void ShowInterstitial();
    void HideBanner();
};

}  // namespace rv
