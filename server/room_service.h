// The room service's logic, apart from the transport: matchmaking by game version, rooms with
// options, actor numbers and a master client, player nicknames and properties, and the relay of
// remote calls, networked creation and removal, and state streams between the players of a room.
//
// The service is the authority. It stamps every relayed message with the sender's actor number,
// allocates nothing on a client's word that it does not check (view ids must lie in the sender's
// range; removal and stream writes need ownership), caps message sizes, limits each client's
// message rate, and asks the transport to drop a client that keeps sending malformed messages.
//
// Single-threaded: the transport calls connected / received / disconnected and the service
// answers through Transport::send at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/protocol.h"

namespace rv::server {

using ClientId = std::uint32_t;
class DirectoryClaims;

struct ServiceLimits {
    std::size_t maxMessageBytes = net::proto::kDefaultMaxMessageBytes;
    double messagesPerSecond = 500;     // sustained, per client
    double messageBurst = 2000;         // how far a client may run ahead of the sustained rate
    double bytesPerSecond = 64 * 1024;  // the same for the bytes of a client's messages
    double byteBurst = 512 * 1024;
    int maxMalformed = 10;         // malformed messages before the client is dropped
    int maxRateLimited = 100;      // messages dropped for the rate before the client is dropped
    int maxObjectsPerRoom = 1024;  // live networked objects
    int maxErrorsPerSecond = 20;   // error replies to one client; the rest are counted only
    // Byte budgets: one player's properties, a room's nicknames and properties (what its join
    // report carries), and a room's stored networked objects.
    std::size_t playerStateBytes = net::proto::kDefaultPlayerStateBytes;
    std::size_t roomStateBytes = net::proto::kDefaultRoomStateBytes;
    std::size_t roomObjectBytes = net::proto::kDefaultRoomObjectBytes;
    // The player limit of a room created without one (random matchmaking makes such rooms).
    int unlimitedRoomPlayers = 4;
    // Remote calls and stream updates a room relays per second (one per receiver), and the burst.
    double roomRelaysPerSecond = 2000;
    double roomRelayBurst = 4000;
    // A room still visible this many seconds after its creation takes no more random joins: the
    // game hides its room when the match starts, so such a room is squatted or abandoned.
    double randomJoinWindow = 30;
    // A room made by a failed search that has just been joined by its second player takes no
    // random join for this long: its master hides it as soon as it hears of the pair, but a slow
    // device may take a while, and searches made meanwhile are better paired among themselves
    // than sent in as a third. A room still visible after the hold takes random joins again.
    double pairHoldSeconds = 5;
    // How long the place of a player who lost its connection (rather than leaving) is kept for
    // it to come back; 0 frees it at once.
    double playerTtlSeconds = 60;
    // Silence after which the room is told a player is away (its place is kept).
    double awayAfterSeconds = 2;
    // Remote calls relayed to a player are held until its client reports having received them,
    // so that those a lost connection swallowed can be sent again when it comes back: at most
    // this many bytes per player (the oldest go first), and this many in all.
    std::size_t heldCallBytes = 64 * 1024;
    std::size_t heldCallTotalBytes = 32 * 1024 * 1024;
};

class Transport {
  public:
    virtual ~Transport() = default;
    virtual void send(ClientId to, const net::Bytes& message, std::uint8_t channel) = 0;
    // Ends the client's connection; the transport calls disconnected() when it is gone.
    virtual void drop(ClientId who, net::proto::DisconnectCode why) = 0;
};

struct ServiceStats {
    std::size_t clients = 0;
    std::size_t rooms = 0;
    std::size_t playersInRooms = 0;
    std::uint64_t received = 0;  // messages taken in
    std::uint64_t relayed = 0;   // messages sent on to other players (one per receiver)
    std::uint64_t streamEntriesRelayed = 0;
    std::uint64_t refused = 0;  // refused operations (ownership, limits, state)
    std::uint64_t malformed = 0;
    std::uint64_t rateLimited = 0;
    std::uint64_t dropped = 0;             // clients dropped for malformed messages
    std::uint64_t relayBudgetDropped = 0;  // relays over a room's relay budget, not sent
    std::uint64_t duplicateCalls = 0;      // numbered remote calls taken already, dropped
    std::uint64_t heldCallsDropped = 0;    // relayed calls no longer held, over a hold budget
    std::size_t heldCallBytes = 0;         // relayed calls held now, in bytes
};

class RoomService {
  public:
    using LogSink = std::function<void(const std::string&)>;

    explicit RoomService(Transport& transport, ServiceLimits limits = {}, LogSink log = {});
    ~RoomService();
    RoomService(const RoomService&) = delete;
    RoomService& operator=(const RoomService&) = delete;

    // `now` is a monotonic clock in seconds, used for rate limits.
    void connected(ClientId id, double now);
    void received(ClientId id, net::ByteView message, std::uint8_t channel, double now);
    // `leaving`: the client said goodbye (or was dropped); otherwise its connection was lost and
    // its place in a room is kept for playerTtlSeconds.
    void disconnected(ClientId id, bool leaving = true);
    // Clients that have sent no message for `silence` seconds, or no Hello within `helloWithin`
    // of connecting: the transport resets them (the game's client pings every second).
    std::vector<ClientId> idleClients(double now, double silence, double helloWithin) const;

    // The service's timers over a share (0 to 1) of the clients, from where the last call
    // stopped: silent players are reported as away, places kept longer than their time to live
    // are freed (checked at the end of each whole pass), and the clients idleClients() would name
    // are added to `idleOut`. A transport that calls it every round spreads the walk over every
    // client across the rounds, instead of making one round long.
    void tickShare(double now, double share, double silence, double helloWithin,
                   std::vector<ClientId>& idleOut);

