#include "enet_server.h"

#include <enet/enet.h>

#include <cstdio>

#include "platform/net/resend_timing.h"

namespace rv::server {

namespace {

ClientId idOf(ENetPeer* p) {
    return static_cast<ClientId>(reinterpret_cast<std::uintptr_t>(p->data));
}

}  // namespace

EnetServer::EnetServer(ServerConfig config, RoomService::LogSink log)
    : config_(std::move(config)), log_(std::move(log)) {
    service_ = std::make_unique<RoomService>(static_cast<Transport&>(*this), config_.limits, log_);
    enet_initialize();  // nothing to set up on POSIX systems; kept for other platforms
    ENetAddress addr{};
    if (enet_address_set_host_ip(&addr, config_.address.c_str()) != 0 &&
        enet_address_set_host(&addr, config_.address.c_str()) != 0) {
        error_ = "cannot resolve address \"" + config_.address + "\"";
        return;
    }
    addr.port = config_.port;
    host_ = enet_host_create(&addr, config_.peerLimit, net::proto::kChannelCount, 0, 0);
    if (!host_) {
        error_ = "cannot listen on " + config_.address + ":" + std::to_string(config_.port) +
                 " (address in use, or not this machine's)";
        return;
    }
    // ENet's own ceilings sit above the service's message cap, so a moderately oversized message
    // reaches the service (and gets a clear refusal) while a huge one never gets buffered.
    host_->maximumPacketSize = std::max<std::size_t>(4 * config_.limits.maxMessageBytes, 64 * 1024);
    host_->maximumWaitingData = 1024 * 1024;
    // Room for bursts of datagrams between two polls; the kernel caps this at net.core.rmem_max
    // (and wmem_max), so raising those lets a busy server absorb larger bursts.
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, 8 * 1024 * 1024);
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, 8 * 1024 * 1024);
    ENetAddress bound{};
    port_ = enet_socket_get_address(host_->socket, &bound) == 0 ? bound.port : config_.port;
}

EnetServer::~EnetServer() {
    if (host_) {
        shutdown();
        enet_host_destroy(host_);
    }
}

double EnetServer::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void EnetServer::poll(std::uint32_t timeoutMs) {
    if (!host_) return;
    ENetEvent ev;
    int r = enet_host_service(host_, &ev, timeoutMs);
    // Bounded, so a flood cannot keep one round from ever ending.
    for (int handled = 0; r > 0 && handled < 100000; ++handled) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                ClientId id = nextClient_++;
                ev.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
                enet_peer_timeout(ev.peer, ENET_PEER_TIMEOUT_LIMIT, config_.timeoutMs, config_.timeoutMs);
                net::configureForRealtime(ev.peer);
                peers_[id] = ev.peer;
                service_->connected(id, now());
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                ClientId id = idOf(ev.peer);
                if (id) service_->received(id, {ev.packet->data, ev.packet->dataLength}, ev.channelID, now());
                enet_packet_destroy(ev.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                ClientId id = idOf(ev.peer);
                if (id) {
                    peers_.erase(id);
                    // A goodbye carries the client's reason; a lost connection (timeout) carries none.
                    service_->disconnected(
                        id, ev.data == static_cast<std::uint32_t>(net::proto::DisconnectCode::ClientRequest));
                }
                ev.peer->data = nullptr;
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
        r = enet_host_service(host_, &ev, 0);
    }
    service_->tick(now());
    for (auto& [id, peer] : peers_)
        net::keepResendsPrompt(peer);
    enet_host_flush(host_);
}

void EnetServer::send(ClientId to, const net::Bytes& message, std::uint8_t channel) {
    auto it = peers_.find(to);
    if (it == peers_.end()) return;
    std::uint32_t flags = channel == net::proto::kReliableChannel ? ENET_PACKET_FLAG_RELIABLE : 0;
    ENetPacket* p = enet_packet_create(message.data(), message.size(), flags);
    if (p && enet_peer_send(it->second, channel, p) != 0) enet_packet_destroy(p);
}

void EnetServer::drop(ClientId who, net::proto::DisconnectCode why) {
    auto it = peers_.find(who);
    if (it == peers_.end()) return;
    // After the queued answers (the error that says why) have gone out.
    enet_peer_disconnect_later(it->second, static_cast<std::uint32_t>(why));
}

void EnetServer::shutdown() {
    if (!host_ || peers_.empty()) return;
    for (auto& [id, peer] : peers_)
        enet_peer_disconnect_now(peer,
                                 static_cast<std::uint32_t>(net::proto::DisconnectCode::ServerShutdown));
    peers_.clear();
    enet_host_flush(host_);
}

std::string EnetServer::statusLine() {
    ServiceStats s = service_->stats();
    double t = now();
    double dt = std::max(1e-6, t - lastStatusAt_);
    double in = static_cast<double>(s.received - lastStatus_.received) / dt;
    double out = static_cast<double>(s.relayed - lastStatus_.relayed) / dt;
    lastStatus_ = s;
    lastStatusAt_ = t;
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "status: %zu clients, %zu rooms, %zu players in rooms, %.0f msg/s in, %.0f msg/s relayed, "
                  "%llu refused, %llu malformed, %llu rate-limited, %llu dropped",
                  s.clients, s.rooms, s.playersInRooms, in, out, static_cast<unsigned long long>(s.refused),
                  static_cast<unsigned long long>(s.malformed),
                  static_cast<unsigned long long>(s.rateLimited), static_cast<unsigned long long>(s.dropped));
    return buf;
}

}  // namespace rv::server
