#include "enet_server.h"

#include <arpa/inet.h>
#include <enet/enet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/net/resend_timing.h"

namespace rv::server {

namespace {

ClientId idOf(ENetPeer* p) {
    return static_cast<ClientId>(reinterpret_cast<std::uintptr_t>(p->data));
}

// The server whose host is being serviced: ENet's intercept hook carries no context of its own.
thread_local EnetServer* tServicing = nullptr;

void onPacketFreed(ENetPacket* p) {
    auto* queued = static_cast<std::size_t*>(p->userData);
    if (queued) *queued -= std::min(*queued, p->dataLength);
}

bool opening(int state) {
    return state == ENET_PEER_STATE_CONNECTING || state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
           state == ENET_PEER_STATE_CONNECTION_PENDING || state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
}

bool closing(int state) {
    return state == ENET_PEER_STATE_DISCONNECT_LATER || state == ENET_PEER_STATE_DISCONNECTING ||
           state == ENET_PEER_STATE_ACKNOWLEDGING_DISCONNECT || state == ENET_PEER_STATE_ZOMBIE;
}

// Wire sizes of ENet's header fields and of a connection request.
constexpr std::size_t kPeerIdBytes = 2;
constexpr std::size_t kSentTimeBytes = 2;
constexpr std::size_t kChecksumBytes = 4;
constexpr std::size_t kConnectBytes = sizeof(ENetProtocolConnect);
// How often the peers are walked for the handshake, closing and silence limits.
constexpr double kSweepInterval = 0.01;
// Addresses whose request rates are tracked at once; full buckets are forgotten first.
constexpr std::size_t kMaxAddressBuckets = 65536;

}  // namespace

int interceptDatagram(ENetHost*, ENetEvent*) {
    return tServicing ? tServicing->intercept() : 0;
}

EnetServer::EnetServer(ServerConfig config, RoomService::LogSink log)
    : config_(std::move(config)), log_(std::move(log)) {
    service_ = std::make_unique<RoomService>(static_cast<Transport&>(*this), config_.limits,
                                             [this](const std::string& line) { this->log(line); });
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
    slots_.resize(host_->peerCount);
    host_->checksum = enet_crc32;
    host_->intercept = interceptDatagram;
    host_->duplicatePeers = config_.peersPerAddress;
    connects_.tokens = 2 * config_.connectsPerSecond;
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
        enet_host_destroy(host_);  // frees the queued packets, which still count into slots_
    }
}

double EnetServer::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void EnetServer::log(const std::string& line) {
    double t = now();
    if (t - logSecond_ >= 1.0) {
        logSecond_ = t;
        logLinesThisSecond_ = 0;
    }
    if (++logLinesThisSecond_ > config_.logLinesPerSecond) {
        ++tstats_.logDropped;
        return;
    }
    if (log_) log_(line);
}

// ---------------------------------------------------------------- [SECTION] serving

void EnetServer::poll(std::uint32_t timeoutMs) {
    if (!host_) return;
    tServicing = this;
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
                slots_[static_cast<std::size_t>(ev.peer - host_->peers)].backlogged =
                    false;  // a new connection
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
        dropBacklogged();
        r = enet_host_service(host_, &ev, 0);
    }
    sweep();
    keepResendsPrompt();
    service_->tick(now());
    enet_host_flush(host_);
    tServicing = nullptr;
}

