/*
 * Simulates an ad network on the device's own clock and draws its ads with ordinary widgets.
 * AdsPlugin owns one shared Core that holds settings, records and the overlay; ads and callbacks
 * reach it only through weak pointers. loadAd() fixes the due time and the outcome at once in
 * startLoad(), and latePhase() later applies them through finishLoads(). A finished banner then
 * shows itself through loaded(), while an interstitial waits for show().
 */
#include "platform/ads/ads.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace rv::ads {

// ---------------------------------------------------------------- [SECTION] the shared core

namespace detail {

// Higher than the banner's order, so an interstitial covers a banner that is on screen.
constexpr int kOverlaySortOrder = 1000;
constexpr int kBannerSortOrder = 900;
constexpr Vec2 kScreenReference{1080, 1920};
// Banners are laid out in density-independent pixels of a typical phone.
constexpr Vec2 kBannerReference{360, 640};
constexpr Vec2 kOverlayCardMargin{120, 170};
// With the inset of 85, the button spans 25 to 145 units from the top edge, which clears the
// card's top margin of 170.
constexpr float kCloseSize = 120;
constexpr float kCloseInset = 85;  // of the close button's centre from the screen's corner
constexpr Color kOverlayBack{0.04f, 0.04f, 0.06f, 0.97f};
constexpr Color kOverlayCard{0.93f, 0.93f, 0.96f, 1};
constexpr Color kCloseButton{0.15f, 0.15f, 0.18f, 0.9f};
constexpr Color kBannerBack{0.98f, 0.98f, 0.98f, 1};
constexpr Color kInk{0.1f, 0.1f, 0.12f, 1};

// State that outlives neither the plug-in nor the device; ads reach it through a weak pointer,
// so an ad kept after its device is gone does nothing.
struct Core {
    // Null until attached() and again after shutdown(). now() then gives 0, log() writes nothing
    // and no ad can be shown.
    Engine* engine = nullptr;
    LoadTiming interstitialTiming{1.5, 4.0};
    LoadTiming bannerTiming{0.8, 2.5};
    double failureRate = 0;
    // Loads still to be failed on request; each accepted load uses up one.
    int failNext = 0;
    bool pauseOnIOS = false;
    bool initialized = false;
    std::string appId;
    // Starts at 1 because events of the plug-in itself carry ad id 0.
    std::uint64_t nextId = 1;

    // Weak, so the game alone decides how long an ad lives; finishLoads() drops the entries whose
    // ad has gone.
    std::vector<std::weak_ptr<Ad>> live;
    std::vector<AdRequest> built;
    std::vector<AdLoad> loads;
    std::vector<AdEvent> events;
    Ref<GameObject> overlay;
    // Set by the AdsPlugin constructor. It lets the close button's listener refer to the core
    // without keeping it alive.
    std::weak_ptr<Core> self;

    double now() const { return engine ? engine->time().unscaledTime : 0.0; }
    void log(const std::string& line) const {
        if (engine) engine->log().write("Ads: " + line);
    }
    void event(AdEvent::Kind k, const Ad& ad) {
        events.push_back(AdEvent{k, ad.format_, ad.unitId_, ad.id_, now()});
    }

