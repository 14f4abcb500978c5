#include "enet_server.h"

#include <arpa/inet.h>
#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "datagram_batch.h"
#include "datagram_checksum.h"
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
// ENet's answer to a connection request, with its header.
constexpr std::size_t kAnswerBytes =
    kPeerIdBytes + kSentTimeBytes + kChecksumBytes + sizeof(ENetProtocolVerifyConnect);
// How often each peer slot is looked at for the handshake, closing and silence limits and the
// prompt resends (a share of the slots each round); the service's own timers (silence, away,
// kept places: all in seconds) and their walk of every client run less often.
constexpr double kSweepInterval = 0.01;
constexpr double kTimerInterval = 0.1;
// Resends stay prompt for the first tries of a datagram to a peer with less than this share of
// its byte cap queued.
constexpr enet_uint16 kPromptAttempts = 2;
// Addresses whose request rates are tracked at once; full buckets are forgotten first.
constexpr std::size_t kMaxAddressBuckets = 65536;
// Datagrams an ENet service call takes in at most (ENet's own limit); a call that took as
// many likely left more in the socket.
constexpr std::uint32_t kFullServiceLoad = 256;
// ENet's ceiling of peers per host.
constexpr std::size_t kMaxPeersPerHost = 4095;
// Peer slots a host walks at the least, and the headroom above its highest slot in use.
constexpr std::size_t kMinPeerSlots = 32;
std::size_t headroom(std::size_t used) {
    return std::max<std::size_t>(kMinPeerSlots, used / 8);
}

}  // namespace

int interceptDatagram(ENetHost* host, ENetEvent*) {
    return tServicing ? tServicing->intercept(host) : 0;
}

EnetServer::EnetServer(ServerConfig config, RoomService::LogSink log)
    : config_(std::move(config)), log_(std::move(log)) {
    service_ = std::make_unique<RoomService>(static_cast<Transport&>(*this), config_.limits,
                                             [this](const std::string& line) { this->log(line); });
    enet_initialize();  // nothing to set up on POSIX systems; kept for other platforms
    // With port 0 the first host takes any free port and the others the ports after it; a taken
    // one means another try from another free port.
    for (int attempt = 0; attempt < (config_.port == 0 ? 16 : 1); ++attempt)
        if (openHosts(config_.port)) break;
    if (hosts_.empty()) return;
    host_ = hosts_.front().enet;
    port_ = hosts_.front().port;
    if (batchingAvailable()) {
        for (Host& h : hosts_)
            batchDatagrams(h.enet->socket);
    } else {
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            log("datagram batching off: ENet's socket calls do not reach the server's own, so each "
                "datagram takes a system call of its own");
    }
    connects_.tokens = 2 * config_.connectsPerSecond;
}

bool EnetServer::openHosts(std::uint16_t basePort) {
    ENetAddress addr{};
    if (enet_address_set_host_ip(&addr, config_.address.c_str()) != 0 &&
        enet_address_set_host(&addr, config_.address.c_str()) != 0) {
        error_ = "cannot resolve address \"" + config_.address + "\"";
        return false;
    }
    const std::size_t count = portsTaken(config_);
    std::vector<Host> hosts;
    auto close = [&] {
        for (Host& h : hosts) {
            h.enet->peerCount = h.allocated;
            enet_host_destroy(h.enet);
        }
        return false;
    };
    for (std::size_t i = 0; i < count; ++i) {
        Host h;
        h.capacity = config_.peerLimit / count + (i < config_.peerLimit % count ? 1 : 0);
        h.allocated = h.capacity;
        std::uint32_t port = i == 0 ? basePort : static_cast<std::uint32_t>(hosts.front().port) + i;
        if (port > 65535) return close();
        addr.port = static_cast<std::uint16_t>(port);
        h.enet = enet_host_create(&addr, h.allocated, net::proto::kChannelCount, 0, 0);
        if (!h.enet) {
            error_ = "cannot listen on " + config_.address + ":" + std::to_string(port) +
                     " (address in use, or not this machine's)";
            return close();
        }
        ENetHost* e = h.enet;
        e->checksum = datagramChecksum;
        e->intercept = interceptDatagram;
        e->duplicatePeers = config_.peersPerAddress;
        // ENet's own ceilings sit above the service's message cap, so a moderately oversized
        // message reaches the service (and gets a clear refusal) while a huge one never gets
        // buffered.
        e->maximumPacketSize = std::max<std::size_t>(4 * config_.limits.maxMessageBytes, 64 * 1024);
        e->maximumWaitingData = 1024 * 1024;
        // Room for bursts of datagrams between two polls; the kernel caps this at
        // net.core.rmem_max (and wmem_max), so raising those lets a busy server absorb larger bursts.
        enet_socket_set_option(e->socket, ENET_SOCKOPT_RCVBUF, 8 * 1024 * 1024);
        enet_socket_set_option(e->socket, ENET_SOCKOPT_SNDBUF, 8 * 1024 * 1024);
        ENetAddress bound{};
        h.port = enet_socket_get_address(e->socket, &bound) == 0 ? bound.port : addr.port;
        h.slots.resize(h.allocated);
        e->peerCount = std::min(h.allocated, kMinPeerSlots);
        hosts.push_back(std::move(h));
    }
    hosts_ = std::move(hosts);
    return true;
}

