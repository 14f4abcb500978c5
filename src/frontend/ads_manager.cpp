/*
 * Keeps one shared manager that holds at most one interstitial and one banner. Its start
 * initialises the plugin and requests the first interstitial, ShowInterstitial ends by requesting
 * the next, and both kinds of ad load with what CreateAdRequest builds. Callers can go through
 * requestInterstitial, which copes with a run that has no manager.
 */
#include "frontend/ads_manager.h"

#include <string>

namespace rv {

namespace {
constexpr const char* kKeyword = "game";
constexpr ads::Date kBirthday{1985, 1, 1};
constexpr const char* kBackgroundColourExtra = "color_bg";
constexpr const char* kBackgroundColour = "9B30FF";
// The network reads "1" as a request for non-personalised ads only.
constexpr const char* kNonPersonalisedExtra = "npa";
}  // namespace

void AdsManager::awake() {
    Ref<AdsManager>& shared = instance(engine());
    if (shared && shared.get() != this) {
        // One manager serves the whole run; a second copy would split the interstitial state.
        engine().log().write("An ads manager already exists; the new copy is removed");
        engine().destroy(&gameObject());
        return;
    }
    shared = this;
}

void AdsManager::start() {
    // A copy rejected in awake must not initialise the plugin a second time.
    if (instance(engine()).get() != this) return;
    plugin().setiOSAppPauseOnBackground(true);
    plugin().initialize(androidAppId);
    RequestInterstitial();
}

void AdsManager::onDestroy() {
    // Either may be null: a banner exists only once requested, and a rejected copy has neither.
    if (interstitial) interstitial->destroy();
    if (bannerView) bannerView->destroy();
}

void AdsManager::ShowInterstitial() {
    if (interstitial && interstitial->isLoaded())
        interstitial->show();
    else
        engine().log().write("Interstitial is not ready yet");
    RequestInterstitial();
}

void AdsManager::RequestInterstitial() {
    // The old ad is destroyed before its pointer is overwritten, as nothing here could reach it
    // afterwards.
    if (interstitial) interstitial->destroy();
    interstitial = plugin().createInterstitial(androidInterstitialId);
    interstitial->loadAd(CreateAdRequest());
}

void AdsManager::RequestBanner() {
    if (bannerView) bannerView->destroy();
    bannerView = plugin().createBanner(androidBannerId, ads::AdSize::standardBanner(), ads::AdPosition::Top);
    bannerView->loadAd(CreateAdRequest());
}

void AdsManager::HideBanner() {
    if (bannerView) bannerView->hide();
}

// The consent value is read anew for each request, so a changed choice applies from the next ad
// loaded.
ads::AdRequest AdsManager::CreateAdRequest() {
    return plugin()
        .requestBuilder()
        .addTestDevice(ads::kSimulatorTestDevice)
        .addTestDevice(testDeviceId)
        .addKeyword(kKeyword)
        .setGender(ads::Gender::Male)
        .setBirthday(kBirthday)
        .tagForChildDirectedTreatment(false)
        .addExtra(kBackgroundColourExtra, kBackgroundColour)
        .addExtra(kNonPersonalisedExtra, std::to_string(engine().prefs().getInt(kGdprConsentKey)))
        .build();
}

void requestInterstitial(Engine& e) {
    if (AdsManager* ads = AdsManager::instance(e).get())
        ads->ShowInterstitial();
    else
        e.log().write("No ads manager in this run; interstitial skipped");
}

}  // namespace rv
