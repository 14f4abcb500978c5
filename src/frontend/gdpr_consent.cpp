#include "frontend/gdpr_consent.h"

#include "frontend/ads_manager.h"
#include "platform/core/engine.h"

namespace rv {

void GDPRConsent::start() {
    if (resetAll) engine().prefs().deleteAll();
    InitializationGDPR();
}

void GDPRConsent::InitializationGDPR() {
    Engine& e = engine();
    if (e.prefs().getInt(kGdprKey) != kGdprAnswered) {
        if (GameObject* panel = gdprMenu.get()) panel->setActive(true);
        return;
    }
    // A second answer before the scene has changed (a double tap) must not make a second manager.
    if (!AdsManager::instance(e) && adsManager) {
        GameObject* manager = e.instantiate(*adsManager);
        e.keepAcrossScenes(manager);
    }
    e.loadScene(e.activeScene() + 1);
}

void GDPRConsent::SetGdprConsentValue(int val) {
    engine().prefs().setInt(kGdprConsentKey, val);
    engine().prefs().setInt(kGdprKey, kGdprAnswered);
    InitializationGDPR();
}

}  // namespace rv