EnetServer::~EnetServer() {
    if (hosts_.empty()) return;
    shutdown();
    for (Host& h : hosts_) {
        host_ = h.enet;
        for (Slot& s : h.slots)
            discardPending(s);
        h.enet->peerCount = h.allocated;
        enet_host_destroy(h.enet);  // frees the queued packets, which still count into the slots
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

bool EnetServer::poll(std::uint32_t timeoutMs) {
    if (hosts_.empty()) return false;
    tServicing = this;
    bool queued = false;  // events a round cut short left in ENet's queue
    for (Host& h : hosts_)
        queued = queued || !enet_list_empty(&h.enet->dispatchQueue);
    // One host waits inside its own service call (a wait in poll(2) before service calls without
    // one answered about a millisecond later, as measured); with several, the one with the most
    // peers waits, at most a millisecond, so traffic to the others waits no longer than that.
    const std::uint32_t ownWait = queued               ? 0
                                  : hosts_.size() == 1 ? timeoutMs
                                                       : std::min<std::uint32_t>(timeoutMs, 1);
    // Bounded in time, so a flood cannot keep the round's timers from running.
    const double roundEnd = now() + config_.roundBudgetMs / 1000.0;
    bool cut = false;
    firstHost_ = 0;
    for (std::size_t i = 1; i < hosts_.size(); ++i)
        if (hosts_[i].used > hosts_[firstHost_].used) firstHost_ = i;
    for (std::size_t k = 0; k < hosts_.size() && !cut; ++k) {
        Host& h = hosts_[(firstHost_ + k) % hosts_.size()];
        host_ = h.enet;
        // A service call receives what has come in (up to 256 datagrams) between two walks over
        // the host's peers; what it queued is then taken from ENet's queue without another walk.
        // When the queue is empty the round's answers so far go to ENet. Only a service call
        // that took in a full load, or that ENet ended early to hand out a connect or
        // disconnect, is followed by another in the same round: what trickles in
        // while a round works waits for the next (a tick at most), rather than costing two more
        // walks over every peer for a few datagrams each time.
        ENetEvent ev;
        std::uint32_t receivedBefore = host_->totalReceivedPackets;
        int r = enet_host_service(host_, &ev, k == 0 ? ownWait : 0);
        bool cutShort = false;  // ENet ended its reading early to hand out a connect or disconnect
        while (r > 0 && !cut) {
            cutShort = cutShort || ev.type != ENET_EVENT_TYPE_RECEIVE;
            handle(ev);
            dropBacklogged();
            if (now() >= roundEnd) {
                cut = true;  // what is left waits in ENet's queue or the socket for the next round
                break;
            }
            r = enet_host_check_events(host_, &ev);
            if (r == 0) {
                handOver();
                const bool fullLoad = host_->totalReceivedPackets - receivedBefore >= kFullServiceLoad;
                if ((fullLoad || cutShort) && datagramsWaiting(host_->socket)) {
                    receivedBefore = host_->totalReceivedPackets;
                    cutShort = false;
                    r = enet_host_service(host_, &ev, 0);
                }
            }
        }
    }
    // What the round answered leaves first. Then the service's own timers (away after seconds,
    // places kept for a minute) run with the sweep, a share of the clients each round; what
    // they send leaves with the next round's answers. Silence is judged only up to the last
    // round that read everything: after a stall, a round cut short has not yet read what the
    // clients sent meanwhile. A flood that cuts every round holds that time back 10 s at most.
    const double t = now();
    flushRound();
    for (Host& h : hosts_)
        flushDatagrams(h.enet->socket);
    if (!cut) heardAllAt_ = t;
    timerTime_ = std::max(timerTime_, cut ? std::max(heardAllAt_, t - 10.0) : t);
    sweep(timerTime_);
    tServicing = nullptr;
    return cut;
}

void EnetServer::handle(ENetEvent& ev) {
    switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            ClientId id = nextClient_++;
            ev.peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
            enet_peer_timeout(ev.peer, ENET_PEER_TIMEOUT_LIMIT, config_.timeoutMs, config_.timeoutMs);
            net::configureForRealtime(ev.peer);
            // The client's ENet pings every half second and this side answers; the silence sweep
            // judges a client gone by what it sends. ENet's own pings from this side (two
            // datagrams a second each way for a client in a lobby) are left for a quarter of
            // the silence timeout without an acknowledgement.
            enet_peer_ping_interval(ev.peer,
                                    std::max<std::uint32_t>(ENET_PEER_PING_INTERVAL, config_.timeoutMs / 4));
            peers_[id] = ev.peer;
            slotOf(ev.peer).backlogged = false;  // a new connection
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
                discardPending(slotOf(ev.peer));
                // A goodbye carries the client's reason; a lost connection (timeout) none.
                service_->disconnected(
                    id, ev.data == static_cast<std::uint32_t>(net::proto::DisconnectCode::ClientRequest));
            }
            ev.peer->data = nullptr;
            break;
        }
        case ENET_EVENT_TYPE_NONE:
            break;
    }
}

