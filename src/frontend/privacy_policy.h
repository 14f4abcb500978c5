// Two buttons' worth of behaviour: open the privacy-policy page with the system's handler for web
// addresses, and quit the game. When no browser can be opened, FallbackText says so and gives
// the address, so the player can still reach it.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/ui/widgets.h"

namespace rv {

class poli : public Component {
  public:
    std::string url;
    // Shown, with the address, when the page could not be opened; empty otherwise.
    Ref<Text> FallbackText;

    void PolUrl();
    void QuitApps();
    void update() override;

  private:
    void showFallback(bool on);
    bool waiting_ = false;  // for the system's handler to say whether a browser opened
};

}  // namespace rv
