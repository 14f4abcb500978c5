/*
 * Passes each call on to the shared ads manager, looked up afresh every time so that no reference
 * is held here, and does nothing when there is no manager.
 */
#include "frontend/showing_ads.h"

#include "frontend/ads_manager.h"

namespace rv {

void ShowingAds::RequestBanner() {
    if (AdsManager* m = AdsManager::instance(engine()).get()) m->RequestBanner();
}

void ShowingAds::RequestInterstitial() {
    if (AdsManager* m = AdsManager::instance(engine()).get()) m->RequestInterstitial();
}

void ShowingAds::ShowInterstitial() {
    if (AdsManager* m = AdsManager::instance(engine()).get()) m->ShowInterstitial();
}

void ShowingAds::HideBanner() {
    if (AdsManager* m = AdsManager::instance(engine()).get()) m->HideBanner();
}

}  // namespace rv