// Hands each peer its packets of this round in the order they were made, then sends: one pass
// over the peers, and one datagram per peer where the round's packets fit in it.
void EnetServer::handOver() {
    for (ClientId id : dirty_) {
        auto it = peers_.find(id);
        if (it != peers_.end()) sendPending(slotOf(it->second), it->second);
    }
    if (!dirty_.empty()) needFlush_ = true;
    dirty_.clear();
}

void EnetServer::flushRound() {
    handOver();
    // A flush walks every peer: skipped when the round queued nothing (ENet's service calls
    // have sent its own acknowledgements and pings).
    if (!needFlush_) return;
    needFlush_ = false;
    for (Host& h : hosts_)
        enet_host_flush(h.enet);
}

void EnetServer::sendPending(Slot& s, ENetPeer* peer) {
    for (auto& [channel, packet] : s.pending)
        if (enet_peer_send(peer, channel, packet) != 0) enet_packet_destroy(packet);
    s.pending.clear();
}

void EnetServer::discardPending(Slot& s) {
    for (auto& entry : s.pending)
        enet_packet_destroy(entry.second);
    s.pending.clear();
}

EnetServer::Host& EnetServer::hostOf(ENetHost* host) {
    for (Host& h : hosts_)
        if (h.enet == host) return h;
    return hosts_.front();  // never reached: every peer belongs to one of the hosts
}

EnetServer::Slot& EnetServer::slotOf(ENetPeer* peer) {
    Host& h = hostOf(peer->host);
    return h.slots[static_cast<std::size_t>(peer - h.enet->peers)];
}

void EnetServer::fitPeerCount(Host& h, bool grow) {
    ENetHost* e = h.enet;
    std::size_t used = 0, highest = 0;
    for (std::size_t i = 0; i < e->peerCount; ++i)
        if (e->peers[i].state != ENET_PEER_STATE_DISCONNECTED) {
            ++used;
            highest = i + 1;
        }
    h.used = used;
    // ENet gives a request the first free slot, so the slots in use gather at the low end.
    std::size_t want = std::max(highest + headroom(used), kMinPeerSlots);
    if (grow && used >= e->peerCount) want = std::max(want, e->peerCount + headroom(used));
    if (want < e->peerCount && !grow) e->peerCount = std::min(h.allocated, want);
    if (want > e->peerCount) e->peerCount = std::min(h.allocated, want);
}

