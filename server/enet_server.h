// The room service on ENet: binds a UDP host, turns ENet's connect / receive / disconnect events
// into RoomService calls and sends its answers. poll() runs one round; the executable calls it
// in a loop, tests call it between the frames of their client devices.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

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
    // Bytes waiting to go out to peers or sent and not yet acknowledged, over all peers.
    std::uint64_t queuedBytes() const;

  private:
    void send(ClientId to, const net::Bytes& message, std::uint8_t channel) override;
    void drop(ClientId who, net::proto::DisconnectCode why) override;
    double now() const;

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
};

}  // namespace rv::server
