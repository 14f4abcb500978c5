// What the main menu's cancel button talks to: the connection component on the menu's connection
// object implements it (disconnect, hide its panels, deactivate its own object).
#pragma once

namespace rv {

class CancellableConnection {
  public:
    virtual ~CancellableConnection() = default;
    virtual void CancelConnection() = 0;
};

}  // namespace rv