bool EnetServer::takeToken(Bucket& b, double rate, double burst, double t) {
    b.tokens = std::min(burst, b.tokens + (t - b.at) * rate);
    b.at = t;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

// Sees every datagram before ENet does; 1 drops it.
int EnetServer::intercept(ENetHost* host) {
    host_ = host;
    const std::uint8_t* d = host_->receivedData;
    std::size_t n = host_->receivedDataLength;
    if (n < kPeerIdBytes) return 1;
    std::uint16_t word;
    std::memcpy(&word, d, sizeof word);
    word = ntohs(word);
    const std::uint16_t peerId = word & ~ENET_PROTOCOL_HEADER_FLAG_MASK & ~ENET_PROTOCOL_HEADER_SESSION_MASK;
    if (peerId != ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        // For a peer: ENet checks it against the peer's checksum, address and session.
        if (peerId < host_->peerCount) answerAgainIfHeard(&host_->peers[peerId], n);
        return 0;
    }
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
    if (current) {
        Host& h = hostOf(host_);
        fitPeerCount(h, true);
        if (h.used < h.capacity) return 0;
        // Full: said before ENet spends a slot on it, with a port of this shard that has room.
        ++tstats_.refusedFull;
        std::uint16_t other = 0;
        std::size_t room = 0;
        for (Host& o : hosts_) {
            if (&o == &h) continue;
            fitPeerCount(o, false);  // counted afresh: a place freed since the last sweep counts
            if (o.capacity > o.used && o.capacity - o.used > room) {
                room = o.capacity - o.used;
                other = o.port;
            }
        }
        refuse(net::proto::serverFullCode(other), header, true);
        return 1;
    }

    // A client of protocol 1 sends no checksum, and ENet would drop its request unanswered. One
    // datagram of ten bytes (smaller than the request) ends its attempt with the reason.
    ++tstats_.connectsRefused;
    char ip[64] = "?";
    enet_address_get_host_ip(&host_->receivedAddress, ip, sizeof ip);
    log("refused: connection request from " + std::string(ip) +
        " without a checksum (a client older than protocol 2; this server speaks " +
        std::to_string(net::proto::kProtocolVersion) + ")");
    refuse(static_cast<std::uint32_t>(net::proto::DisconnectCode::ProtocolMismatch), header, false);
    return 1;
}

// A peer whose handshake answer went out once (the sweep holds ENet's resends back) but whose
// acknowledgement never took: ENet then leaves it half-open on this side while the client counts
// itself connected, until the handshake limit ends it. Once the client has sent, from the
// request's address, as many bytes as the answer has, the answer is sent once more, so the bytes
// sent to an address never outweigh the bytes that came from it.
void EnetServer::answerAgainIfHeard(ENetPeer* p, std::size_t bytes) {
    if (p->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT || p->address.host != host_->receivedAddress.host ||
        p->address.port != host_->receivedAddress.port)
        return;
    Slot& s = hostOf(host_).slots[static_cast<std::size_t>(p - host_->peers)];
    if (s.answerConnectID != p->connectID) {
        s.answerConnectID = p->connectID;
        s.heardWhileOpening = 0;
        s.answeredAgain = false;
    }
    if (s.answeredAgain) return;
    s.heardWhileOpening += bytes;
    if (s.heardWhileOpening < kAnswerBytes) return;
    s.answeredAgain = true;
    bool any = false;
    for (ENetListIterator c = enet_list_begin(&p->sentReliableCommands);
         c != enet_list_end(&p->sentReliableCommands); c = enet_list_next(c)) {
        reinterpret_cast<ENetOutgoingCommand*>(c)->roundTripTimeout = 0;  // due at the next service
        any = true;
    }
    if (any) p->nextTimeout = host_->serviceTime;
}

// Answers the connection request in hand with ENet's DISCONNECT carrying `code`: one datagram,
// smaller than the request, checksummed as the connecting peer checks it when it sent one.
void EnetServer::refuse(std::uint32_t code, std::size_t header, bool checksum) {
    const std::uint8_t* d = host_->receivedData;
    ENetProtocolConnect connect;
    std::memcpy(&connect, d + header + (checksum ? kChecksumBytes : 0), sizeof connect);
    std::uint8_t reply[kPeerIdBytes + kChecksumBytes + sizeof(ENetProtocolDisconnect)] = {};
    std::uint16_t peerId =
        htons(static_cast<std::uint16_t>(ntohs(connect.outgoingPeerID) & ENET_PROTOCOL_MAXIMUM_PEER_ID));
    std::memcpy(reply, &peerId, sizeof peerId);
    std::size_t at = kPeerIdBytes + (checksum ? kChecksumBytes : 0);
    ENetProtocolDisconnect disconnect{};
    disconnect.header.command = ENET_PROTOCOL_COMMAND_DISCONNECT;
    disconnect.header.channelID = 0xFF;
    disconnect.data = htonl(code);
    std::memcpy(reply + at, &disconnect, sizeof disconnect);
    ENetBuffer buf{reply, at + sizeof disconnect};
    if (checksum) {
        // ENet seeds the sum with the connection's id in the checksum's place.
        std::memcpy(reply + kPeerIdBytes, &connect.connectID, kChecksumBytes);
        enet_uint32 sum = datagramChecksum(&buf, 1);
        std::memcpy(reply + kPeerIdBytes, &sum, kChecksumBytes);
    }
    enet_socket_send(host_->socket, &host_->receivedAddress, &buf, 1);
}

// ---------------------------------------------------------------- [SECTION] peer limits

void EnetServer::sweep(double t) {
    const double real = now();
    // Each round walks its share of the slots, so that every slot is seen once per interval:
    // spread over the rounds, the walk adds no long round every interval. The service's timers
    // (silence, away after seconds, places kept for a minute) walk their share of the clients
    // the same way, once over every client per timer interval.
    const double share = std::clamp((real - lastSweep_) / kSweepInterval, 0.0, 1.0);
    const double timerShare = std::clamp((real - lastSweep_) / kTimerInterval, 0.0, 1.0);
    lastSweep_ = real;
    const double handshake = config_.handshakeTimeoutMs / 1000.0;
    const double silence = config_.timeoutMs / 1000.0;
    idle_.clear();
    service_->tickShare(t, timerShare, silence, handshake, idle_);
    for (ClientId id : idle_) {
        auto it = peers_.find(id);
        if (it == peers_.end()) continue;
        ++tstats_.silentReset;
        reset(it->second, "sent no message for the silence timeout, or no Hello in time", true, true);
    }
    for (Host& h : hosts_)
        sweep(h, t, share);
}

void EnetServer::sweep(Host& h, double t, double share) {
    host_ = h.enet;
    const double handshake = config_.handshakeTimeoutMs / 1000.0;
    const double silence = config_.timeoutMs / 1000.0;
    const auto slots = static_cast<std::size_t>(std::ceil(share * static_cast<double>(h.enet->peerCount)));
    for (std::size_t k = 0; k < slots; ++k) {
        if (h.sweepAt >= h.enet->peerCount) {
            // A whole pass: the slots walked fit to the slots in use.
            fitPeerCount(h, false);
            h.sweepAt = 0;
        }
        const std::size_t i = h.sweepAt++;
        ENetPeer* p = &h.enet->peers[i];
        Slot& s = h.slots[i];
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
        } else if (p->data && s.queued < config_.maxQueuedBytes / 4) {
            // A datagram lost on the way to a player holds every later remote call of the
            // ordered channel until ENet sends it again. For a peer that takes in what it is
            // sent, its first two resends come about a round trip apart instead of after ENet's
            // cautious, doubling waits; later tries, and every resend to a peer with a quarter of
            // its byte cap queued (a slow receiver), keep ENet's backoff.
            net::keepResendsPrompt(p, kPromptAttempts);
        }
    }
}

