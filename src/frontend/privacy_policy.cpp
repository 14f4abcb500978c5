#include "frontend/privacy_policy.h"

#include "platform/core/engine.h"
#include "platform/system/system.h"

namespace rv {

void poli::PolUrl() {
    // The system service opens the address as one program argument, never through a shell, and
    // refuses anything but an http(s) address.
    if (SystemServices* sys = engine().system<SystemServices>())
        sys->openUrl(url);
    else
        engine().log().write("No system services on this device; privacy policy not opened");
}

void poli::QuitApps() {
    if (SystemServices* sys = engine().system<SystemServices>())
        sys->quit();
    else
        engine().log().write("No system services on this device; quit ignored");
}

}  // namespace rv
