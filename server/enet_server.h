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
//   larger than the request;
// - any peer that has sent nothing for the silence timeout is reset, whatever its ENet state
//   (a peer stuck acknowledging a disconnect never times out inside ENet);
// - the bytes queued to each peer are counted; one whose backlog passes the cap is dropped with
//   a reason, and the message that would pass it is not queued;
// - log lines are capped per second, and the status line counts the ones left out.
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

namespace rv::server {

class EnetServer : private Transport {
  public:
    EnetServer(ServerConfig config, RoomService::LogSink log);
    ~EnetServer() override;
    EnetServer(const EnetServer&) = delete;
    EnetServer& operator=(const EnetServer&) = delete;

    // False (with a reason in error()) when the address could not be bound.
    bool ok() const { return host_ != nullptr; }
    const std::string& error() const { return error_; }
    // The port actually bound (useful with port 0).
    std::uint16_t port() const { return port_; }

    // Waits up to `timeoutMs` for traffic, handles everything that has arrived, sends the answers.
    void poll(std::uint32_t timeoutMs = 0);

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
    };
    const TransportStats& transportStats() const { return tstats_; }
    // ENet peers not disconnected: clients, and connections opening or closing.
    std::size_t peersInUse() const;
    // ENet's hook for each received datagram, before ENet reads it: 1 drops it.
    int intercept();

  private:
    struct Slot {
        std::uint32_t connectID = 0;
        int state = 0;  // the ENet state last seen; 0: free
        double since = 0;
        double heard = 0;
        std::uint32_t seenData = 0;
        std::size_t queued = 0;  // bytes of packets queued to the peer and not yet freed
        bool backlogged = false;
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
    void sweep();
    void keepResendsPrompt();
    // `keepPlace`: the client fell silent (its place in a room is kept for it to come back).
    void reset(ENetPeer* peer, const char* why, bool notify, bool keepPlace = false);
    void dropBacklogged();

    ServerConfig config_;
    RoomService::LogSink log_;
    std::unique_ptr<RoomService> service_;
    ENetHost* host_ = nullptr;
    std::uint16_t port_ = 0;
    std::string error_;
    ClientId nextClient_ = 1;
    std::unordered_map<ClientId, ENetPeer*> peers_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    double lastStatusAt_ = 0;
    ServiceStats lastStatus_;
    std::vector<Slot> slots_;  // one per ENet peer, by index; never resized (packets point into it)
    std::vector<ClientId> backlogged_;
    Bucket connects_;
    std::unordered_map<std::uint32_t, Bucket> addressConnects_;
    double lastSweep_ = -1;
    double lastPrompt_ = -1;
    double logSecond_ = -1;
    int logLinesThisSecond_ = 0;
    TransportStats tstats_;
};

}  // namespace rv::server