void EnetServer::reset(ENetPeer* peer, const char* why, bool notify, bool keepPlace) {
    ClientId id = idOf(peer);
    peer->data = nullptr;
    if (id) {
        log("drop: client " + std::to_string(id) + " " + why);
        peers_.erase(id);
        service_->disconnected(id, !keepPlace);
    }
    Slot& s = slotOf(peer);
    discardPending(s);
    if (notify)
        enet_peer_disconnect_now(peer, static_cast<std::uint32_t>(net::proto::DisconnectCode::Silent));
    else
        enet_peer_reset(peer);
    s.state = 0;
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
        discardPending(slotOf(peer));
        // Discards what is queued and says why; the closing limit ends it if the peer never answers.
        enet_peer_disconnect(peer, static_cast<std::uint32_t>(net::proto::DisconnectCode::Backlog));
        needFlush_ = true;
        service_->disconnected(id);  // may queue reports to others, and find more backlogs
    }
}

std::size_t EnetServer::peersInUse() const {
    std::size_t n = 0;
    for (const Host& h : hosts_)
        for (std::size_t i = 0; i < h.enet->peerCount; ++i)
            n += h.enet->peers[i].state != ENET_PEER_STATE_DISCONNECTED;
    return n;
}

std::uint64_t EnetServer::datagramsSent() const {
    std::uint64_t n = 0;
    for (const Host& h : hosts_)
        n += h.enet->totalSentPackets;
    return n;
}

