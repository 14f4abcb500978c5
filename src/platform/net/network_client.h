// The networking package: a device's connection to the room service (server/).
//
//   auto& net = engine.addSystem<net::NetworkClient>();        // settings from the config file
//   net.connect("Game_v1");                                    // -> onConnected, onReadyForMatchmaking
//   net.joinRandomRoom();                                      // -> onRoomJoined or onRandomJoinFailed
//   net.createRoom();                                          // -> onRoomCreated, onRoomJoined
//   GameObject* pin = net.instantiate("Pin", pos, rot);        // exists here at once, there on arrival
//   view->rpc("ShowPlayerName", net::RpcTarget::All, 1);       // see network_view.h
//   net.loadScene(3);                                          // holds incoming messages until it runs
//
// [SECTION] frame
// The client is an engine system. In the late phase of each frame (step 7) it reads the
// transport, delivers what arrived in order (callbacks, remote calls, creations, removals,
// stream updates), asks the owned views' observers for stream values at the serialisation rate
// (default 10 per second) and sends what is queued at the send rate (default 60 per second).
// Rates count the device's unscaled time, so pausing the game does not pause the network.
//
// [SECTION] delivery
// Remote calls, creations and removals are reliable and ordered per sender; stream updates are
// unreliable and sequenced: an update older than one already applied to a view is dropped. A
// scene load through loadScene() holds delivery from the call until the new scene is running,
// then delivers everything held, in order.
//
// [SECTION] numbered calls
// Remote calls sent from a place in a room are numbered and kept until the server reports them
// taken. Calls made while the client is coming back into its room are kept too. After a rejoin
// the kept calls go out again, before any later call, and the server drops those it had taken;
// the calls the server relayed while this client was away arrive then, in order. So across a
// lost connection no call is lost or doubled, and each view's calls keep their order.
//
// [SECTION] authority
// The server stamps every relayed message with its true sender and refuses removals and stream
// writes by non-owners. The client checks the same on its side: it refuses to remove an object
// it does not own (one log line) and ignores stream updates and removals from non-owners.
//
// [SECTION] shards
// A random join, or a creation after a failed one, may be answered with a Redirect to the server
// that holds the room found: the client closes this connection without reporting it, connects
// there with the same game version, nickname and properties, and asks for that room. The game
// sees the callbacks of one server, each once. When that server cannot be reached the client goes
// back to the first one, where a random join ends as failed and a creation is made.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/engine.h"
#include "platform/net/network_callbacks.h"
#include "platform/net/protocol.h"
#include "platform/net/settings.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace rv::net {

class NetworkView;

enum class RpcTarget {
    All,           // everyone in the room; runs here at once, inside the call
    Others,        // everyone but this client
    MasterClient,  // the master client only (here at once when this client is the master)
};

enum class ClientState {
    Disconnected,
    Connecting,  // transport and handshake
    Connected,   // ready for matchmaking (or in the lobby)
    Joining,     // a random join or a creation is under way
    InRoom,
    Rejoining,  // the connection was lost in a room: coming back into its kept place
};
const char* toString(ClientState s);

using RoomOptions = proto::RoomOptions;

struct RoomInfo {
    std::string name;
    RoomOptions options;
    std::size_t playerCount = 0;
};

class NetworkClient : public EngineSystem {
  public:
    static constexpr int kDefaultSendRate = 60;
    static constexpr int kDefaultSerializationRate = 10;
    // Seconds between round-trip measurements; the server also takes a client silent this long
    // several times over for away.
    static constexpr double kPingInterval = 0.5;

    // Without settings, the client reads NetworkSettings::defaultPath() when it is added.
    NetworkClient();
    explicit NetworkClient(NetworkSettings settings);
    ~NetworkClient() override;

    // The client of a device, or null when it has none.
    static NetworkClient* of(Engine& e) { return e.system<NetworkClient>(); }

    const NetworkSettings& settings() const { return settings_; }
    void setSettings(NetworkSettings s) { settings_ = std::move(s); }