    void startLoad(Ad& ad, const AdRequest& request) {
        // Recorded before the checks below, so a refused load also appears in loads() and as
        // LoadStarted followed by FailedToLoad.
        loads.push_back(AdLoad{ad.format_, ad.unitId_, ad.id_, request, now()});
        event(AdEvent::LoadStarted, ad);
        std::string refusal;
        if (!initialized)
            refusal = "the plug-in is not initialised";
        else if (ad.unitId_.empty())
            refusal = "no ad-unit id";
        // A refusal fails the ad before loadAd() returns, with no delay, and leaves failNext as it
        // was.
        if (!refusal.empty()) {
            ad.state_ = AdState::Failed;
            event(AdEvent::FailedToLoad, ad);
            log("cannot load " + name(ad) + ": " + refusal);
            return;
        }
        const LoadTiming& t = ad.format_ == AdFormat::Banner ? bannerTiming : interstitialTiming;
        double delay = t.minSeconds;
        // An empty range, or a core without an engine, gives exactly minSeconds. For example, an
        // interstitial started at 10 s that draws 2.5 from 1.5 to 4.0 is due at 12.5 s.
        if (engine && t.maxSeconds > t.minSeconds)
            delay =
                engine->random().range(static_cast<float>(t.minSeconds), static_cast<float>(t.maxSeconds));
        ad.willFail_ = false;
        // Requested failures come before the configured rate. The outcome is settled here but
        // stays hidden in willFail_ until the load is due, so a failing load takes as long as a
        // successful one.
        if (failNext > 0) {
            --failNext;
            ad.willFail_ = true;
        } else if (failureRate > 0 && engine) {
            ad.willFail_ = engine->random().value() < failureRate;
        }
        // Loading again while a load is pending overwrites the due time, so only the latest load
        // completes.
        ad.dueAt_ = now() + delay;
        ad.state_ = AdState::Loading;
    }

    void finishLoads() {
        double t = now();
        for (std::size_t i = 0; i < live.size();) {
            // The lock keeps the ad alive while its events are recorded and loaded() runs.
            std::shared_ptr<Ad> ad = live[i].lock();
            if (!ad) {
                live.erase(live.begin() + static_cast<long>(i));
                // The index stays put, because the erase has moved the next entry into this slot.
                continue;
            }
            ++i;
            // The tiny tolerance keeps rounding in the sum of start time and delay from putting a
            // due load off to a later pass.
            if (ad->state_ != AdState::Loading || t + 1e-9 < ad->dueAt_) continue;
            if (ad->willFail_) {
                ad->state_ = AdState::Failed;
                event(AdEvent::FailedToLoad, *ad);
                log(name(*ad) + " failed to load: no fill");
            } else {
                // The state must change before loaded() is called, because BannerView::show()
                // builds its strip only in the Loaded state.
                ad->state_ = AdState::Loaded;
                event(AdEvent::Loaded, *ad);
                ad->loaded();
            }
        }
    }

    static std::string name(const Ad& ad) {
        return std::string(ad.format_ == AdFormat::Banner ? "banner" : "interstitial") + " '" + ad.unitId_ +
               "'";
    }

    // --- UI of the stand-in: plain widgets, above every scene's canvas.

    GameObject* node(GameObject* parent, const std::string& nodeName, Vec2 anchorMin, Vec2 anchorMax,
                     Vec2 position, Vec2 size) {
        // The engine is used unchecked here and in canvas(), so callers test it first, as
        // showOverlay() and BannerView::show() do.
        GameObject* o = engine->createObject(nodeName, parent);
        auto* rt = o->addComponent<RectTransform>();
        rt->anchorMin = anchorMin;
        rt->anchorMax = anchorMax;
        rt->position = position;
        rt->size = size;
        return o;
    }
    Text* label(GameObject* parent, const std::string& nodeName, const std::string& words, float fontSize,
                Color color) {
        GameObject* o = node(parent, nodeName, {0, 0}, {1, 1}, {0, 0}, {0, 0});
        auto* t = o->addComponent<Text>();
        t->text = words;
        t->fontSize = fontSize;
        t->color = color;
        return t;
    }
    GameObject* canvas(const std::string& nodeName, Vec2 reference, int sortOrder) {
        GameObject* root = node(nullptr, nodeName, {0, 0}, {1, 1}, {0, 0}, {0, 0});
        auto* c = root->addComponent<Canvas>();
        c->referenceResolution = reference;
        c->scaling = CanvasScaling::FitTurnedReference;
        c->sortOrder = sortOrder;
        // Keeps the ad on screen when the game changes scene.
        engine->keepAcrossScenes(root);
        return root;
    }

