// The advertising plug-in's stand-in: load timing on the device's real clock, failures, the
// interstitial overlay the player closes, the banner strip, and the record of requests.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "platform/ads/ads.h"
#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace rv::ads {
namespace {

// One rendered frame at 60 a second. It is also the slack in timing checks, because a load can
// only be seen to finish after a whole step.
constexpr double kFrame = 1.0 / 60.0;

EngineConfig config(std::uint64_t seed) {
    EngineConfig c;
    c.seed = seed;
    return c;
}

// An engine with its advertising plug-in already initialised, so that loads are accepted. The
// engine must be declared before the reference, since members are built in that order and the
// reference is taken from the engine. Scene 0 is registered empty so that a test can change
// scenes.
struct Plugin {
    Engine e;
    AdsPlugin& ads;
    explicit Plugin(std::uint64_t seed = 3) : e(config(seed)), ads(AdsPlugin::of(e)) {
        e.scenes().add(0, "Empty", [](Engine&) {});
        ads.initialize("test-app");
    }
    // Frames until `pred` holds; the real time it took, or -1.
    template <class Pred>
    double runUntil(Pred pred, double limit = 10) {
        // Counting frames in an integer makes the result an exact multiple of kFrame instead of a
        // sum that gathers rounding. The condition is tested after each step, so success returns
        // at least one frame (0.0167 s) and cannot be mistaken for the -1 of a timeout.
        for (int i = 1; i <= static_cast<int>(limit / kFrame); ++i) {
            e.step(kFrame);
            if (pred()) return i * kFrame;
        }
        return -1;
    }
    GameObject* closeButton() {
        GameObject* o = ads.interstitialOverlay();
        // Null while no interstitial is up, so callers may only use the result directly once they
        // know that an overlay exists.
        return o ? o->findChild("CloseAdButton") : nullptr;
    }
};

TEST(AdsPlugin, LoadTakesARandomDelayFromTheDeviceSeedWithinTheConfiguredWindow) {
    std::set<long> delays;
    for (std::uint64_t seed : {1, 2, 3, 4, 5, 6}) {
        Plugin p(seed);
        // The window is set before loadAd, so that it is in force for the load started below.
        p.ads.setLoadTiming(AdFormat::Interstitial, {1.5, 4.0});
        auto ad = p.ads.createInterstitial("unit");
        ad->loadAd(p.ads.requestBuilder().build());
        EXPECT_EQ(ad->state(), AdState::Loading);
        double t = p.runUntil([&] { return ad->isLoaded(); });
        // A timeout returns -1 and so fails here as well. The upper bound allows one extra frame
        // because a delay of nearly 4.0 s that ends between two steps is noticed only at the later
        // one.
        EXPECT_GE(t, 1.5 - 1e-9) << "seed " << seed;
        EXPECT_LE(t, 4.0 + kFrame) << "seed " << seed;
        // Whole milliseconds make the delays comparable in a set: 121 frames are 2.01667 s and are
        // stored as 2016.
        delays.insert(static_cast<long>(t * 1000));

        // The same seed gives the same delay.
        Plugin again(seed);
        again.ads.setLoadTiming(AdFormat::Interstitial, {1.5, 4.0});
        auto twin = again.ads.createInterstitial("unit");
        twin->loadAd(again.ads.requestBuilder().build());
        // Both times are a frame count multiplied by the same kFrame, so equal delays match
        // without a tolerance of a frame.
        EXPECT_DOUBLE_EQ(again.runUntil([&] { return twin->isLoaded(); }), t);
    }
    // At least four of the six delays must differ, which leaves room for some seeds to finish on
    // the same frame.
    EXPECT_GT(delays.size(), 3u);
}

TEST(AdsPlugin, LoadingGoesOnWhileTheGameIsPaused) {
    Plugin p;
    // A scale of zero stops game time, so a load measured in game time would never end and
    // runUntil would return -1.
    p.e.setTimeScale(0);
    auto ad = p.ads.createInterstitial("unit");
    ad->loadAd(p.ads.requestBuilder().build());
    EXPECT_GT(p.runUntil([&] { return ad->isLoaded(); }), 0);
}

TEST(AdsPlugin, ConfiguredFailuresEndTheLoadWithoutAnAd) {
    Plugin p;
    // The one failure is used up by whichever load starts first, so the order of the two loadAd
    // calls below decides which ad fails.
    p.ads.failNextLoads(1);
    auto first = p.ads.createInterstitial("unit");
    auto second = p.ads.createInterstitial("unit");
    first->loadAd(p.ads.requestBuilder().build());
    second->loadAd(p.ads.requestBuilder().build());
    p.runUntil([&] { return second->isLoaded(); });
    // The wait above ends on the second ad alone. These five seconds give the first load time to
    // end too, and show that the second stays loaded.
    p.e.run(5);
    EXPECT_EQ(first->state(), AdState::Failed);
    EXPECT_FALSE(first->isLoaded());
    EXPECT_FALSE(first->show());
    EXPECT_TRUE(second->isLoaded());
    EXPECT_EQ(p.e.log().countContaining("failed to load: no fill"), 1u);

    // A rate of 1.0 leaves nothing to chance, so this result does not depend on the seed.
    p.ads.setFailureRate(1.0);
    auto third = p.ads.createBanner("banner", AdSize::standardBanner(), AdPosition::Top);
    third->loadAd(p.ads.requestBuilder().build());
    p.e.run(5);
    EXPECT_EQ(third->state(), AdState::Failed);
    EXPECT_EQ(third->strip(), nullptr);
}

TEST(AdsPlugin, NothingLoadsWithoutAnApplicationIdOrAnAdUnit) {
    // A bare engine is used because the Plugin fixture already initialises the plug-in with an id.
    Engine e;
    AdsPlugin& ads = AdsPlugin::of(e);
    // Repeated calls for one engine give the same plug-in, so whatever one caller sets up is seen
    // by the next.
    EXPECT_EQ(&AdsPlugin::of(e), &ads);
    ads.initialize("");
    EXPECT_FALSE(ads.initialized());
    EXPECT_TRUE(e.log().contains("initialise needs an application id"));
    // An ad can be created before initialisation. It is loadAd that refuses, and it sets Failed at
    // once, without a frame being stepped.
    auto ad = ads.createInterstitial("unit");
    ad->loadAd(ads.requestBuilder().build());
    EXPECT_EQ(ad->state(), AdState::Failed);
    EXPECT_TRUE(e.log().contains("not initialised"));

    ads.initialize("app");
    auto nameless = ads.createInterstitial("");
    nameless->loadAd(ads.requestBuilder().build());
    EXPECT_EQ(nameless->state(), AdState::Failed);
    EXPECT_TRUE(e.log().contains("no ad-unit id"));
    EXPECT_EQ(ads.loads().size(), 2u);  // refused loads are still recorded
}

TEST(AdsPlugin, InterstitialIsAFullScreenOverlayThatThePlayerClosesAndThatOutlivesItsAd) {
    Plugin p;
    auto ad = p.ads.createInterstitial("unit-7");
    EXPECT_FALSE(ad->show());  // not loaded
    EXPECT_EQ(p.ads.interstitialOverlay(), nullptr);
    ad->loadAd(p.ads.requestBuilder().build());
    p.runUntil([&] { return ad->isLoaded(); });

    const double scaleBefore = p.e.timeScale();
    ASSERT_TRUE(ad->show());
    EXPECT_EQ(ad->state(), AdState::Shown);
    EXPECT_FALSE(ad->show());  // an ad shows once
    // The ad is destroyed and released before the overlay is looked up, so what is found below
    // does not depend on the ad object.
    ad->destroy();
    ad.reset();
    GameObject* overlay = p.ads.interstitialOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(p.e.timeScale(), scaleBefore);  // the game is not paused
    auto* canvas = overlay->getComponent<Canvas>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_GE(canvas->sortOrder, 1000);
    // Anchors at (0,0) and (1,1) stretch the background over its whole parent, and as a raycast
    // target it takes the taps that land on it.
    auto* back = overlay->findChild("InterstitialAdBackground")->getComponent<RectTransform>();
    EXPECT_EQ(back->anchorMin, (Vec2{0, 0}));
    EXPECT_EQ(back->anchorMax, (Vec2{1, 1}));
    EXPECT_TRUE(overlay->findChild("InterstitialAdBackground")->getComponent<Image>()->raycastTarget);

    // It stays up across a scene change until the player closes it.
    p.e.loadScene(0);
    // A requested scene loads during a later step, so the engine has to run before the check.
    // Comparing pointers shows that the same overlay survived, not a rebuilt one.
    p.e.run(1);
    ASSERT_EQ(p.ads.interstitialOverlay(), overlay);

    // A second loaded ad cannot cover the first.
    auto next = p.ads.createInterstitial("unit-7");
    next->loadAd(p.ads.requestBuilder().build());
    p.runUntil([&] { return next->isLoaded(); });
    // A refused show does not use the ad up: it stays loaded and can be shown once the first
    // overlay is closed.
    EXPECT_FALSE(next->show());
    EXPECT_TRUE(next->isLoaded());

    p.closeButton()->getComponent<Button>()->click();
    p.e.step(kFrame);
    EXPECT_EQ(p.ads.interstitialOverlay(), nullptr);
    EXPECT_EQ(p.e.findByName("InterstitialAd"), nullptr);
    // Only the player's click counts as a close. Destroying the first ad and the refused show of
    // the second added no event.
    EXPECT_EQ(p.ads.countEvents(AdEvent::Closed, AdFormat::Interstitial), 1u);
    EXPECT_TRUE(next->show());
}

TEST(AdsPlugin, BannerIsAStripAtTheTopOnceLoadedUntilHiddenOrDestroyed) {
    Plugin p;
    auto banner = p.ads.createBanner("b", AdSize::standardBanner(), AdPosition::Top);
    banner->loadAd(p.ads.requestBuilder().build());
    // Loading is enough to put the strip up, with no call to show, but there is no strip before
    // the load completes.
    EXPECT_EQ(banner->strip(), nullptr);
    p.runUntil([&] { return banner->isLoaded(); });
    GameObject* root = banner->strip();
    ASSERT_NE(root, nullptr);
    auto* rt = root->findChild("BannerAdStrip")->getComponent<RectTransform>();
    // An anchor of 1 is the top edge and 0 the bottom, as the second banner checks below.
    EXPECT_EQ(rt->anchorMin.y, 1.0f);
    EXPECT_EQ(rt->size, (Vec2{320, 50}));

    banner->hide();
    EXPECT_EQ(banner->strip(), nullptr);
    banner->show();
    // Hiding makes strip() null but keeps the object, so showing again brings back the same root.
    EXPECT_EQ(banner->strip(), root);
    banner->destroy();
    p.e.step(kFrame);
    EXPECT_EQ(p.e.findByName("BannerAd"), nullptr);
    banner->show();  // nothing comes back
    EXPECT_EQ(banner->strip(), nullptr);

    // Hidden before it loaded: it stays hidden when the load completes.
    auto quiet = p.ads.createBanner("b", AdSize::standardBanner(), AdPosition::Bottom);
    quiet->loadAd(p.ads.requestBuilder().build());
    quiet->hide();
    // Hiding does not cancel the load, so isLoaded still turns true while there is no strip.
    p.runUntil([&] { return quiet->isLoaded(); });
    EXPECT_EQ(quiet->strip(), nullptr);
    quiet->show();
    ASSERT_NE(quiet->strip(), nullptr);
    EXPECT_EQ(quiet->strip()->findChild("BannerAdStrip")->getComponent<RectTransform>()->anchorMin.y, 0.0f);

    // Dropping the view without destroying it still takes its strip off the screen.
    quiet.reset();
    p.e.step(kFrame);
    EXPECT_EQ(p.e.findByName("BannerAd"), nullptr);
}

TEST(AdsPlugin, BuiltRequestsAndLoadsAreRecordedInOrder) {
    Plugin p;
    AdRequest r = p.ads.requestBuilder()
                      .addTestDevice(kSimulatorTestDevice)
                      .addTestDevice("ABC")
                      .addKeyword("game")
                      .setGender(Gender::Female)
                      .setBirthday({1990, 2, 3})
                      .tagForChildDirectedTreatment(true)
                      .addExtra("b", "1")
                      .addExtra("a", "2")
                      .addExtra("b", "3")
                      .build();
    // This builder does not come from the plug-in, so its request is left out of builtRequests and
    // the count stays at one.
    AdRequest unrecorded = AdRequest::Builder().addKeyword("x").build();
    ASSERT_EQ(p.ads.builtRequests().size(), 1u);
    const AdRequest& got = p.ads.builtRequests()[0];
    EXPECT_EQ(got.testDevices, (std::vector<std::string>{"SIMULATOR", "ABC"}));
    EXPECT_TRUE(got.isTestDevice("ABC"));
    EXPECT_EQ(got.gender, Gender::Female);
    EXPECT_EQ(got.birthday, (Date{1990, 2, 3}));
    EXPECT_EQ(got.childDirected, true);
    using Extras = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(got.extras, (Extras{{"b", "3"}, {"a", "2"}}));  // a repeated key keeps its place
    EXPECT_EQ(*got.extra("a"), "2");
    // A missing key gives null, so the result may only be dereferenced for a key known to be
    // present.
    EXPECT_EQ(got.extra("zz"), nullptr);

    auto ad = p.ads.createInterstitial("u");
    ad->loadAd(r);
    // The load is recorded by the loadAd call itself, before any frame is stepped.
    ASSERT_EQ(p.ads.loads().size(), 1u);
    EXPECT_EQ(p.ads.loads()[0].unitId, "u");
    EXPECT_EQ(p.ads.loads()[0].format, AdFormat::Interstitial);
    EXPECT_EQ(p.ads.loads()[0].request.extras, got.extras);
}

TEST(AdsPlugin, AnAdKeptAfterItsDeviceIsGoneDoesNothing) {
    // Declared outside the block so that both ads outlive the engine they came from.
    std::shared_ptr<InterstitialAd> ad;
    std::shared_ptr<BannerView> banner;
    {
        Plugin p;
        ad = p.ads.createInterstitial("u");
        banner = p.ads.createBanner("b", AdSize::standardBanner(), AdPosition::Top);
        ad->loadAd(p.ads.requestBuilder().build());
        banner->loadAd(p.ads.requestBuilder().build());
        p.e.run(5);
        // Confirms that the ad was ready, so the refused show below comes from the missing device
        // and not from an unfinished load.
        ASSERT_TRUE(ad->isLoaded());
    }
    EXPECT_FALSE(ad->show());
    // These calls return nothing to check. The test passes when they come back without using the
    // destroyed engine.
    banner->hide();
    banner->show();
    banner->destroy();
    ad->loadAd(AdRequest{});
}

}  // namespace
}  // namespace rv::ads