    // --- connection
    // Starts connecting with `gameVersion`; clients of different versions never share a room.
    // False (with a log line) when not disconnected. A server given by name is looked up off the
    // frame; a name that does not resolve within the connect timeout ends in
    // onDisconnected(ConnectFailed), as does a server that does not answer. A connection that
    // hears nothing from the server for the timeout is lost (onDisconnected(ConnectionLost)).
    // Both timeouts count the device's unscaled time.
    bool connect(const std::string& gameVersion);
    // Looks a host name up; the IPv4 address in network order, or nullopt. It runs on a thread of
    // its own and may block. The default asks the system's resolver.
    using Resolver = std::function<std::optional<std::uint32_t>(const std::string& host)>;
    void setResolver(Resolver r) { resolver_ = std::move(r); }
    // Leaves the room and the server at once; onDisconnected(ClientRequest) follows in dispatch.
    void disconnect();
    ClientState state() const { return state_; }
    // Connected to the server: ready for matchmaking, joining, or in a room.
    bool isConnected() const {
        return state_ == ClientState::Connected || state_ == ClientState::Joining ||
               state_ == ClientState::InRoom;
    }
    bool inRoom() const { return state_ == ClientState::InRoom; }
    // In a room, or coming back into one: the room's players and roles stay as they were.
    bool holdsRoom() const { return inRoom() || state_ == ClientState::Rejoining; }
    bool inLobby() const { return inLobby_; }
    const std::string& gameVersion() const { return gameVersion_; }

    // --- callbacks
    void addCallbacks(Component* owner, NetworkCallbacks* callbacks);
    template <class T>
    void addCallbacks(T* component) {
        addCallbacks(static_cast<Component*>(component), static_cast<NetworkCallbacks*>(component));
    }
    void removeCallbacks(NetworkCallbacks* callbacks);

    // --- matchmaking; each returns false (with a log line) when not ready for it
    bool joinRandomRoom();
    // The server names the room. Default options: visible, open, no player limit, default lobby.
    bool createRoom(RoomOptions options = {});
    bool leaveRoom();
    void setRoomVisible(bool visible);
    void setRoomOpen(bool open);
    // The current room, or null outside one.
    const RoomInfo* room() const { return holdsRoom() ? &room_ : nullptr; }

    // --- coming back
    // A connection lost in a room (not one ended by disconnect()) is not reported at once: the
    // client reconnects by itself and takes its place in the room back, for as long as the
    // server keeps the place (onConnectionInterrupted, then onRoomRejoined). Only when the place
    // is gone does onDisconnected(ConnectionLost) follow. Rejoining() holds meanwhile.
    bool rejoining() const { return state_ == ClientState::Rejoining; }
    // Seconds between two attempts to reach the server while coming back.
    static constexpr double kRejoinRetrySeconds = 1.0;
    // One attempt to reach the server while coming back lasts at most this long, so that the
    // client is back soon after the network is.
    static constexpr double kRejoinAttemptSeconds = 2.0;
    // Ends the transport as a lost network would, without a goodbye (tests: a network change).
    void loseConnection();
    // Other players that the server reports silent, their places kept.
    bool isAway(std::int32_t actor) const { return away_.count(actor) != 0; }

    // --- players
    void setNickname(const std::string& nickname);
    const std::string& nickname() const { return nickname_; }
    // Merges `changes` into the local player's properties and reports them to the room.
    void setLocalPlayerProperties(const Properties& changes);
    void removeLocalPlayerProperty(const std::string& key);
    const Properties& localPlayerProperties() const { return properties_; }
    // The room's players by actor number (empty outside a room), and all but this client.
    std::vector<Player> playerList() const;
    std::vector<Player> playerListOthers() const;
    std::optional<Player> player(std::int32_t actor) const;
    std::optional<Player> masterClient() const;
    std::optional<Player> localPlayer() const;
    bool isMasterClient() const { return holdsRoom() && localActor_ != 0 && localActor_ == masterActor_; }
    std::int32_t localActorNumber() const { return holdsRoom() ? localActor_ : 0; }
    std::int32_t masterActorNumber() const { return holdsRoom() ? masterActor_ : 0; }