    bool showOverlay(InterstitialAd& ad) {
        if (!engine) return false;
        // A second interstitial is turned away while one is up; its state stays Loaded, so it can
        // be shown later.
        if (overlay) {
            log("an interstitial is already on screen; " + name(ad) + " not shown");
            return false;
        }
        Engine::BuildBatch batch(*engine);
        GameObject* root = canvas("InterstitialAd", kScreenReference, kOverlaySortOrder);
        GameObject* back = node(root, "InterstitialAdBackground", {0, 0}, {1, 1}, {0, 0}, {0, 0});
        back->addComponent<Image>()->color = kOverlayBack;  // blocks presses to the game behind
        // The card fills the screen but for a margin, whichever way the screen is held; the
        // close button sits in the corner outside it.
        GameObject* card = node(back, "InterstitialAdCard", {0, 0}, {1, 1}, {0, 0},
                                {-2 * kOverlayCardMargin.x, -2 * kOverlayCardMargin.y});
        auto* cardImage = card->addComponent<Image>();
        cardImage->color = kOverlayCard;
        cardImage->cornerRadius = 24;
        // Centred 120 below the card's top edge and 160 high, the title covers 40 to 200.
        GameObject* title = node(card, "InterstitialAdTitle", {0, 1}, {1, 1}, {0, -120}, {-80, 160});
        auto* titleText = title->addComponent<Text>();
        titleText->text = "Test Ad";
        titleText->fontSize = 96;
        titleText->color = kInk;
        // Everything of the card below the title, but for a margin.
        GameObject* body = node(card, "InterstitialAdUnit", {0, 0}, {1, 1}, {0, -80}, {-80, -320});
        auto* bodyText = body->addComponent<Text>();
        bodyText->text = "Interstitial\n" + ad.unitId_;
        bodyText->fontSize = 44;
        bodyText->color = kInk;
        bodyText->bestFit = true;  // an ad-unit id is one long word
        GameObject* close = node(back, "CloseAdButton", {1, 1}, {1, 1}, {-kCloseInset, -kCloseInset},
                                 {kCloseSize, kCloseSize});
        auto* closeImage = close->addComponent<Image>();
        closeImage->color = kCloseButton;
        closeImage->cornerRadius = kCloseSize / 2;
        auto* button = close->addComponent<Button>();
        label(close, "CloseAdButtonLabel", "X", 64, {1, 1, 1, 1});
        // The listener copies the id and unit instead of holding the ad, since the overlay may
        // still be up when the ad object is gone.
        std::weak_ptr<Core> weak = self;
        const std::uint64_t id = ad.id_;
        const std::string unit = ad.unitId_;
        button->addListener([weak, id, unit] {
            if (auto core = weak.lock()) core->closeOverlay(id, unit);
        });
        overlay = root;
        return true;
    }

    void closeOverlay(std::uint64_t id, const std::string& unit) {
        // Does nothing once the overlay is closed, so a repeated press records no second Closed
        // event.
        if (!engine || !overlay) return;
        engine->destroy(overlay.get());
        overlay.reset();
        // Built by hand because event() needs an Ad, and that may no longer exist. An ad that does
        // exist keeps its Shown state.
        events.push_back(AdEvent{AdEvent::Closed, AdFormat::Interstitial, unit, id, now()});
    }

    GameObject* bannerStrip(const BannerView& b) {
        Engine::BuildBatch batch(*engine);
        GameObject* root = canvas("BannerAd", kBannerReference, kBannerSortOrder);
        const bool top = b.position() == AdPosition::Top;
        const float w = static_cast<float>(b.size().width);
        const float h = static_cast<float>(b.size().height);
        // The strip hangs from the middle of the chosen edge. Its centre is half its height
        // inwards, so a banner 50 high at the top is placed at -25 and touches the edge.
        Vec2 anchor{0.5f, top ? 1.0f : 0.0f};
        GameObject* strip = node(root, "BannerAdStrip", anchor, anchor, {0, top ? -h / 2 : h / 2}, {w, h});
        strip->addComponent<Image>()->color = kBannerBack;
        label(strip, "BannerAdText", "Test banner  " + b.unitId(), 12, kInk);
        return root;
    }
};

}  // namespace detail

