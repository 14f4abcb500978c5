// The advertising plug-in of a device, as a stand-in that behaves like the real thing without a
// network: initialise it with the application id, create interstitials and banners for ad-unit
// ids, load them with an AdRequest, ask whether they have loaded, show, hide and destroy them.
//
//   auto& plugin = ads::AdsPlugin::of(engine);
//   plugin.initialize(appId);
//   auto ad = plugin.createInterstitial(unitId);
//   ad->loadAd(plugin.requestBuilder().addKeyword("game").build());
//   ...                          // some seconds later
//   if (ad->isLoaded()) ad->show();
//
// Loading takes a random delay (from the device's seeded random source) on the device's real
// clock, so a paused game still loads ads; a load can fail (no fill), by a configured rate or on
// request for tests. A shown interstitial is a full-screen UI overlay above everything, with a
// close button the player presses; it survives scene changes and outlives the ad object that
// showed it. Showing pauses nothing. A loaded banner is a strip at the top (or bottom) of the
// screen until it is hidden or destroyed. Every request built through requestBuilder(), every
// load and every state change is recorded for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ads/ad_request.h"
#include "platform/core/engine_system.h"
#include "platform/core/ref.h"

namespace rv {
class Engine;
class GameObject;
}  // namespace rv

namespace rv::ads {

enum class AdFormat { Interstitial, Banner };
enum class AdState { Created, Loading, Loaded, Failed, Shown, Destroyed };
enum class AdPosition { Top, Bottom };

// Banner sizes in density-independent pixels.
struct AdSize {
    int width = 320;
    int height = 50;
    static constexpr AdSize standardBanner() { return {320, 50}; }
    bool operator==(const AdSize&) const = default;
};

struct AdEvent {
    enum Kind { Initialized, LoadStarted, Loaded, FailedToLoad, Shown, Closed, Hidden, Destroyed };
    Kind kind;
    AdFormat format;
    std::string unitId;
    std::uint64_t ad;  // the ad's id; 0 for the plug-in's own events
    double time;       // device real time
};

struct AdLoad {
    AdFormat format;
    std::string unitId;
    std::uint64_t ad;
    AdRequest request;
    double time;
};

struct LoadTiming {
    double minSeconds;
    double maxSeconds;
};

namespace detail {
struct Core;
}

// What interstitials and banners share: an id, an ad unit and the load state.
class Ad {
  public:
    Ad(const Ad&) = delete;
    Ad& operator=(const Ad&) = delete;
    virtual ~Ad() = default;

    std::uint64_t id() const { return id_; }
    AdFormat format() const { return format_; }
    const std::string& unitId() const { return unitId_; }
    AdState state() const { return state_; }
    bool isLoaded() const { return state_ == AdState::Loaded; }

    // Starts (or restarts) loading with `request`. Does nothing on a destroyed ad.
    void loadAd(const AdRequest& request);

  protected:
    Ad(std::weak_ptr<detail::Core> core, std::uint64_t id, AdFormat f, std::string unitId)
        : core_(std::move(core)), id_(id), format_(f), unitId_(std::move(unitId)) {}
    virtual void loaded() {}

    std::weak_ptr<detail::Core> core_;
    std::uint64_t id_;
    AdFormat format_;
    std::string unitId_;
    AdState state_ = AdState::Created;
    double dueAt_ = 0;
    bool willFail_ = false;

    friend struct detail::Core;
};

class InterstitialAd : public Ad {
  public:
    // Puts the full-screen overlay up; only a loaded ad shows, and only one overlay at a time.
    // Returns whether it showed. An ad is shown once.
    bool show();
    void destroy();

  private:
    friend struct detail::Core;
    friend class AdsPlugin;
    using Ad::Ad;
};

class BannerView : public Ad {
  public:
    ~BannerView() override;
    AdSize size() const { return size_; }
    AdPosition position() const { return position_; }
    bool hidden() const { return hidden_; }
    // The strip on screen, or null (not loaded yet, hidden or destroyed).
    GameObject* strip() const;

    void show();
    void hide();
    void destroy();

  private:
    friend struct detail::Core;
    friend class AdsPlugin;
    BannerView(std::weak_ptr<detail::Core> core, std::uint64_t id, std::string unitId, AdSize size,
               AdPosition position)
        : Ad(std::move(core), id, AdFormat::Banner, std::move(unitId)), size_(size), position_(position) {}
    void loaded() override;
    void removeStrip();

    AdSize size_;
    AdPosition position_;
    bool hidden_ = false;
    Ref<GameObject> strip_;
};

class AdsPlugin : public EngineSystem {
  public:
    AdsPlugin();
    ~AdsPlugin() override;

    // The device's plug-in, added to the device on first use.
    static AdsPlugin& of(Engine& e);

    // --- configuration (a developer's or a test's)
    void setLoadTiming(AdFormat f, LoadTiming t);
    LoadTiming loadTiming(AdFormat f) const;
    // Chance in [0, 1] that a load ends without an ad.
    void setFailureRate(double p);
    // The next `count` loads fail, whatever the rate.
    void failNextLoads(int count);

    // --- the plug-in's operations
    // On iOS the application is paused while a full-screen ad is up; elsewhere it is only kept.
    void setiOSAppPauseOnBackground(bool on);
    bool iOSAppPauseOnBackground() const;
    // An empty id is refused with a line in the log; loads fail until initialised.
    void initialize(const std::string& appId);
    bool initialized() const;
    const std::string& appId() const;

    std::shared_ptr<InterstitialAd> createInterstitial(const std::string& unitId);
    std::shared_ptr<BannerView> createBanner(const std::string& unitId, AdSize size, AdPosition position);
    // A builder whose built requests are recorded in builtRequests().
    AdRequest::Builder requestBuilder();

    // --- what happened, for tests
    const std::vector<AdRequest>& builtRequests() const;
    const std::vector<AdLoad>& loads() const;
    const std::vector<AdEvent>& events() const;
    std::size_t countEvents(AdEvent::Kind k, AdFormat f) const;
    // The interstitial overlay on screen, or null; the player closes it with its "CloseAdButton".
    GameObject* interstitialOverlay() const;

    // --- engine system
    void attached(Engine& e) override;
    void latePhase(Engine& e) override;
    void shutdown(Engine& e) override;

  private:
    std::shared_ptr<detail::Core> core_;
};

}  // namespace rv::ads