std::size_t EnetServer::peerSlotsWalked() const {
    std::size_t n = 0;
    for (const Host& h : hosts_)
        n += h.enet->peerCount;
    return n;
}

// ---------------------------------------------------------------- [SECTION] transport

void EnetServer::send(ClientId to, const net::Bytes& message, std::uint8_t channel) {
    auto it = peers_.find(to);
    if (it == peers_.end()) return;
    Slot& s = slotOf(it->second);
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
    if (s.pending.empty()) dirty_.push_back(to);
    s.pending.emplace_back(channel, p);
}

void EnetServer::drop(ClientId who, net::proto::DisconnectCode why) {
    auto it = peers_.find(who);
    if (it == peers_.end()) return;
    // The error that says why goes to ENet first, to leave before the disconnect.
    sendPending(slotOf(it->second), it->second);
    // After the queued answers have gone out; a flood at once, since ENet keeps taking in a
    // peer's data while it waits.
    if (why == net::proto::DisconnectCode::Flood)
        enet_peer_disconnect(it->second, static_cast<std::uint32_t>(why));
    else
        enet_peer_disconnect_later(it->second, static_cast<std::uint32_t>(why));
    needFlush_ = true;
}

void EnetServer::shutdown() {
    if (hosts_.empty() || peers_.empty()) return;
    for (auto& [id, peer] : peers_) {
        discardPending(slotOf(peer));
        enet_peer_disconnect_now(peer,
                                 static_cast<std::uint32_t>(net::proto::DisconnectCode::ServerShutdown));
    }
    peers_.clear();
    dirty_.clear();
    for (Host& h : hosts_) {
        enet_host_flush(h.enet);
        flushDatagrams(h.enet->socket);
    }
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
    std::uint64_t bytesIn = 0, bytesOut = 0, datagramsIn = 0, datagramsOut = 0;
    for (Host& h : hosts_) {
        bytesIn += h.enet->totalReceivedData;
        bytesOut += h.enet->totalSentData;
        // ENet's 32-bit counts wrap (after hours at full load); the differences do not.
        datagramsIn += static_cast<std::uint32_t>(h.enet->totalReceivedPackets - h.statusIn);
        datagramsOut += static_cast<std::uint32_t>(h.enet->totalSentPackets - h.statusOut);
        h.statusIn = h.enet->totalReceivedPackets;
        h.statusOut = h.enet->totalSentPackets;
    }
    const double datagramsInRate = static_cast<double>(datagramsIn) / dt;
    const double datagramsOutRate = static_cast<double>(datagramsOut) / dt;
    char buf[900];
    std::snprintf(buf, sizeof buf,
                  "status: %zu clients, %zu rooms, %zu players in rooms, %.0f msg/s in, %.0f msg/s relayed, "
                  "%llu refused, %llu malformed, %llu rate-limited, %llu dropped, %zu peers, "
                  "%llu silent reset, %llu handshakes expired, %llu connects refused, %llu backlog drops, "
                  "%llu over relay budget, %llu log lines dropped, %llu bytes in, %llu bytes out, "
                  "%llu calls taken twice, %zu bytes of calls held, %llu held calls dropped, "
                  "%llu refused full, %zu peer slots walked, %.0f datagrams/s in, %.0f datagrams/s out",
                  s.clients, s.rooms, s.playersInRooms, in, out, u(s.refused), u(s.malformed),
                  u(s.rateLimited), u(s.dropped), peersInUse(), u(tstats_.silentReset),
                  u(tstats_.handshakesExpired), u(tstats_.connectsRefused), u(tstats_.backlogDrops),
                  u(s.relayBudgetDropped), u(tstats_.logDropped), u(bytesIn), u(bytesOut),
                  u(s.duplicateCalls), s.heldCallBytes, u(s.heldCallsDropped), u(tstats_.refusedFull),
                  peerSlotsWalked(), datagramsInRate, datagramsOutRate);
    return buf;
}

std::uint64_t EnetServer::queuedBytes() const {
    std::uint64_t total = 0;
    for (const Host& h : hosts_)
        for (const Slot& s : h.slots)
            total += s.queued;
    return total;
}

}  // namespace rv::server
