#include "frontend/ads_manager.h"

namespace rv {

void AdsManager::awake() {
    instance(engine()) = this;
}

void AdsManager::ShowInterstitial() {
    engine().log().write("Interstitial is not ready yet");
}

void requestInterstitial(Engine& e) {
    if (AdsManager* ads = AdsManager::instance(e).get())
        ads->ShowInterstitial();
    else
        e.log().write("No ads manager in this run; interstitial skipped");
}

}  // namespace rv