    // --- networked objects
    // Builds the template here at once and on the other clients when the message arrives; a
    // client that joins later receives it too. Every network view in the built tree gets an id
    // (one is added to the root when it has none). Null, with a log line, outside a room or for
    // an unknown template.
    GameObject* instantiate(const std::string& templateName, Vec3 position, Quat rotation,
                            std::uint8_t group = 0, const NetArgs& data = {});
    // Removes a networked object here and on every client. Refused, with an error line in the
    // log, for an object this client does not own.
    bool destroy(GameObject* object);
    NetworkView* findView(std::uint64_t viewId) const;

    // --- rates and timing
    void setSendRate(int perSecond);
    int sendRate() const { return sendRate_; }
    void setSerializationRate(int perSecond);
    int serializationRate() const { return serializationRate_; }
    // The last measured round trip to the server in milliseconds (0 until measured).
    int roundTripTime() const { return rttOverride_ ? *rttOverride_ : rttMs_; }
    // Pins the reported round trip (a slow network on demand, for tests); nullopt measures again.
    void overrideRoundTripTime(std::optional<int> ms) { rttOverride_ = ms; }

    // --- scenes
    // Loads a scene and holds delivery of incoming messages until it is running.
    void loadScene(int buildIndex);
    bool holdingMessages() const { return holding_; }

    // The actor that sent the remote call being delivered (0 outside a delivery).
    std::int32_t currentRpcSender() const { return currentSender_; }

    struct Counters {
        std::uint64_t messagesSent = 0;
        std::uint64_t messagesReceived = 0;
        std::uint64_t malformedReceived = 0;
        std::uint64_t rpcsDelivered = 0;
        std::uint64_t streamUpdatesApplied = 0;
        std::uint64_t staleStreamUpdates = 0;
        std::uint64_t callsSentAgain = 0;  // numbered calls sent again after a rejoin
    };
    const Counters& counters() const { return counters_; }

    // EngineSystem
    void attached(Engine& e) override;
    void latePhase(Engine& e) override;
    void afterSceneLoad(Engine& e, int buildIndex) override;
    void shutdown(Engine& e) override;

  private:
    friend class NetworkView;

    using Inbound = std::variant<proto::ServerMessage, DisconnectCause>;

    // transport
    bool startTransport();
    // `port` 0: the configured one.
    bool openTransport(std::uint32_t host, std::uint16_t port = 0);
    void handleLoss(DisconnectCause cause);
    void attemptRejoin();
    void pollResolve();
    void checkTimeouts();
    void failConnection(DisconnectCause cause);
    void pumpTransport();
    void closeTransport(bool tellServer);
    void sendNow(const proto::ClientMessage& m);
    void sendPing();
    void queue(const proto::ClientMessage& m, std::uint8_t channel = proto::kReliableChannel);
    // numbered calls
    void sendNumberedCall(proto::Rpc& m);
    void releaseKeptCalls(std::uint32_t taken);
    void resendKeptCalls(std::uint32_t taken);
    void forgetCalls();
    void flushOutbound();
    void drainClosing();
    // delivery
    void dispatch();
    void deliver(proto::ServerMessage& m);
    void deliverRpc(proto::RpcRelay& m);
    void deliverInstantiate(proto::InstantiateRelay& m);
    void deliverDestroy(const proto::DestroyRelay& m);
    void deliverStream(proto::StreamRelay& m);
    void serializeViews();
    GameObject* spawn(const Template& t, std::uint64_t baseId, std::uint32_t* viewCount, std::int32_t owner,
                      Vec3 position, Quat rotation, std::uint8_t group, NetArgs data);
    void follow(const proto::Redirect& m);
    void arrived(const proto::Welcome& m);
    void enterRoomState(const std::string& name, const RoomOptions& options, std::int32_t local,
                        std::int32_t master, const std::vector<proto::PlayerInfo>& players);
    void leftRoom();
    Player makePlayer(const proto::PlayerInfo& p) const;
    template <class Fn>
    void emit(Fn fn);
    void log(const std::string& line) const;
    double now() const;

