// The room service on ENet: binds a UDP host, turns ENet's connect / receive / disconnect events
// into RoomService calls and sends its answers. poll() runs one round; the executable calls it
// in a loop, tests call it between the frames of their client devices.
//
// [SECTION] transport limits
// The host stands on the open internet, so the transport keeps its own books beside ENet's:
// - every datagram carries ENet's checksum seeded with the connection's random id, so a blind
//   forger cannot end or feed another client's connection;
// - connection requests are rate-limited per address and in all before ENet sees them, and a
//   request of the old protocol (no checksum) gets one short refusal that says so;
// - ENet's per-address peer cap (duplicatePeers) is set;
// - a peer that is still opening (or closing) its connection after the handshake timeout is
//   reset, and until then ENet does not resend its handshake answer: one answer per request, no
//   larger than the request, and one more only once the client has sent as many bytes again;
// - any peer that has sent nothing for the silence timeout is reset, whatever its ENet state
//   (a peer stuck acknowledging a disconnect never times out inside ENet);
// - the bytes queued to each peer are counted; one whose backlog passes the cap is dropped with
//   a reason, and the message that would pass it is not queued;
// - log lines are capped per second, and the status line counts the ones left out;
// - past its capacity the shard answers a connection request with a refusal that says "server
//   full" (and names a port of its own with room, if it has one), before a slot is taken.
//
// [SECTION] cost per message
// - the answers to what one receive took in are queued to ENet together, so what goes to one
//   peer from one batch leaves in one datagram (ENet packs a peer's queued commands up to the
//   MTU); the round ends with one flush, none when it queued nothing. A host is serviced again in
//   the same round only after a full load (or a connect): what trickles in waits for the next;
// - the hosts' sockets are batched (datagram_batch.h): a round's datagrams leave with one
//   sendmmsg at its end, and come in through recvmmsg a batch at a time;
// - the checksum is ENet's CRC-32 eight bytes a step (datagram_checksum.h);
// - ENet walks every peer slot of a host on each service call, so a host walks only the slots up
//   to its highest in use plus some headroom, and grows on a connection request that finds no
//   free slot;
// - one ENet host takes at most 4,095 peers: a larger capacity is spread over several hosts on
//   consecutive ports, served by the same loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "room_service.h"
#include "server_config.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetPacket ENetPacket;
typedef struct _ENetEvent ENetEvent;

namespace rv::server {

class EnetServer : private Transport {
  public:
    EnetServer(ServerConfig config, RoomService::LogSink log);
    ~EnetServer() override;
    EnetServer(const EnetServer&) = delete;
    EnetServer& operator=(const EnetServer&) = delete;

    // False (with a reason in error()) when the address could not be bound.
    bool ok() const { return !hosts_.empty(); }
    const std::string& error() const { return error_; }
    // The port actually bound (useful with port 0); hosts past the first are on the next ports.
    std::uint16_t port() const { return port_; }
    std::size_t hostCount() const { return hosts_.size(); }

    // Waits up to `timeoutMs` for traffic, handles what has arrived within the round's time
    // budget, sends the answers. True when the budget ended the round with traffic left.
    bool poll(std::uint32_t timeoutMs = 0);

    RoomService& service() { return *service_; }
    // One line: clients, rooms, players, messages in and relayed per second since the last call.
    std::string statusLine();
    // Disconnects every peer, telling them the server is going away.
    void shutdown();
    // Bytes of packets queued to peers and not yet freed, over all peers (what the backlog cap counts).
    std::uint64_t queuedBytes() const;

    struct TransportStats {
        std::uint64_t silentReset = 0;        // peers reset after the silence timeout
        std::uint64_t handshakesExpired = 0;  // peers reset while opening or closing
        std::uint64_t connectsRefused = 0;    // connection requests over a rate or of another protocol
        std::uint64_t backlogDrops = 0;       // peers dropped for their queued bytes
        std::uint64_t logDropped = 0;         // log lines left out by the rate cap
        std::uint64_t refusedFull = 0;        // connection requests past the capacity
    };
    const TransportStats& transportStats() const { return tstats_; }
    // ENet peers not disconnected: clients, and connections opening or closing.
    std::size_t peersInUse() const;
    // Datagrams the hosts have sent.
    std::uint64_t datagramsSent() const;
    // ENet peer slots the hosts walk on each service call, over all hosts.
    std::size_t peerSlotsWalked() const;
    // ENet's hook for each received datagram, before ENet reads it: 1 drops it.
    int intercept(ENetHost* host);

