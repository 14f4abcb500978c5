// Drives the consent and menu scenes the way a player does: find what is on screen by name, tap
// it, read what it says.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frontend/ads_manager.h"
#include "frontend/gdpr_consent.h"
#include "platform/ads/ads.h"
#include "platform/ui/widgets.h"
#include "scenes/scenes.h"
#include "support/device.h"

namespace rv::test {

// The object of that name if the player can see it (active in the hierarchy).
inline GameObject* onScreen(Device& d, const std::string& name) {
    return d->findByName(name);
}

// Taps the visible button of that name and lets the frame run; false if it is not there.
inline bool tap(Device& d, const std::string& name) {
    GameObject* o = onScreen(d, name);
    Button* b = o ? o->getComponent<Button>() : nullptr;
    if (!b) {
        ADD_FAILURE() << "no button '" << name << "' on screen";
        return false;
    }
    b->click();
    d.step();
    return true;
}

inline std::string textOf(Device& d, const std::string& name) {
    GameObject* o = onScreen(d, name);
    Text* t = o ? o->getComponent<Text>() : nullptr;
    return t ? t->text : "<no text '" + name + "'>";
}

inline ads::AdsPlugin& adsOf(Device& d) {
    return ads::AdsPlugin::of(d.engine());
}

// Starts the game at the consent scene with the question already answered, and runs until the
// main menu has started.
inline void startAtMenu(Device& d, int consent = 1) {
    d->prefs().setInt(kGdprKey, kGdprAnswered);
    d->prefs().setInt(kGdprConsentKey, consent);
    d.load(scenes::kConsentScene);
    d.step();
    ASSERT_EQ(d->activeScene(), scenes::kMainMenuScene);
}

// Closes the interstitial on screen, if any, with its close button.
inline void closeAd(Device& d) {
    if (GameObject* overlay = adsOf(d).interstitialOverlay())
        if (GameObject* close = overlay->findChild("CloseAdButton")) {
            close->getComponent<Button>()->click();
            d.step();
        }
}

}  // namespace rv::test
