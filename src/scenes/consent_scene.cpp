// Scene 0: the advertising-consent question on first run, then on to the main menu.
#include "frontend/ads_manager.h"
#include "frontend/gdpr_consent.h"
#include "frontend/privacy_policy.h"
#include "frontend/showing_ads.h"
#include "scenes/ads_settings.h"
#include "scenes/menu_scenes.h"
#include "scenes/ui_builder.h"

namespace rv::scenes {

namespace {

constexpr Color kBackground{0.06f, 0.08f, 0.14f, 1};
constexpr Color kPanel{0.12f, 0.14f, 0.22f, 0.97f};
constexpr Color kAccept{0.18f, 0.55f, 0.30f, 1};
constexpr Color kDecline{0.25f, 0.40f, 0.80f, 1};
constexpr Color kLink{0.25f, 0.27f, 0.33f, 1};
// The values the two choices pass, sent as the "npa" extra of every ad request.
constexpr int kPersonalisedAds = 0;
constexpr int kNonPersonalisedAds = 1;

// Builds the ads object from a template, so the ids are copied from kAdsSettings each time the
// template is made and the components carry none of their own. The object holds three components,
// and AdsManager is the one that receives the ids for both mobile platforms.
GameObject* buildAdsManager(Engine& e) {
    GameObject* o = e.createObject("AdsManager");
    o->addComponent<Ads_mani>();
    auto* m = o->addComponent<AdsManager>();
    m->androidAppId = kAdsSettings.androidAppId;
    m->androidBannerId = kAdsSettings.androidBannerId;
    m->androidInterstitialId = kAdsSettings.androidInterstitialId;
    m->iosAppId = kAdsSettings.iosAppId;
    m->iosBannerId = kAdsSettings.iosBannerId;
    m->iosInterstitialId = kAdsSettings.iosInterstitialId;
    m->testDeviceId = kAdsSettings.testDeviceId;
    o->addComponent<ShowingAds>();
    return o;
}

}  // namespace

// Ties the template's name to its builder. buildConsentScene looks the same name up, so this has
// to run on the engine before that scene is built.
void registerMenuTemplates(Engine& e) {
    e.registerTemplate(kAdsManagerTemplate, buildAdsManager);
}

// Builds the question card hidden and hands it to the consent component together with the ads
// template. Both choices go through SetGdprConsentValue, passing 0 or 1, and the policy button
// goes to the separate policy component on the same controller object.
void buildConsentScene(Engine& e) {
    GameObject* controller = e.createObject("GDPRConsent");
    auto* consent = controller->addComponent<GDPRConsent>();
    auto* policy = controller->addComponent<poli>();
    policy->url = kPrivacyPolicyUrl;

    GameObject* canvas = ui::canvas(e, "Canvas");
    // Square corners, so the background fills the canvas right into its corners.
    ui::panel(e, canvas, "Background", ui::Rect::fill(), kBackground)->getComponent<Image>()->cornerRadius =
        0;

    // A tall card with the choices one above the other in portrait; in landscape a wide card
    // with the two choices side by side, so it fits the short screen whole.
    GameObject* menu =
        ui::panel(e, canvas, "GdprPanel", ui::Rect::at({0.5f, 0.5f}, {0, 0}, {960, 1300}), kPanel);
    ui::landscape(menu, ui::Rect::at({0.5f, 0.5f}, {0, 0}, {1500, 920}));
    Text* title = ui::text(e, menu, "GdprTitle", "Your privacy",
                           ui::Rect::at({0.5f, 1}, {0, -120}, {880, 120}), 80, {1, 0.85f, 0.3f, 1});
    ui::landscape(title, ui::Rect::at({0.5f, 1}, {0, -90}, {1400, 120}));
    Text* question =
        ui::text(e, menu, "GdprText",
                 "Rollvane is free to play and shows ads.\n\nMay our advertising partner use data from "
                 "this device to show you ads that suit your interests? You can play either way.",
                 ui::Rect::at({0.5f, 0.5f}, {0, 190}, {860, 520}), 44);
    ui::landscape(question, ui::Rect::at({0.5f, 0.5f}, {0, 130}, {1340, 280}));
    // The two choices are the same size in both layouts. In portrait their centres are 170 apart
    // and each is 140 high, leaving a gap of 30; in landscape they are 740 apart and 700 wide,
    // leaving 40. The click handler keeps a plain pointer to the consent component, so the
    // controller must live as long as the button.
    Button* yes = ui::button(e, menu, "PersonalisedAdsButton", "Yes, personalise my ads",
                             ui::Rect::at({0.5f, 0.5f}, {0, -160}, {820, 140}), kAccept,
                             [consent] { consent->SetGdprConsentValue(kPersonalisedAds); });
    ui::landscape(yes, ui::Rect::at({0.5f, 0.5f}, {-370, -130}, {700, 140}));
    Button* no = ui::button(e, menu, "NonPersonalisedAdsButton", "No personalised ads",
                            ui::Rect::at({0.5f, 0.5f}, {0, -330}, {820, 140}), kDecline,
                            [consent] { consent->SetGdprConsentValue(kNonPersonalisedAds); });
    ui::landscape(no, ui::Rect::at({0.5f, 0.5f}, {370, -130}, {700, 140}));
    Button* policyButton =
        ui::button(e, menu, "PrivacyPolicyButton", "Privacy policy",
                   ui::Rect::at({0.5f, 0}, {0, 90}, {480, 100}), kLink, [policy] { policy->PolUrl(); });
    ui::landscape(policyButton, ui::Rect::at({0.5f, 0}, {0, 80}, {480, 100}));
    // Empty until the privacy policy cannot be opened; then it gives the address.
    Text* fallback =
        ui::text(e, menu, "PrivacyPolicyFallback", "", ui::Rect::at({0.5f, 0}, {0, 200}, {860, 90}), 34);
    ui::landscape(fallback, ui::Rect::at({0.5f, 0}, {0, 200}, {1340, 90}));
    // The address has to fit a box 90 high, so the text is sized to the box instead of staying at
    // 34.
    fallback->bestFit = true;
    policy->FallbackText = fallback;
    // Hidden last, once its children are in place. Nothing in this function shows it again; the
    // consent component gets it as gdprMenu just below.
    menu->setActive(false);

    consent->adsManager = e.findTemplate(kAdsManagerTemplate);
    consent->gdprMenu = menu;
    consent->resetAll = false;
}

}  // namespace rv::scenes
