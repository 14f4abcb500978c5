// What the networking package reports to components. A component implements the calls it
// needs and registers once (for example in awake):
//
//   class Matchmaker : public Component, public net::NetworkCallbacks {
//       void awake() override { net::NetworkClient::of(engine())->addCallbacks(this); }
//       void onReadyForMatchmaking() override { ... }
//   };
//
// Calls arrive from the package's dispatch in the late phase of a frame, one at a time, and
// only while the component is active and enabled; a removed component is forgotten.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/protocol.h"

namespace rv::net {

struct Player {
    std::int32_t actorNumber = 0;
    std::string nickName;
    Properties customProperties;
    bool isLocal = false;
    bool isMasterClient = false;
};

enum class DisconnectCause {
    None,
    ClientRequest,     // disconnect() was called
    ConnectFailed,     // the server did not answer within the connect timeout
    ConnectionLost,    // the server went silent for longer than the timeout
    ServerShutdown,    // the server stopped
    ProtocolMismatch,  // the server speaks another protocol version
    Kicked,            // the server dropped this client (malformed messages)
    ServerFull,        // the server is at its capacity and took no new connection
};
const char* toString(DisconnectCause c);

class NetworkCallbacks {
  public:
    virtual ~NetworkCallbacks() = default;
    // Connected to the server (its handshake is done).
    virtual void onConnected() {}
    // Connected and not set to enter a lobby: matchmaking may start.
    virtual void onReadyForMatchmaking() {}
    // Connected and entered the lobby named in the connection settings.
    virtual void onLobbyEntered() {}
    virtual void onRandomJoinFailed(proto::ErrorCode /*code*/, const std::string& /*message*/) {}
    virtual void onRoomCreated() {}
    virtual void onRoomCreateFailed(proto::ErrorCode /*code*/, const std::string& /*message*/) {}
    // In a room: this client is in the player list already.
    virtual void onRoomJoined() {}
    virtual void onRoomLeft() {}
    // Another player is in the player list now.
    virtual void onPlayerEntered(const Player& /*player*/) {}
    // Another player has left (or vanished and timed out); it is no longer in the list.
    virtual void onPlayerLeft(const Player& /*player*/) {}
    virtual void onMasterSwitched(const Player& /*newMaster*/) {}
    // `changed` holds the keys that were set; removed keys are gone from the player's properties.
    virtual void onPlayerPropertiesChanged(const Player& /*player*/, const Properties& /*changed*/) {}
    // Another player set its nickname. A nickname set before joining travels with the join (and
    // is in the list when onPlayerEntered runs); one set afterwards arrives through this call.
    virtual void onPlayerNicknameChanged(const Player& /*player*/) {}
    virtual void onDisconnected(DisconnectCause /*cause*/) {}
    // The connection was lost in a room; the package is coming back into the room by itself.
    virtual void onConnectionInterrupted() {}
    // Back in the room after an interruption: players and objects are as the room holds them now.
    virtual void onRoomRejoined() {}
    // Another player went silent (its place is kept for it), or is back.
    virtual void onPlayerAway(const Player& /*player*/, bool /*away*/) {}
};

}  // namespace rv::net
