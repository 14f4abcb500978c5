/*
 * Opens the policy page and follows the attempt over later frames. PolUrl() starts it and sets
 * waiting_, and update() polls the system service until the outcome is known, showing the fallback
 * text on failure.
 */
#include "frontend/privacy_policy.h"

#include "platform/core/engine.h"
#include "platform/system/system.h"

namespace rv {

void poli::PolUrl() {
    // Clears the message of an earlier failed attempt before trying again.
    showFallback(false);
    // The system service opens the address as one program argument, never through a shell, and
    // refuses anything but an http(s) address.
    SystemServices* sys = engine().system<SystemServices>();
    if (!sys) engine().log().write("No system services on this device; privacy policy not opened");
    // True here means only that the attempt has begun; a refusal or a missing service shows the
    // fallback at once.
    waiting_ = sys && sys->openUrl(url);
    if (!waiting_) showFallback(true);
}

void poli::update() {
    if (!waiting_) return;
    const SystemServices* sys = engine().system<SystemServices>();
    const auto state = sys ? sys->urlOpening() : SystemServices::UrlOpening::Failed;
    if (state == SystemServices::UrlOpening::Pending) return;
    waiting_ = false;
    if (state == SystemServices::UrlOpening::Failed) showFallback(true);
}

void poli::showFallback(bool on) {
    if (Text* t = FallbackText.get())
        t->text = on ? "No browser could be opened.\nThe privacy policy is at\n" + url : std::string();
}

void poli::QuitApps() {
    if (SystemServices* sys = engine().system<SystemServices>())
        sys->quit();
    else
        engine().log().write("No system services on this device; quit ignored");
}

}  // namespace rv
