// What the online lane shows while a player's connection is interrupted, and what it does when
// the connection comes back. On the device that stays: "Waiting for <name> to reconnect…" while
// the room reports the other player away (the player-left card follows only when its place
// expires). On the device that lost its connection: "Reconnecting…" until the package is back in
// the room; then it asks the other device for the match as it has it (see
// GameManagerMultiplayer::RequestMatchState).
//
// It sits on the online lane's controller object, beside the match controller.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/ref.h"
#include "platform/net/network_callbacks.h"
#include "platform/ui/widgets.h"

namespace rv {

class RejoinNotice : public Component, public net::NetworkCallbacks {
  public:
    static constexpr const char* kReconnecting = "Reconnecting\u2026";
    static std::string waitingFor(const std::string& name) {
        return "Waiting for " + name + " to reconnect\u2026";
    }

    Ref<GameObject> NoticePanel;
    Ref<Text> NoticeText;

    void awake() override;
    void start() override;

    void onPlayerAway(const net::Player& player, bool away) override;
    void onConnectionInterrupted() override;
    void onRoomRejoined() override;
    void onPlayerLeft(const net::Player& player) override;
    void onDisconnected(net::DisconnectCause cause) override;

  private:
    void show(const std::string& text);
    void hide();
};

}  // namespace rv