    // views (called by NetworkView)
    void registerView(NetworkView* v);
    void unregisterView(NetworkView* v);
    void sendRpc(NetworkView& view, const std::string& name, RpcTarget target, const NetArgs& args);
    void invokeLocal(NetworkView& view, const std::string& name, const NetArgs& args, std::int32_t sender);

    Engine* engine_ = nullptr;
    bool settingsGiven_ = false;
    NetworkSettings settings_;

    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool transportUp_ = false;
    // Where the transport connects: the settings' server, or the shard that holds the room.
    std::string serverHost_;
    std::uint16_t serverPort_ = 0;
    // Following a Redirect: the room asked for there; `home` once its server could not be
    // reached and the client goes back to the first one.
    struct Move {
        std::string room;
        bool orCreate = false;
        bool home = false;
    };
    std::optional<Move> moving_;
    bool joiningCreates_ = false;  // the search under way is a creation
    struct PendingResolve;
    std::shared_ptr<PendingResolve> resolving_;
    Resolver resolver_;
    double connectStartedAt_ = 0;
    double lastHeardAt_ = 0;
    // The kept place to come back to, from the server's RejoinTicket.
    struct Ticket {
        std::string room;
        std::int32_t actor = 0;
        std::uint64_t token = 0;
        double ttl = 0;
    };
    std::optional<Ticket> ticket_;
    double lostAt_ = 0;
    double nextRejoinAt_ = 0;
    bool collectingReplay_ = false;
    std::vector<std::uint64_t> replayed_;
    std::set<std::int32_t> away_;
    struct Closing {
        ENetHost* host;
        double until;
    };
    std::vector<Closing> closing_;

    ClientState state_ = ClientState::Disconnected;
    std::string gameVersion_;
    bool inLobby_ = false;
    std::size_t maxMessageBytes_ = proto::kDefaultMaxMessageBytes;

    RoomInfo room_;
    std::int32_t localActor_ = 0;
    std::int32_t masterActor_ = 0;
    std::map<std::int32_t, proto::PlayerInfo> players_;
    std::string nickname_;
    Properties properties_;
    std::uint32_t nextViewLow_ = 1;

    struct Registration {
        Ref<Component> owner;
        NetworkCallbacks* callbacks;
    };
    std::vector<Registration> callbacks_;
    std::map<std::uint64_t, Ref<NetworkView>> views_;

    struct Outbound {
        Bytes bytes;
        std::uint8_t channel;
    };
    std::vector<Outbound> outbound_;
    std::deque<Inbound> inbound_;
    bool holding_ = false;
    int holdScene_ = -1;
    bool holdSceneLoaded_ = false;

    int sendRate_ = kDefaultSendRate;
    int serializationRate_ = kDefaultSerializationRate;
    double nextFlushAt_ = 0;
    double nextSerializeAt_ = 0;
    double nextPingAt_ = 0;
    std::uint32_t streamSequence_ = 0;
    int rttMs_ = 0;
    int fullHops_ = 0;  // ports of a full server tried on its word during this connect
    std::optional<int> rttOverride_;
    std::int32_t currentSender_ = 0;
    Counters counters_;

    // Numbered calls of the current place: the last number given, the calls not yet reported
    // taken, and the RpcRelays received.
    struct KeptCall {
        std::uint32_t number;
        Bytes bytes;
    };
    std::uint32_t callNumber_ = 0;
    std::deque<KeptCall> keptCalls_;
    std::size_t keptCallBytes_ = 0;
    std::uint32_t callsReceived_ = 0;
    // Calls kept beyond this many bytes (a very long absence) are forgotten, oldest first.
    static constexpr std::size_t kMaxKeptCallBytes = 256 * 1024;
};

}  // namespace rv::net