    ServiceStats stats() const;
    // While draining, rooms already running go on, but no client enters a new one: a search or a
    // creation is refused and the client is let go with ServerShutdown, so it can look elsewhere.
    void setDraining(bool on) { draining_ = on; }
    bool draining() const { return draining_; }
    const ServiceLimits& limits() const { return limits_; }

    // [SECTION] shards
    // With a room directory, a random join that finds no room here asks the directory (off the
    // serve loop, through `claims`) for one on any shard: a room of this shard is entered, one of
    // another is answered with a Redirect to `shard`'s peer there. A creation after a failed
    // search claims a room or lists its own in one step, so searches that cross on two shards
    // meet. `shard` is this shard's "host:port" as the directory lists it.
    void useDirectory(DirectoryClaims* claims, std::string shard);
    // From the serve loop, each round: acts on the directory's answers that have come in.
    void takeDirectoryAnswers();
    // The seats a search on another shard may fill in a room with these options: a room made
    // without a limit takes one partner for the player who made it.
    static std::int32_t directorySeats(const net::proto::RoomOptions& options) {
        return options.maxPlayers > 0 ? options.maxPlayers : 2;
    }

    // For tests and status: a room's players by actor number, and its master.
    struct RoomView {
        std::string name;
        std::string gameVersion;
        net::proto::RoomOptions options;
        std::int32_t master = 0;
        std::vector<std::int32_t> actors;
        std::size_t objects = 0;
    };
    std::vector<RoomView> rooms() const;

  private:
    struct Client;
    struct Room;

    void handle(Client& c, net::proto::ClientMessage& m, std::uint8_t channel);
    void onHello(Client& c, net::proto::Hello& m);
    void onJoinRandom(Client& c, net::proto::JoinRandom& m);
    void onCreateRoom(Client& c, net::proto::CreateRoom& m);
    void onLeaveRoom(Client& c);
    void onRoomFlags(Client& c, const net::proto::SetRoomFlags& m);
    void onNickname(Client& c, net::proto::SetNickname& m);
    void onProperties(Client& c, net::proto::SetProperties& m);
    void onRpc(Client& c, net::proto::Rpc& m);
    void onInstantiate(Client& c, net::proto::Instantiate& m);
    void onDestroy(Client& c, const net::proto::Destroy& m);
    void onStream(Client& c, net::proto::StreamBatch& m);
    void onRejoin(Client& c, net::proto::Rejoin& m);
    void onJoinRoom(Client& c, net::proto::JoinRoom& m);
    Room& makeRoom(Client& c, std::uint64_t key, net::proto::RoomOptions options, bool fromSearch);
    Room* roomNamed(const std::string& name);
    // A room that a client sent here by a directory claim may enter.
    bool takesDirectedJoin(const Room& r, const Client& c, std::size_t stateBytes) const;
    void setAway(Client& c, bool away);
    // Numbered calls: whether the call is new from its place (a repeat is dropped); a relayed
    // call sent and held for the receiver; what the receiver reports received; the rest again.
    bool takeCall(Client& c, const net::proto::Rpc& m);
    void sendCall(Client& to, const std::shared_ptr<const net::Bytes>& relay);
    void releaseHeldCalls(Client& c, std::uint32_t received);
    void resendHeldCalls(Client& c, std::uint32_t received);
    void dropHeldCalls(Client& c);

    // A room that takes this client's random join, preferring one where a player waits alone.
    // With `pairsOnly`, only a room made after a failed search and holding one player.
    Room* openRoomFor(const Client& c, bool pairsOnly, std::size_t stateBytes);
    void enterRoom(Client& c, Room& r, bool created, std::string nickname, net::Properties props,
                   std::size_t stateBytes);
    // Why `bytes` of player state (as the client's new state) would pass a budget; empty if not.
    std::string overBudget(const Client& c, std::size_t bytes) const;
    bool takesRandomJoin(const Room& r, const Client& c, std::size_t stateBytes) const;
    bool spendRelays(Room& r, std::size_t receivers, double now);
    void leaveRoom(Client& c, const char* why);
    std::int32_t ownerOf(const Room& r, std::uint64_t viewId) const;
    void sendTo(Client& c, const net::proto::ServerMessage& m, std::uint8_t channel = 0);
    void sendBytes(Client& c, const net::Bytes& b, std::uint8_t channel);
    void broadcast(Room& r, const net::Bytes& b, std::uint8_t channel, const Client* except);
    void refuse(Client& c, net::proto::ErrorCode code, const std::string& text);
    void malformed(Client& c, const std::string& why);
    bool turnAwayWhileDraining(Client& c, bool creating);
    void tickClient(Client& c, double now);
    void tickKept(double now);
    void unlist(Client& c);
    bool idle(const Client& c, double now, double silence, double helloWithin) const;
    void log(const std::string& line) const;
    std::string who(const Client& c) const;

    Transport& transport_;
    ServiceLimits limits_;
    LogSink log_;
    std::unordered_map<ClientId, std::unique_ptr<Client>> clients_;
    // The connected clients in a stable order, for tickShare's walk, and where that walk is.
    std::vector<Client*> roster_;
    std::size_t rosterAt_ = 0;
    double emptyShare_ = 0;                                 // the share walked since the roster became empty
    std::map<std::uint64_t, std::unique_ptr<Room>> rooms_;  // by creation order
    // Places kept for players whose connection was lost, until they come back or expire.
    std::vector<std::unique_ptr<Client>> kept_;
    std::uint64_t tokenState_;
    std::size_t heldCallBytes_ = 0;
    double now_ = 0;
    std::uint64_t nextRoom_ = 1;
    ServiceStats stats_;
    bool draining_ = false;
    DirectoryClaims* claims_ = nullptr;
    std::string shard_;
};

}  // namespace rv::server
