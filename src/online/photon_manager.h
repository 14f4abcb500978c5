// The online search: connects to the room service, joins any open room of this game version or
// creates one, publishes the player's nickname and avatar in the room, shows the waiting panel
// with the room's players, and once a second player is in, makes every client of the room load
// the online lane.
//
// It sits on the main menu's connection object, which the scene keeps inactive: activating the
// object starts a fresh search, CancelConnection ends it. The object carries a scene network view
// of its own, through which the remote call "LoadScene" reaches the same component everywhere.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/cancellable_connection.h"
#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/ref.h"
#include "platform/core/timed_sequence.h"
#include "platform/net/network_callbacks.h"
#include "platform/ui/widgets.h"

namespace rv {

namespace net {
class NetworkClient;
}

class PhotonManager : public Component, public net::NetworkCallbacks, public CancellableConnection {
  public:
    // Clients of another version never share a room with this one.
    static constexpr const char* kGameVersion = "Rollvane_Debug_v1";
    static constexpr const char* kLoadSceneRpc = "LoadScene";
    // Between the two names on the waiting panel.
    static constexpr const char* kNamesSeparator = "\n VS \n";
    // How long both names stay on screen before the match starts.
    static constexpr double kStartDelaySeconds = 2.0;
    static constexpr std::int32_t kNewRoomMaxPlayers = 4;
    // A search that has not reached the room service by then tells the player so.
    static constexpr double kReachLimitSeconds = 10.0;
    static constexpr const char* kConnectingMessage = "Connecting...";
    static constexpr const char* kUnreachableMessage = "Can't reach the game server";
    static constexpr const char* kServerFullMessage = "The game server is full (server full)";

    Ref<GameObject> ConnectingPanel;
    Ref<GameObject> SearchingGorPlayerPanel;
    Ref<Text> PlayersNamesText;
    // On the connecting panel: what is happening, and the button that tries again.
    Ref<Text> ConnectingText;
    Ref<GameObject> RetryButton;

    void awake() override;
    // Every activation drops whatever connection there was and starts over.
    void onEnable() override;

    void ConnectToServer();
    // The master client's name first, then the separator, then the other player's name.
    void UpdatePlayerNames();
    Sequence StartMultiplayerGame();
    // Receiver of the remote call "LoadScene" on every client of the room.
    void LoadScene();
    // A room of at most four players, named by the service; the name given is not used.
    void CreateNewRoom(const std::string& roomName);
    void CancelConnection() override;
    // Starts the search again from the connecting panel.
    void Retry();
    bool showsUnreachable() const { return unreachable_; }

    // net::NetworkCallbacks
    void onReadyForMatchmaking() override;
    void onLobbyEntered() override;
    void onRandomJoinFailed(net::proto::ErrorCode code, const std::string& message) override;
    void onRoomCreated() override;
    void onRoomJoined() override;
    void onPlayerEntered(const net::Player& player) override;
    // A nickname set after joining reaches the others only through this call.
    void onPlayerNicknameChanged(const net::Player& player) override;
    void onDisconnected(net::DisconnectCause cause) override;

  private:
    net::NetworkClient* client() const;
    void showPanels(bool connecting, bool searching);
    Sequence WatchReach(int attempt);
    void showUnreachable(const char* message = kUnreachableMessage);

    int attempt_ = 0;
    bool unreachable_ = false;
};

}  // namespace rv
