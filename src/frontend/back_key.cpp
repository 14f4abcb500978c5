#include "frontend/back_key.h"

#include "platform/ads/ads.h"
#include "platform/input/input.h"
#include "platform/ui/widgets.h"

namespace rv {

bool backKeyForTheGame(Engine& e) {
    const InputSystem* input = e.system<InputSystem>();
    if (!input || !input->backPressedThisFrame()) return false;
    if (GameObject* overlay = ads::AdsPlugin::of(e).interstitialOverlay()) {
        if (GameObject* close = overlay->findChild("CloseAdButton"))
            if (Button* b = close->getComponent<Button>()) b->click();
        return false;
    }
    return true;
}

}  // namespace rv
