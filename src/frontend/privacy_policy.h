// Two buttons' worth of behaviour: open the privacy-policy page with the system's handler for web
// addresses, and quit the game.
#pragma once

#include <string>

#include "platform/core/component.h"

namespace rv {

class poli : public Component {
  public:
    std::string url;

    void PolUrl();
    void QuitApps();
};

}  // namespace rv