// ---------------------------------------------------------------- [SECTION] ads

void Ad::loadAd(const AdRequest& request) {
    auto core = core_.lock();
    // With the device gone, the ad keeps its state and nothing is recorded.
    if (!core || state_ == AdState::Destroyed) return;
    core->startLoad(*this, request);
}

bool InterstitialAd::show() {
    auto core = core_.lock();
    if (!core) return false;
    if (state_ != AdState::Loaded) {
        core->log(detail::Core::name(*this) + " is not loaded; nothing shown");
        return false;
    }
    if (!core->showOverlay(*this)) return false;
    // Set only after the overlay is really up, so a refused show() can be tried again. From here
    // on isLoaded() is false, and showing the ad again takes a new loadAd().
    state_ = AdState::Shown;
    core->event(AdEvent::Shown, *this);
    return true;
}

void InterstitialAd::destroy() {
    if (state_ == AdState::Destroyed) return;
    // An overlay this ad has put up stays until the player closes it.
    state_ = AdState::Destroyed;
    if (auto core = core_.lock()) core->event(AdEvent::Destroyed, *this);
}

BannerView::~BannerView() {
    removeStrip();
}

GameObject* BannerView::strip() const {
    GameObject* s = strip_.get();
    return s && s->activeSelf() ? s : nullptr;
}

void BannerView::loaded() {
    // A hide() made during loading is honoured: the strip is not built until show() is called.
    if (!hidden_) show();
}

void BannerView::show() {
    auto core = core_.lock();
    if (!core || !core->engine || state_ == AdState::Destroyed) return;
    // Remembered even when the banner is not loaded yet, so that loaded() will show it.
    hidden_ = false;
    if (state_ != AdState::Loaded) return;  // it appears when the load completes
    // The strip is built once and afterwards only switched on and off. Calling show() on a visible
    // strip records no further event.
    if (!strip_) {
        strip_ = core->bannerStrip(*this);
        core->event(AdEvent::Shown, *this);
    } else if (!strip_->activeSelf()) {
        strip_->setActive(true);
        core->event(AdEvent::Shown, *this);
    }
}

void BannerView::hide() {
    if (state_ == AdState::Destroyed) return;
    hidden_ = true;
    if (GameObject* s = strip_.get()) s->setActive(false);
    if (auto core = core_.lock()) core->event(AdEvent::Hidden, *this);
}

void BannerView::destroy() {
    if (state_ == AdState::Destroyed) return;
    state_ = AdState::Destroyed;
    removeStrip();
    if (auto core = core_.lock()) core->event(AdEvent::Destroyed, *this);
}

void BannerView::removeStrip() {
    GameObject* s = strip_.get();
    // Cleared first, so a later call finds nothing to remove: the destructor calls this again
    // after destroy().
    strip_.reset();
    if (!s) return;
    // strip_ refers to the banner's canvas root, so its background and label go with it.
    if (auto core = core_.lock(); core && core->engine) core->engine->destroy(s);
}

// ---------------------------------------------------------------- [SECTION] plug-in

AdsPlugin::AdsPlugin() : core_(std::make_shared<detail::Core>()) {
    core_->self = core_;
}

AdsPlugin::~AdsPlugin() {
    // Cuts the engine off as well, in case something still holds the core for a moment.
    core_->engine = nullptr;
}

AdsPlugin& AdsPlugin::of(Engine& e) {
    if (AdsPlugin* p = e.system<AdsPlugin>()) return *p;
    return e.addSystem<AdsPlugin>();
}

