// Start-up through the consent scene, the shared ads manager, and the requests it builds.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "frontend/ads_manager.h"
#include "frontend/gdpr_consent.h"
#include "frontend/main_menu_manager.h"
#include "frontend/showing_ads.h"
#include "menu_driver.h"
#include "platform/system/system.h"
#include "scenes/ads_settings.h"
#include "scenes/menu_scenes.h"

namespace rv {
namespace {

using namespace test;

// For tests that need the consent panel to come up: with an answer already stored under kGdprKey,
// the consent scene goes straight on to the menu.
DeviceOptions freshInstall() {
    DeviceOptions o;
    o.soundOn = false;  // nothing stored at all
    return o;
}

// A duplicate manager that has removed itself can still be in the object list until its removal is
// carried out, so objects with a pending removal are not counted.
std::size_t adsManagerObjects(Device& d) {
    std::size_t n = 0;
    for (auto& o : d->objects())
        if (o->getComponent<AdsManager>() && !o->removalPending()) ++n;
    return n;
}

TEST(Consent, FreshStartWaitsOnTheConsentPanelWithNoAdsManager) {
    Device d(freshInstall());
    d.load(scenes::kConsentScene);
    d.run(3);
    EXPECT_EQ(d->activeScene(), scenes::kConsentScene);
    EXPECT_NE(onScreen(d, "GdprPanel"), nullptr);
    // The manager is created only once there is an answer, so no ad request can go out before the
    // player has chosen.
    EXPECT_FALSE(AdsManager::instance(d.engine()));
    EXPECT_TRUE(adsOf(d).loads().empty());
    EXPECT_FALSE(d->prefs().hasKey(kGdprKey));
}

TEST(Consent, NoPersonalisedAdsStoresTheAnswerCreatesTheManagerAndOpensTheMenu) {
    Device d(freshInstall());
    d.load(scenes::kConsentScene);
    ASSERT_TRUE(tap(d, "NonPersonalisedAdsButton"));
    // The stored 1 is what later appears as "npa" = "1" in the requests; a stored 0 gives "0".
    EXPECT_EQ(d->prefs().getInt(kGdprConsentKey), 1);
    EXPECT_EQ(d->prefs().getInt(kGdprKey), kGdprAnswered);
    EXPECT_EQ(d->activeScene(), scenes::kMainMenuScene);
    AdsManager* ads = AdsManager::instance(d.engine()).get();
    ASSERT_NE(ads, nullptr);
    // The manager is made in the consent scene but used from the menu and the lanes, so it has to
    // survive scene changes.
    EXPECT_TRUE(ads->gameObject().persistent());
    EXPECT_NE(onScreen(d, "SetPlayerNickNamePanel"), nullptr);

    // The manager started with the configured identifiers.
    EXPECT_EQ(adsOf(d).appId(), scenes::kAdsSettings.androidAppId);
    EXPECT_TRUE(adsOf(d).iOSAppPauseOnBackground());
    ShowingAds* forward = ads->gameObject().getComponent<ShowingAds>();
    ASSERT_NE(forward, nullptr);
    forward->RequestBanner();
    // Gives the interstitial time to load, so that the show below finds it ready. Showing it also
    // requests its replacement, which is the fourth load counted below.
    d.run(6);
    forward->ShowInterstitial();

    // Every request: the fixed fields in order and "npa" = "1" last.
    const auto& loads = adsOf(d).loads();
    ASSERT_GE(loads.size(), 4u);  // manager start, menu start, banner, show
    using Extras = std::vector<std::pair<std::string, std::string>>;
    bool sawBanner = false;
    for (const ads::AdLoad& l : loads) {
        const ads::AdRequest& r = l.request;
        EXPECT_EQ(r.testDevices, (std::vector<std::string>{"SIMULATOR", scenes::kAdsSettings.testDeviceId}));
        EXPECT_EQ(r.keywords, (std::vector<std::string>{"game"}));
        EXPECT_EQ(r.gender, ads::Gender::Male);
        EXPECT_EQ(r.birthday, (ads::Date{1985, 1, 1}));
        EXPECT_EQ(r.childDirected, false);
        // Comparing whole vectors checks the order and rules out additional entries, not just the
        // presence of the two pairs.
        EXPECT_EQ(r.extras, (Extras{{"color_bg", "9B30FF"}, {"npa", "1"}}));
        if (l.format == ads::AdFormat::Banner) {
            sawBanner = true;
            EXPECT_EQ(l.unitId, scenes::kAdsSettings.androidBannerId);
        } else {
            EXPECT_EQ(l.unitId, scenes::kAdsSettings.androidInterstitialId);
        }
    }
    EXPECT_TRUE(sawBanner);
    // Each request built was also used for a load; none was put together and dropped.
    EXPECT_EQ(adsOf(d).builtRequests().size(), loads.size());
}

TEST(Consent, ALaterStartPassesStraightToTheMenuWithTheStoredAnswer) {
    Device d;
    d->prefs().setInt(kGdprKey, kGdprAnswered);
    d->prefs().setInt(kGdprConsentKey, 0);
    d.load(scenes::kConsentScene);
    EXPECT_EQ(onScreen(d, "GdprPanel"), nullptr);
    EXPECT_TRUE(AdsManager::instance(d.engine()));
    // The manager exists as soon as the scene has loaded, but the change to the menu is only
    // checked after a further frame.
    d.step();
    EXPECT_EQ(d->activeScene(), scenes::kMainMenuScene);
    ASSERT_FALSE(adsOf(d).loads().empty());
    EXPECT_EQ(*adsOf(d).loads().back().request.extra("npa"), "0");
}

TEST(Consent, TwoAnswersBeforeTheSceneChangesMakeOneManager) {
    Device d(freshInstall());
    d.load(scenes::kConsentScene);
    // Both clicks land with no frame between them, before the scene can change. The second answer
    // overwrites the first, hence the stored 1, yet it must not create a second manager.
    onScreen(d, "PersonalisedAdsButton")->getComponent<Button>()->click();
    onScreen(d, "NonPersonalisedAdsButton")->getComponent<Button>()->click();
    d.run(1);
    EXPECT_EQ(adsManagerObjects(d), 1u);
    EXPECT_EQ(d->prefs().getInt(kGdprConsentKey), 1);

    // A second copy spawned by any other path removes itself and leaves the first in charge.
    AdsManager* first = AdsManager::instance(d.engine()).get();
    // The copy needs a frame to notice the existing instance and remove itself.
    d->instantiate(*d->findTemplate(scenes::kAdsManagerTemplate));
    d.step();
    EXPECT_EQ(adsManagerObjects(d), 1u);
    EXPECT_EQ(AdsManager::instance(d.engine()).get(), first);
}

TEST(Consent, ResetAllErasesEveryStoredPreferenceAndAsksAgain) {
    Device d;
    d->prefs().setInt(kGdprKey, kGdprAnswered);
    d->prefs().setString(kPlayerNickNameKey, "Ada");
    constexpr int kResetScene = 10;
    // The flag is set while the scene is being built, so it is already in place when the consent
    // check runs.
    d->scenes().add(kResetScene, "ConsentReset", [](Engine& e) {
        scenes::buildConsentScene(e);
        e.findObjectOfType<GDPRConsent>()->resetAll = true;
    });
    d.load(kResetScene);
    // The whole store is emptied, not only the two keys set above, so the consent answer is gone
    // and the panel has to ask again.
    EXPECT_EQ(d->prefs().size(), 0u);
    EXPECT_NE(onScreen(d, "GdprPanel"), nullptr);
    EXPECT_FALSE(AdsManager::instance(d.engine()));
}

TEST(Consent, PrivacyPolicyOpensThroughTheSystemAndQuitAsksToQuit) {
    Device d(freshInstall());
    auto& sys = d->addSystem<SystemServices>();
    d.load(scenes::kConsentScene);
    ASSERT_TRUE(tap(d, "PrivacyPolicyButton"));
    EXPECT_EQ(sys.openedUrls(), (std::vector<std::string>{scenes::kPrivacyPolicyUrl}));

    startAtMenu(d);
    closeAd(d);
    ASSERT_TRUE(tap(d, "SettingsButton"));
    ASSERT_TRUE(tap(d, "QuitButton"));
    EXPECT_TRUE(sys.quitRequested());
}

// When no browser opens, the panel says so and shows the address: whether the handler cannot
// be started, or starts and reports that it found no browser.
TEST(PrivacyPolicy, WithoutABrowserThePanelGivesTheAddress) {
    // The programs "true" and "false" exit with success and failure, which stand for a browser
    // found and not found. The third path cannot be started at all, and the null case leaves
    // SystemServices out altogether.
    struct Case {
        const char* opener;  // none: a device without system services
        bool fallback;
    };
    for (Case c : {Case{"true", false}, Case{"false", true}, Case{"/no/such/browser-opener", true},
                   Case{nullptr, true}}) {
        SCOPED_TRACE(c.opener ? c.opener : "no system services");
        Device d;
        if (c.opener) {
            auto& sys = d->addSystem<SystemServices>();
            // The opener is really run here, which is why its result has to be awaited in real
            // time and not in simulated frames.
            sys.setLaunchPrograms(true);
            sys.setUrlOpener(c.opener);
        }
        // With a name stored, the nickname panel does not come up over the menu.
        d->prefs().setString(kPlayerNickNameKey, "Ada");
        startAtMenu(d);
        closeAd(d);
        ASSERT_TRUE(tap(d, "SettingsButton"));
        ASSERT_TRUE(tap(d, "PrivacyPolicyButton"));
        const std::string shown = "No browser could be opened.\nThe privacy policy is at\n" +
                                  std::string(scenes::kPrivacyPolicyUrl);
        // The handler's verdict arrives when the program exits, in real time.
        auto handlerDone = [&] {
            const auto* sys = d->system<SystemServices>();
            // The deadline keeps a handler that never finishes from hanging the test; the text
            // check then decides the outcome.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (sys && sys->urlOpening() == SystemServices::UrlOpening::Pending &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                d.step();
            }
            // One more frame lets the panel act on the verdict. It is also the only frame stepped
            // when there are no system services or the result is no longer pending.
            d.step();
        };
        handlerDone();
        EXPECT_EQ(textOf(d, "PrivacyPolicyFallback"), c.fallback ? shown : "");
        if (c.fallback) {
            // Asking again starts afresh.
            ASSERT_TRUE(tap(d, "PrivacyPolicyButton"));
            handlerDone();
            EXPECT_EQ(textOf(d, "PrivacyPolicyFallback"), shown);
        }
    }
}

TEST(AdsManager, ASecondShowRightAfterTheFirstFindsTheNewAdLoadingAndRequestsAgain) {
    Device d;
    startAtMenu(d);
    AdsManager* ads = AdsManager::instance(d.engine()).get();
    d.run(5);
    ASSERT_TRUE(ads->interstitial->isLoaded());
    // The ID is kept because ShowInterstitial puts a new ad in ads->interstitial, after which the
    // shown one can only be recognised in the event list by its number.
    const std::uint64_t shownId = ads->interstitial->id();
    const std::size_t loadsBefore = adsOf(d).loads().size();
    const std::size_t linesBefore = d->log().count("Interstitial is not ready yet");

    ads->ShowInterstitial();
    EXPECT_NE(adsOf(d).interstitialOverlay(), nullptr);
    // The first call showed the loaded ad and began loading another. This call finds that one
    // unfinished, logs a line and requests once more, so the two calls add two loads.
    ads->ShowInterstitial();
    EXPECT_EQ(d->log().count("Interstitial is not ready yet"), linesBefore + 1);
    EXPECT_EQ(adsOf(d).loads().size(), loadsBefore + 2);
    EXPECT_EQ(ads->interstitial->state(), ads::AdState::Loading);

    // The ad just shown is destroyed right after its show; its overlay stays for the player.
    const auto& ev = adsOf(d).events();
    auto shown = std::find_if(ev.begin(), ev.end(), [&](const ads::AdEvent& e) {
        return e.ad == shownId && e.kind == ads::AdEvent::Shown;
    });
    ASSERT_NE(shown, ev.end());
    // The following event is read next, so it has to exist.
    ASSERT_NE(shown + 1, ev.end());
    EXPECT_EQ((shown + 1)->kind, ads::AdEvent::Destroyed);
    EXPECT_EQ((shown + 1)->ad, shownId);
    d.run(1);
    EXPECT_NE(adsOf(d).interstitialOverlay(), nullptr);
}

// Entering the menu tries to show an interstitial. The first entry comes too early and only logs a
// line, so the two return visits account for both Shown events counted at the end.
TEST(AdsManager, EveryEntryToTheMenuAsksForAnInterstitial) {
    Device d;
    startAtMenu(d);
    EXPECT_EQ(d->log().count("Interstitial is not ready yet"), 1u);  // the first is still loading
    EXPECT_EQ(adsOf(d).interstitialOverlay(), nullptr);
    d.run(5);
    for (int visit = 0; visit < 2; ++visit) {
        ASSERT_TRUE(tap(d, "SinglePlayerButton"));
        d.run(1);
        ASSERT_EQ(d->activeScene(), scenes::kSinglePlayerLaneScene);
        ASSERT_TRUE(tap(d, "MenuButton"));
        // The new menu needs a frame to start and show the ad.
        d.step();
        ASSERT_EQ(d->activeScene(), scenes::kMainMenuScene);
        EXPECT_NE(adsOf(d).interstitialOverlay(), nullptr) << "visit " << visit;
        closeAd(d);
        // Leaves time for the replacement ad to load; otherwise the next visit would find it not
        // ready and show nothing.
        d.run(5);
    }
    EXPECT_EQ(adsOf(d).countEvents(ads::AdEvent::Shown, ads::AdFormat::Interstitial), 2u);
    EXPECT_EQ(adsOf(d).countEvents(ads::AdEvent::Closed, ads::AdFormat::Interstitial), 2u);
}

TEST(AdsManager, AFailedInterstitialIsReplacedAtTheNextShowAttempt) {
    Device d;
    adsOf(d).failNextLoads(2);  // the manager's first request and the menu's
    startAtMenu(d);
    AdsManager* ads = AdsManager::instance(d.engine()).get();
    d.run(5);
    EXPECT_EQ(ads->interstitial->state(), ads::AdState::Failed);
    // Nothing can be shown from a failed ad, but the attempt requests a replacement. Both arranged
    // failures are used up by then, so this third request loads.
    ads->ShowInterstitial();
    EXPECT_EQ(adsOf(d).interstitialOverlay(), nullptr);
    d.run(5);
    EXPECT_TRUE(ads->interstitial->isLoaded());
    ads->ShowInterstitial();
    EXPECT_NE(adsOf(d).interstitialOverlay(), nullptr);
}

TEST(AdsManager, BannersComeOnlyFromTheForwardersAndHideWithoutBeingDestroyed) {
    Device d;
    startAtMenu(d);
    AdsManager* ads = AdsManager::instance(d.engine()).get();
    ShowingAds* forward = ads->gameObject().getComponent<ShowingAds>();
    forward->HideBanner();  // nothing to hide yet
    EXPECT_EQ(ads->bannerView, nullptr);
    d.run(5);
    // Starting the manager and entering the menu request interstitials only, so no banner appears
    // however long the menu runs.
    EXPECT_EQ(d->findByName("BannerAd"), nullptr);

    forward->RequestBanner();
    d.run(3);
    // Holding on to this banner lets its state still be read after the next request has replaced
    // it in the manager.
    auto first = ads->bannerView;
    ASSERT_NE(first->strip(), nullptr);
    // Hiding takes the strip off the screen but keeps the banner itself; it is destroyed only when
    // another is requested.
    forward->HideBanner();
    EXPECT_EQ(first->strip(), nullptr);
    EXPECT_NE(first->state(), ads::AdState::Destroyed);

    forward->RequestBanner();
    EXPECT_EQ(first->state(), ads::AdState::Destroyed);
    d.run(3);
    EXPECT_NE(ads->bannerView->strip(), nullptr);
    // The banner stays up across scene changes, as the plug-in draws it over the game.
    ASSERT_TRUE(tap(d, "SinglePlayerButton"));
    d.step();
    EXPECT_NE(ads->bannerView->strip(), nullptr);
}

TEST(AdsManager, WithoutAManagerTheInterstitialRequestIsSkipped) {
    Device d;
    // No scene has been loaded, so no manager exists; the call has to log that and return instead
    // of failing.
    requestInterstitial(d.engine());
    EXPECT_TRUE(d->log().contains("No ads manager in this run"));
}

}  // namespace
}  // namespace rv
