// The ads manager: one shared instance per run, created by the consent scene from its template
// and kept across scene changes. The menu and the match controllers ask it for interstitials
// through its instance; from its start there is always one interstitial loading or loaded.
#pragma once

#include <memory>
#include <string>

#include "platform/ads/ads.h"
#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/ref.h"

namespace rv {

inline constexpr const char* kGdprConsentKey = "GDPRConsent";

class AdsManager : public Component {
  public:
    static Ref<AdsManager>& instance(Engine& e) { return e.instanceSlot<AdsManager>(); }

    std::shared_ptr<ads::BannerView> bannerView;
    std::shared_ptr<ads::InterstitialAd> interstitial;
    // Identifiers with the advertising network, set where the template is authored.
    std::string androidAppId;
    std::string androidBannerId;
    std::string androidInterstitialId;
    std::string iosAppId;
    std::string iosBannerId;
    std::string iosInterstitialId;
    // Hashed id of the development device, sent as a test device with every request.
    std::string testDeviceId;

    void awake() override;
    void start() override;
    void onDestroy() override;

    // Shows the loaded interstitial if there is one, then requests the next.
    void ShowInterstitial();
    // Replaces the current interstitial by a new one and starts loading it.
    void RequestInterstitial();
    // Replaces the current banner by a new one at the top of the screen and starts loading it.
    void RequestBanner();
    void HideBanner();
    ads::AdRequest CreateAdRequest();

  private:
    ads::AdsPlugin& plugin() { return ads::AdsPlugin::of(engine()); }
};

// Marks the ads manager's object in a scene; it has no behaviour.
class Ads_mani : public Component {};

// Asks the shared ads manager for an interstitial; without one, writes a line and does nothing.
void requestInterstitial(Engine& e);

}  // namespace rv