void AdsPlugin::attached(Engine& e) {
    core_->engine = &e;
}

void AdsPlugin::latePhase(Engine&) {
    core_->finishLoads();
}

void AdsPlugin::shutdown(Engine&) {
    core_->engine = nullptr;
}

void AdsPlugin::setLoadTiming(AdFormat f, LoadTiming t) {
    // A negative minimum becomes 0 and a maximum below the minimum is raised to it: {3, 1} turns
    // into {3, 3}, a fixed delay of 3 s.
    if (t.minSeconds < 0) t.minSeconds = 0;
    if (t.maxSeconds < t.minSeconds) t.maxSeconds = t.minSeconds;
    (f == AdFormat::Banner ? core_->bannerTiming : core_->interstitialTiming) = t;
}

LoadTiming AdsPlugin::loadTiming(AdFormat f) const {
    return f == AdFormat::Banner ? core_->bannerTiming : core_->interstitialTiming;
}

void AdsPlugin::setFailureRate(double p) {
    core_->failureRate = std::clamp(p, 0.0, 1.0);
}

void AdsPlugin::failNextLoads(int count) {
    core_->failNext = std::max(0, count);
}

void AdsPlugin::setiOSAppPauseOnBackground(bool on) {
    core_->pauseOnIOS = on;
}

bool AdsPlugin::iOSAppPauseOnBackground() const {
    return core_->pauseOnIOS;
}

void AdsPlugin::initialize(const std::string& appId) {
    // An empty id leaves an earlier successful initialisation in force.
    if (appId.empty()) {
        core_->log("initialise needs an application id; ads stay off");
        return;
    }
    core_->appId = appId;
    core_->initialized = true;
    // This event has no ad, so it carries the application id as its unit and Interstitial as its
    // format; countEvents() finds it only under that format.
    core_->events.push_back(AdEvent{AdEvent::Initialized, AdFormat::Interstitial, appId, 0, core_->now()});
}

bool AdsPlugin::initialized() const {
    return core_->initialized;
}

const std::string& AdsPlugin::appId() const {
    return core_->appId;
}

std::shared_ptr<InterstitialAd> AdsPlugin::createInterstitial(const std::string& unitId) {
    // Uses new because std::make_shared cannot reach a constructor that is not public.
    std::shared_ptr<InterstitialAd> ad(
        new InterstitialAd(core_, core_->nextId++, AdFormat::Interstitial, unitId));
    core_->live.push_back(ad);
    return ad;
}

std::shared_ptr<BannerView> AdsPlugin::createBanner(const std::string& unitId, AdSize size,
                                                    AdPosition position) {
    std::shared_ptr<BannerView> ad(new BannerView(core_, core_->nextId++, unitId, size, position));
    core_->live.push_back(ad);
    return ad;
}

AdRequest::Builder AdsPlugin::requestBuilder() {
    // A builder kept after the plug-in is gone still builds requests; they are just no longer
    // recorded.
    std::weak_ptr<detail::Core> weak = core_;
    return AdRequest::Builder([weak](const AdRequest& r) {
        if (auto core = weak.lock()) core->built.push_back(r);
    });
}

const std::vector<AdRequest>& AdsPlugin::builtRequests() const {
    return core_->built;
}

const std::vector<AdLoad>& AdsPlugin::loads() const {
    return core_->loads;
}

const std::vector<AdEvent>& AdsPlugin::events() const {
    return core_->events;
}

std::size_t AdsPlugin::countEvents(AdEvent::Kind k, AdFormat f) const {
    return static_cast<std::size_t>(
        std::count_if(core_->events.begin(), core_->events.end(),
                      [&](const AdEvent& e) { return e.kind == k && e.format == f; }));
}

GameObject* AdsPlugin::interstitialOverlay() const {
    return core_->overlay.get();
}

}  // namespace rv::ads