  private:
    struct Slot {
        std::uint32_t connectID = 0;
        int state = 0;  // the ENet state last seen; 0: free
        double since = 0;
        double heard = 0;
        std::uint32_t seenData = 0;
        std::size_t queued = 0;  // bytes of packets queued to the peer and not yet freed
        bool backlogged = false;
        // The handshake answer sent a second time (see answerAgainIfHeard), per connection.
        std::uint32_t answerConnectID = 0;
        std::size_t heardWhileOpening = 0;
        bool answeredAgain = false;
        // This round's packets for the peer, in order, handed to ENet when the round ends.
        std::vector<std::pair<std::uint8_t, ENetPacket*>> pending;
    };
    struct Host {
        ENetHost* enet = nullptr;
        std::uint16_t port = 0;
        std::size_t capacity = 0;                   // peers it takes; requests past it are refused
        std::size_t allocated = 0;                  // peers ENet allocated; peerCount moves within it
        std::size_t used = 0;                       // peers not disconnected, at the last count
        std::size_t sweepAt = 0;                    // the next slot the sweep looks at
        std::uint32_t statusIn = 0, statusOut = 0;  // datagram counts at the last status line
        std::vector<Slot> slots;  // one per ENet peer, by index; never resized (packets point into it)
    };
    struct Bucket {
        double tokens = 0;
        double at = 0;
    };

    void send(ClientId to, const net::Bytes& message, std::uint8_t channel) override;
    void drop(ClientId who, net::proto::DisconnectCode why) override;
    double now() const;
    void log(const std::string& line);
    bool takeToken(Bucket& b, double rate, double burst, double t);
    // Silence, and the service's timers, judged at `t` for a share of the clients.
    void sweep(double t);
    void sweep(Host& h, double t, double share);  // `share`: of the host's slots
    // `keepPlace`: the client fell silent (its place in a room is kept for it to come back).
    void reset(ENetPeer* peer, const char* why, bool notify, bool keepPlace = false);
    void dropBacklogged();
    bool openHosts(std::uint16_t basePort);
    Host& hostOf(ENetHost* host);
    Slot& slotOf(ENetPeer* peer);
    // Counts the host's peers in use and fits the slots it walks to them.
    void fitPeerCount(Host& h, bool grow);
    void answerAgainIfHeard(ENetPeer* peer, std::size_t bytes);
    void refuse(std::uint32_t code, std::size_t headerBytes, bool checksum);
    void sendPending(Slot& s, ENetPeer* peer);
    void discardPending(Slot& s);
    void handOver();  // this round's pending packets to ENet
    void flushRound();
    void handle(ENetEvent& ev);

    ServerConfig config_;
    RoomService::LogSink log_;
    std::unique_ptr<RoomService> service_;
    std::vector<Host> hosts_;
    ENetHost* host_ = nullptr;  // the host being serviced
    std::uint16_t port_ = 0;
    std::string error_;
    ClientId nextClient_ = 1;
    std::unordered_map<ClientId, ENetPeer*> peers_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    double lastStatusAt_ = 0;
    ServiceStats lastStatus_;
    std::vector<ClientId> backlogged_;
    std::size_t firstHost_ = 0;
    bool needFlush_ = false;       // ENet holds commands this round queued
    std::vector<ClientId> dirty_;  // peers with packets pending this round
    Bucket connects_;
    std::unordered_map<std::uint32_t, Bucket> addressConnects_;
    double lastSweep_ = -1;
    double heardAllAt_ = 0;       // the end of the last round that read everything
    double timerTime_ = 0;        // the time the sweep and the service's timers judge at
    std::vector<ClientId> idle_;  // the clients a round's timers found silent
    double logSecond_ = -1;
    int logLinesThisSecond_ = 0;
    TransportStats tstats_;
};

}  // namespace rv::server