bool EnetServer::takeToken(Bucket& b, double rate, double burst, double t) {
    b.tokens = std::min(burst, b.tokens + (t - b.at) * rate);
    b.at = t;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

// Sees every datagram before ENet does; 1 drops it.
int EnetServer::intercept() {
    const std::uint8_t* d = host_->receivedData;
    std::size_t n = host_->receivedDataLength;
    if (n < kPeerIdBytes) return 1;
    std::uint16_t word;
    std::memcpy(&word, d, sizeof word);
    word = ntohs(word);
    if ((word & ~ENET_PROTOCOL_HEADER_FLAG_MASK & ~ENET_PROTOCOL_HEADER_SESSION_MASK) !=
        ENET_PROTOCOL_MAXIMUM_PEER_ID)
        return 0;  // for a peer: ENet checks it against the peer's checksum, address and session
    std::size_t header = kPeerIdBytes + ((word & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? kSentTimeBytes : 0);
    bool current = n == header + kChecksumBytes + kConnectBytes &&
                   (d[header + kChecksumBytes] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_CONNECT;
    bool old = n == header + kConnectBytes &&
               (d[header] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_CONNECT;
    if (!current && !old) return 1;  // nothing but a request may come without a peer

    double t = now();
    std::uint32_t from = host_->receivedAddress.host;
    if (addressConnects_.size() >= kMaxAddressBuckets) {
        // A bucket refills in two seconds (its burst is two seconds' rate): older ones are full.
        std::erase_if(addressConnects_, [&](const auto& kv) { return t - kv.second.at > 2.0; });
        if (addressConnects_.size() >= kMaxAddressBuckets) addressConnects_.clear();
    }
    auto [it, fresh] = addressConnects_.try_emplace(from);
    if (fresh) it->second = Bucket{2 * config_.addressConnectsPerSecond, t};
    if (!takeToken(it->second, config_.addressConnectsPerSecond, 2 * config_.addressConnectsPerSecond, t) ||
        !takeToken(connects_, config_.connectsPerSecond, 2 * config_.connectsPerSecond, t)) {
        ++tstats_.connectsRefused;
        return 1;
    }
    if (current) return 0;

    // A client of protocol 1 sends no checksum, and ENet would drop its request unanswered. One
    // datagram of ten bytes (smaller than the request) ends its attempt with the reason.
    ++tstats_.connectsRefused;
    char ip[64] = "?";
    enet_address_get_host_ip(&host_->receivedAddress, ip, sizeof ip);
    log("refused: connection request from " + std::string(ip) +
        " without a checksum (a client older than protocol 2; this server speaks " +
        std::to_string(net::proto::kProtocolVersion) + ")");
    ENetProtocolConnect connect;
    std::memcpy(&connect, d + header, sizeof connect);
    std::uint8_t reply[kPeerIdBytes + sizeof(ENetProtocolDisconnect)] = {};
    std::uint16_t peerId =
        htons(static_cast<std::uint16_t>(ntohs(connect.outgoingPeerID) & ENET_PROTOCOL_MAXIMUM_PEER_ID));
    std::memcpy(reply, &peerId, sizeof peerId);
    ENetProtocolDisconnect disconnect{};
    disconnect.header.command = ENET_PROTOCOL_COMMAND_DISCONNECT;
    disconnect.header.channelID = 0xFF;
    disconnect.data = htonl(static_cast<std::uint32_t>(net::proto::DisconnectCode::ProtocolMismatch));
    std::memcpy(reply + kPeerIdBytes, &disconnect, sizeof disconnect);
    ENetBuffer buf{reply, sizeof reply};
    enet_socket_send(host_->socket, &host_->receivedAddress, &buf, 1);
    return 1;
}

// ---------------------------------------------------------------- [SECTION] peer limits

void EnetServer::sweep() {
    double t = now();
    if (t - lastSweep_ < kSweepInterval) return;
    lastSweep_ = t;
    const double handshake = config_.handshakeTimeoutMs / 1000.0;
    const double silence = config_.timeoutMs / 1000.0;
    for (ClientId id : service_->idleClients(t, silence, handshake)) {
        auto it = peers_.find(id);
        if (it == peers_.end()) continue;
        ++tstats_.silentReset;
        reset(it->second, "sent no message for the silence timeout, or no Hello in time", true, true);
    }
    for (std::size_t i = 0; i < host_->peerCount; ++i) {
        ENetPeer* p = &host_->peers[i];
        Slot& s = slots_[i];
        if (p->state == ENET_PEER_STATE_DISCONNECTED) {
            s.state = 0;
            continue;
        }
        if (s.state == 0 || p->connectID != s.connectID) {
            s.connectID = p->connectID;
            s.state = p->state;
            s.since = s.heard = t;
            s.seenData = p->incomingDataTotal;
            s.backlogged = false;
        }
        if (p->state != s.state) {
            s.state = p->state;
            s.since = t;
        }
        if (p->incomingDataTotal != s.seenData) {
            s.seenData = p->incomingDataTotal;
            s.heard = t;
        }
        if (opening(p->state)) {
            // ENet resends its answer to a request until the handshake completes: to a forged
            // address that would reflect several times the request's bytes. The client resends
            // its request instead, and each request gets one answer.
            for (ENetListIterator c = enet_list_begin(&p->sentReliableCommands);
                 c != enet_list_end(&p->sentReliableCommands); c = enet_list_next(c)) {
                auto* cmd = reinterpret_cast<ENetOutgoingCommand*>(c);
                cmd->roundTripTimeout =
                    std::max<enet_uint32>(cmd->roundTripTimeout, 2 * config_.handshakeTimeoutMs);
                cmd->roundTripTimeoutLimit = std::max(cmd->roundTripTimeoutLimit, 2 * cmd->roundTripTimeout);
            }
            if (t - s.since > handshake) {
                ++tstats_.handshakesExpired;
                reset(p, "did not finish its handshake", false);
            }
        } else if (closing(p->state) && t - s.since > handshake) {
            ++tstats_.handshakesExpired;
            reset(p, "did not finish closing its connection", false);
        } else if (t - s.heard > silence) {
            ++tstats_.silentReset;
            reset(p, "sent nothing for the silence timeout", true, true);
        }
    }
}

// A datagram lost on the way to a player holds every later remote call of the ordered channel
// until ENet sends it again. For a peer that takes in what it is sent, its first two resends come
// about a round trip apart instead of after ENet's cautious, doubling waits; later tries, and every
// resend to a peer with a quarter of its byte cap queued (a slow receiver), keep ENet's backoff.
void EnetServer::keepResendsPrompt() {
    constexpr enet_uint16 kPromptAttempts = 2;
    const double t = now();
    if (t - lastPrompt_ < kSweepInterval) return;
    lastPrompt_ = t;
    for (auto& [id, peer] : peers_)
        if (slots_[static_cast<std::size_t>(peer - host_->peers)].queued < config_.maxQueuedBytes / 4)
            net::keepResendsPrompt(peer, kPromptAttempts);
}

void EnetServer::reset(ENetPeer* peer, const char* why, bool notify, bool keepPlace) {
    ClientId id = idOf(peer);
    peer->data = nullptr;
    if (id) {
        log("drop: client " + std::to_string(id) + " " + why);
        peers_.erase(id);
        service_->disconnected(id, !keepPlace);
    }
    if (notify)
        enet_peer_disconnect_now(peer, static_cast<std::uint32_t>(net::proto::DisconnectCode::Silent));
    else
        enet_peer_reset(peer);
    slots_[static_cast<std::size_t>(peer - host_->peers)].state = 0;
    dropBacklogged();
}

void EnetServer::dropBacklogged() {
    while (!backlogged_.empty()) {
        ClientId id = backlogged_.back();
        backlogged_.pop_back();
        auto it = peers_.find(id);
        if (it == peers_.end()) continue;
        ENetPeer* peer = it->second;
        ++tstats_.backlogDrops;
        log("drop: client " + std::to_string(id) + " takes in too little: more than " +
            std::to_string(config_.maxQueuedBytes) + " bytes queued to it");
        peers_.erase(it);
        peer->data = nullptr;
        // Discards what is queued and says why; the closing limit ends it if the peer never answers.
        enet_peer_disconnect(peer, static_cast<std::uint32_t>(net::proto::DisconnectCode::Backlog));
        service_->disconnected(id);  // may queue reports to others, and find more backlogs
    }
}

std::size_t EnetServer::peersInUse() const {
    std::size_t n = 0;
    for (std::size_t i = 0; host_ && i < host_->peerCount; ++i)
        n += host_->peers[i].state != ENET_PEER_STATE_DISCONNECTED;
    return n;
}

// ---------------------------------------------------------------- [SECTION] transport

void EnetServer::send(ClientId to, const net::Bytes& message, std::uint8_t channel) {
    auto it = peers_.find(to);
    if (it == peers_.end()) return;
    Slot& s = slots_[static_cast<std::size_t>(it->second - host_->peers)];
    if (s.backlogged) return;
    if (s.queued + message.size() > config_.maxQueuedBytes) {
        s.backlogged = true;
        backlogged_.push_back(to);
        return;
    }
    std::uint32_t flags = channel == net::proto::kReliableChannel ? ENET_PACKET_FLAG_RELIABLE : 0;
    ENetPacket* p = enet_packet_create(message.data(), message.size(), flags);
    if (!p) return;
    p->userData = &s.queued;
    p->freeCallback = onPacketFreed;
    s.queued += p->dataLength;
    if (enet_peer_send(it->second, channel, p) != 0) enet_packet_destroy(p);
}

void EnetServer::drop(ClientId who, net::proto::DisconnectCode why) {
    auto it = peers_.find(who);
    if (it == peers_.end()) return;
    // After the queued answers (the error that says why) have gone out; a flood at once, since
    // ENet keeps taking in a peer's data while it waits.
    if (why == net::proto::DisconnectCode::Flood)
        enet_peer_disconnect(it->second, static_cast<std::uint32_t>(why));
    else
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
    auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    char buf[768];
    std::snprintf(buf, sizeof buf,
                  "status: %zu clients, %zu rooms, %zu players in rooms, %.0f msg/s in, %.0f msg/s relayed, "
                  "%llu refused, %llu malformed, %llu rate-limited, %llu dropped, %zu peers, "
                  "%llu silent reset, %llu handshakes expired, %llu connects refused, %llu backlog drops, "
                  "%llu over relay budget, %llu log lines dropped, %llu bytes in, %llu bytes out, "
                  "%llu calls taken twice, %zu bytes of calls held, %llu held calls dropped",
                  s.clients, s.rooms, s.playersInRooms, in, out, u(s.refused), u(s.malformed),
                  u(s.rateLimited), u(s.dropped), peersInUse(), u(tstats_.silentReset),
                  u(tstats_.handshakesExpired), u(tstats_.connectsRefused), u(tstats_.backlogDrops),
                  u(s.relayBudgetDropped), u(tstats_.logDropped), u(host_ ? host_->totalReceivedData : 0),
                  u(host_ ? host_->totalSentData : 0), u(s.duplicateCalls), s.heldCallBytes,
                  u(s.heldCallsDropped));
    return buf;
}

std::uint64_t EnetServer::queuedBytes() const {
    std::uint64_t total = 0;
    for (const Slot& s : slots_)
        total += s.queued;
    return total;
}

}  // namespace rv::server
