/*
 * Runs the client side of a networked session over ENet: connecting, matchmaking, rooms, remote
 * calls, networked objects and state streams. Once a frame latePhase() reads the transport into
 * inbound_, dispatch() hands those entries to deliver() or the loss handling, and emit() tells the
 * registered components. Most outgoing messages wait in outbound_ until flushOutbound(). state_
 * decides which requests and replies are accepted, and a lost connection is queued behind the
 * messages that came before it. With a rejoin ticket, a loss in a room leads to repeated attempts
 * to come back, and remote calls the server has not confirmed are sent again.
 */
#include "platform/net/network_client.h"

#include <enet/enet.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/net/network_view.h"
#include "platform/net/resend_timing.h"

namespace rv::net {

using namespace proto;

// ---------------------------------------------------------------- [SECTION] names

const char* toString(DisconnectCause c) {
    switch (c) {
        case DisconnectCause::None:
            return "none";
        case DisconnectCause::ClientRequest:
            return "client request";
        case DisconnectCause::ConnectFailed:
            return "could not connect";
        case DisconnectCause::ConnectionLost:
            return "connection lost";
        case DisconnectCause::ServerShutdown:
            return "server shut down";
        case DisconnectCause::ProtocolMismatch:
            return "protocol mismatch";
        case DisconnectCause::Kicked:
            return "dropped by the server";
        case DisconnectCause::ServerFull:
            return "server full";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return "unknown";
}

const char* toString(ClientState s) {
    switch (s) {
        case ClientState::Disconnected:
            return "disconnected";
        case ClientState::Connecting:
            return "connecting";
        case ClientState::Connected:
            return "connected";
        case ClientState::Joining:
            return "joining";
        case ClientState::InRoom:
            return "in room";
        case ClientState::Rejoining:
            return "coming back into its room";
    }
    return "unknown";
}

namespace {

// The steady clock has no fixed epoch, so these values mean something only on this machine. That
// is enough for sendPing(), because the server's Pong brings the same value back and only the
// difference is used.
std::uint64_t steadyMicros() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Turns the code a server attached to its disconnect into the cause reported to components. The
// choice matters to dispatch(): ConnectionLost, which also stands for codes not listed here, may
// lead to a rejoin, while the other causes end the session.
DisconnectCause causeOf(std::uint32_t code) {
    switch (disconnectCodeOf(code)) {
        case DisconnectCode::ServerFull:
            return DisconnectCause::ServerFull;
        case DisconnectCode::ServerShutdown:
            return DisconnectCause::ServerShutdown;
        case DisconnectCode::ProtocolMismatch:
            return DisconnectCause::ProtocolMismatch;
        case DisconnectCode::Malformed:
        case DisconnectCode::Backlog:
        case DisconnectCode::Flood:
            return DisconnectCause::Kicked;
        default:
            return DisconnectCause::ConnectionLost;
    }
}

// How long a graceful disconnect may take before the transport is simply closed.
constexpr double kCloseGrace = 1.0;
// Upper bounds of the MessagePack framing around a message's variable parts (type, ids, headers
// of strings and byte strings), for keeping within the server's message cap before sending.
constexpr std::size_t kMessageFraming = 64;
constexpr std::size_t kStreamEntryFraming = 16;
// Rate timers compare sums of frame times; this absorbs their rounding.
constexpr double kTimeSlack = 1e-9;
// Other ports of a full server tried on its word before "server full" is reported.
constexpr int kMaxFullHops = 4;

}  // namespace

// ---------------------------------------------------------------- [SECTION] life

// A lookup running on a thread of its own; the client forgets it when it stops waiting, and the
// thread drops its last reference when it ends.
struct NetworkClient::PendingResolve {
    // Guards done and host, which the lookup thread writes and pollResolve() reads.
    std::mutex m;
    // True with an empty host means the lookup ended without an address; false means it is still
    // running.
    bool done = false;
    std::optional<std::uint32_t> host;
};

namespace {

// Blocking lookup, run on the thread started by startTransport(). The result is an IPv4 address in
// network byte order, which is the form ENetAddress::host expects, or nothing when the name has no
// such address.
std::optional<std::uint32_t> systemResolve(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    std::optional<std::uint32_t> out;
    // The first IPv4 entry wins. It is copied out before freeaddrinfo() releases the list it lives
    // in.
    for (addrinfo* a = found; a && !out; a = a->ai_next)
        if (a->ai_family == AF_INET) out = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return out;
}

}  // namespace

NetworkClient::NetworkClient() = default;

// Settings handed over here take precedence: attached() then does not load the settings file.
NetworkClient::NetworkClient(NetworkSettings settings)
    : settingsGiven_(true), settings_(std::move(settings)) {}

// closeTransport() may add the open host to closing_, so it has to run before the loop that
// destroys those hosts. Nothing waits for the server's acknowledgement here.
NetworkClient::~NetworkClient() {
    closeTransport(true);
    for (auto& c : closing_)
        enet_host_destroy(c.host);
    closing_.clear();
}

// Gives the client its clock and log, and loads the settings unless the constructor received them.
// Before this call now() is 0 and log() does nothing.
void NetworkClient::attached(Engine& e) {
    engine_ = &e;
    enet_initialize();  // nothing to set up on POSIX systems; kept for other platforms
    if (!settingsGiven_)
        settings_ = NetworkSettings::load(NetworkSettings::defaultPath(),
                                          [&e](const std::string& line) { e.log().write(line); });
}

void NetworkClient::shutdown(Engine&) {
    closeTransport(true);
}

void NetworkClient::log(const std::string& line) const {
    if (engine_) engine_->log().write(line);
}

// Unscaled time, so a slowed or paused game clock does not stretch the timeouts and send intervals
// computed from it.
double NetworkClient::now() const {
    return engine_ ? engine_->time().unscaledTime : 0;
}

// ---------------------------------------------------------------- [SECTION] connection

bool NetworkClient::connect(const std::string& gameVersion) {
    // A new connection starts only from Disconnected. True means that an attempt has begun, not
    // that it succeeded; the outcome arrives later as onConnected() or onDisconnected().
    if (state_ != ClientState::Disconnected) {
        log(std::string("Network: connect ignored, the client is ") + toString(state_));
        return false;
    }
    if (gameVersion.size() > kMaxNameBytes) {
        log("Network: game version longer than " + std::to_string(kMaxNameBytes) + " bytes");
        return false;
    }
    gameVersion_ = gameVersion;
    // What is left of an earlier session must not steer this one: an old ticket would turn a loss
    // into a rejoin, and an old move would misroute the next Welcome.
    ticket_.reset();
    away_.clear();
    moving_.reset();
    // Set from the settings again because follow() may have pointed these two at another server.
    serverHost_ = settings_.serverAddress;
    serverPort_ = settings_.serverPort;
    // On failure state_ is still Disconnected and no cause has been queued, so the return value is
    // the whole report.
    if (!startTransport()) return false;
    state_ = ClientState::Connecting;
    return true;
}

// Begins one attempt towards serverHost_ and serverPort_, for a first connection, a rejoin or a
// move between servers. It does not touch state_, by which deliver() later tells these cases
// apart. It returns false only when a numeric address was given and the socket or connection could
// not be set up; a failed lookup is reported through inbound_.
bool NetworkClient::startTransport() {
    transportUp_ = false;
    // The default holds until this server's Welcome states its own limit.
    maxMessageBytes_ = kDefaultMaxMessageBytes;
    nextFlushAt_ = nextSerializeAt_ = nextPingAt_ = now();
    // The connect timeout starts here, before any lookup, so a slow name server uses up the same
    // allowance as a slow game server.
    connectStartedAt_ = lastHeardAt_ = now();
    rttMs_ = 0;
    fullHops_ = 0;
    ENetAddress addr{};
    // A numeric address succeeds here (0 means success) and needs no lookup, so the socket is
    // opened at once.
    if (enet_address_set_host_ip(&addr, serverHost_.c_str()) == 0) return openTransport(addr.host);
    // A name: looked up off the frame, since a name server that does not answer can take many
    // seconds.
    auto job = std::make_shared<PendingResolve>();
    // The thread owns copies of the name and resolver and shares only the job. It can therefore
    // outlive the client or an abandoned attempt without touching either.
    std::thread([job, name = serverHost_, resolve = resolver_] {
        std::optional<std::uint32_t> host = resolve ? resolve(name) : systemResolve(name);
        std::lock_guard<std::mutex> lock(job->m);
        job->host = host;
        job->done = true;
    }).detach();
    resolving_ = std::move(job);
    return true;
}

// Creates a host with a single peer and starts the ENet handshake. A port of 0 stands for
// serverPort_. On failure host_ and peer_ are both null and nothing is queued, so the caller
// decides how to report it.
bool NetworkClient::openTransport(std::uint32_t hostAddress, std::uint16_t port) {
    ENetAddress addr{};
    addr.host = hostAddress;
    addr.port = port ? port : serverPort_;
    host_ = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    if (!host_) {
        log("Network: cannot open a UDP socket");
        return false;
    }
    // ENet refuses incoming packets larger than this, before they reach the decoder.
    host_->maximumPacketSize = kMaxServerMessageBytes;
    // A forged datagram must also carry the connection's random id to be taken.
    host_->checksum = enet_crc32;
    peer_ = enet_host_connect(host_, &addr, kChannelCount, 0);
    if (!peer_) {
        enet_host_destroy(host_);
        host_ = nullptr;
        log("Network: cannot start a connection");
        return false;
    }
    // The client keeps its own timeouts (checkTimeouts); ENet's, which fire late and unevenly,
    // only back them up.
    const std::uint32_t backstop =
        settings_.connectTimeoutMs + 2 * static_cast<std::uint32_t>(1000 * kPingInterval);
    // The same value serves as minimum and maximum, which gives ENet one fixed limit. It lies two
    // ping intervals beyond the connect timeout so that checkTimeouts() normally acts first. Once
    // connected, pumpTransport() replaces it with one based on the silence timeout.
    enet_peer_timeout(peer_, ENET_PEER_TIMEOUT_LIMIT, backstop, backstop);
    return true;
}

// Takes over a finished lookup on the frame's thread. The lock is held just long enough to copy
// the result, so a lookup still in progress never stalls the frame.
void NetworkClient::pollResolve() {
    if (!resolving_) return;
    std::optional<std::uint32_t> host;
    {
        std::lock_guard<std::mutex> lock(resolving_->m);
        if (!resolving_->done) return;
        host = resolving_->host;
    }
    // Dropped before the result is used, so the same answer cannot be taken twice and
    // checkTimeouts() sees only the host from here on.
    resolving_.reset();
    if (!host) {
        log("Network: cannot resolve server address \"" + printable(serverHost_) + "\"");
        return failConnection(DisconnectCause::ConnectFailed);
    }
    if (!openTransport(*host)) failConnection(DisconnectCause::ConnectFailed);
}

// Tears the transport down without telling the server, and queues the cause instead of acting on
// it. state_ changes only when dispatch() reaches the cause, so messages received before the loss
// are still delivered first, even if a scene load holds them back for a while.
void NetworkClient::failConnection(DisconnectCause cause) {
    resolving_.reset();
    if (host_) {
        enet_host_destroy(host_);
        host_ = nullptr;
        peer_ = nullptr;
    }
    transportUp_ = false;
    outbound_.clear();
    inbound_.push_back(cause);
}

void NetworkClient::checkTimeouts() {
    // With neither a host nor a lookup there is nothing to time. This also keeps a failure whose
    // cause still waits in inbound_ from being reported a second time.
    if (state_ == ClientState::Disconnected || (!host_ && !resolving_)) return;
    const double t = now();
    // An attempt in progress is measured from its start, an established connection from the last
    // message heard. During a move to another server the start counts until the transport is up.
    if (!isConnected() || (moving_ && !transportUp_)) {
        // Coming back, an attempt that has not reached the server yet gives way to a new one soon.
        const double limit = state_ == ClientState::Rejoining && !transportUp_
                                 ? std::min(kRejoinAttemptSeconds, settings_.connectTimeoutMs / 1000.0)
                                 : settings_.connectTimeoutMs / 1000.0;
        if (t - connectStartedAt_ >= limit) {
            log("Network: no answer from " + printable(serverHost_) + ":" + std::to_string(serverPort_) +
                " within " + std::to_string(static_cast<int>(limit * 1000)) + " ms");
            failConnection(DisconnectCause::ConnectFailed);
        }
    } else if (t - lastHeardAt_ >= settings_.timeoutMs / 1000.0) {
        log("Network: nothing heard from the server for " + std::to_string(settings_.timeoutMs) + " ms");
        failConnection(DisconnectCause::ConnectionLost);
    }
}

// Cleans up at once, but components hear of it through the queued cause at the next dispatch().
// Calling it while disconnected does nothing and queues nothing.
void NetworkClient::disconnect() {
    if (state_ == ClientState::Disconnected) return;
    // closeTransport() returns early when no host is open, so a lookup in progress has to be
    // dropped here. Its thread runs on and its result is discarded.
    resolving_.reset();
    ticket_.reset();
    away_.clear();
    moving_.reset();
    collectingReplay_ = false;
    closeTransport(true);
    leftRoom();
    state_ = ClientState::Disconnected;
    inLobby_ = false;
    // What was received but not delivered belonged to the connection that is gone.
    inbound_.clear();
    inbound_.push_back(DisconnectCause::ClientRequest);
}

// Drops the transport as if the server had gone silent, without a goodbye. In a room with a
// ticket, dispatch() then starts the rejoin.
void NetworkClient::loseConnection() {
    if (host_) failConnection(DisconnectCause::ConnectionLost);
}

// Needs ticket_ to be set; dispatch() checks that. The first loss in a room starts the rejoin and
// reports the interruption once. Later calls come from failed attempts and only put off the next
// one.
void NetworkClient::handleLoss(DisconnectCause cause) {
    if (state_ != ClientState::Rejoining) {
        log(std::string("Network: connection lost (") + toString(cause) + "); coming back into " +
            ticket_->room);
        state_ = ClientState::Rejoining;
        // The ticket's lifetime is counted from this moment and is not renewed by failed attempts.
        lostAt_ = now();
        // Due immediately: latePhase() checks this time before it dispatches, so the first attempt
        // begins in the following frame.
        nextRejoinAt_ = now();
        collectingReplay_ = false;
        emit([](NetworkCallbacks& cb) { cb.onConnectionInterrupted(); });
    } else {
        nextRejoinAt_ = now() + kRejoinRetrySeconds;
    }
}

// Starts one attempt, or gives up once the ticket's lifetime has passed since the loss. With a
// lifetime of 30 s and a loss at 100 s, an attempt due at 129 s still starts, while one due at 130
// s ends the session with ConnectionLost.
void NetworkClient::attemptRejoin() {
    if (now() - lostAt_ >= ticket_->ttl) {
        log("Network: could not come back into " + ticket_->room + " in time");
        leftRoom();
        ticket_.reset();
        away_.clear();
        state_ = ClientState::Disconnected;
        emit([](NetworkCallbacks& cb) { cb.onDisconnected(DisconnectCause::ConnectionLost); });
        return;
    }
    if (!startTransport()) nextRejoinAt_ = now() + kRejoinRetrySeconds;
}

// Ends the current transport but leaves state_, the room and the ticket to the caller. With a live
// connection and tellServer set, the host moves to closing_ and drainClosing() finishes the
// farewell; otherwise it is destroyed on the spot.
void NetworkClient::closeTransport(bool tellServer) {
    if (!host_) return;
    if (peer_ && transportUp_ && tellServer) {
        // Has to come before the disconnect, because enet_peer_disconnect() discards what is still
        // queued on the peer.
        flushOutbound();
        enet_peer_disconnect(peer_, static_cast<std::uint32_t>(DisconnectCode::ClientRequest));
        enet_host_flush(host_);
        // Serviced until the server acknowledges, so it hears of the departure at once.
        closing_.push_back(Closing{host_, now() + kCloseGrace});
    } else {
        enet_host_destroy(host_);
    }
    host_ = nullptr;
    peer_ = nullptr;
    transportUp_ = false;
    outbound_.clear();
}

// Services the hosts that closeTransport() has parked, without blocking, until the server
// acknowledges or the grace runs out. A host parked at 10.0 s is destroyed at 11.0 s at the
// latest, as soon as a frame reaches that time.
void NetworkClient::drainClosing() {
    for (std::size_t i = 0; i < closing_.size();) {
        ENetEvent ev;
        bool done = false;
        while (!done && enet_host_service(closing_[i].host, &ev, 0) > 0) {
            // ENet hands a received packet over to the caller, so it must be destroyed even though
            // nobody reads it.
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) done = true;
        }
        if (done || now() >= closing_[i].until) {
            enet_host_destroy(closing_[i].host);
            // The next entry slides into position i, which is why i advances only in the other
            // branch.
            closing_.erase(closing_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

// Reads what the network has for this client without waiting. Pongs are used up here; other valid
// messages go to inbound_ in order of arrival. This also runs while a scene loads, which keeps the
// connection alive and its timers fresh.
void NetworkClient::pumpTransport() {
    if (!host_) return;
    keepResendsPrompt(peer_);
    ENetEvent ev;
    // host_ is tested on each turn because handling a disconnect event may destroy it or put
    // another host in its place.
    while (host_ && enet_host_service(host_, &ev, 0) > 0) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                // Must be set before sendNow(), which drops messages while the transport is down.
                transportUp_ = true;
                configureForRealtime(peer_);
                lastHeardAt_ = now();
                const std::uint32_t backstop =
                    settings_.timeoutMs + 2 * static_cast<std::uint32_t>(1000 * kPingInterval);
                // From here on the backstop follows the silence timeout instead of the connect
                // timeout.
                enet_peer_timeout(peer_, ENET_PEER_TIMEOUT_LIMIT, backstop, backstop);
                sendNow(Hello{kProtocolVersion, gameVersion_});
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                ++counters_.messagesReceived;
                lastHeardAt_ = now();
                std::string why;
                auto m = decodeServerMessage({ev.packet->data, ev.packet->dataLength}, &why);
                enet_packet_destroy(ev.packet);
                // A message that cannot be decoded is counted and dropped, and the connection
                // stays up. It has still refreshed lastHeardAt_, since the server is evidently
                // alive.
                if (!m) {
                    ++counters_.malformedReceived;
                    log("Network: malformed message from the server dropped (" + printable(why) + ")");
                    break;
                }
                if (auto* pong = std::get_if<Pong>(&*m)) {
                    // Measured on arrival, not on delivery: a scene-load hold is not network time.
                    std::uint64_t t = steadyMicros();
                    // The times are unsigned, so a Pong naming a later time than now is skipped
                    // rather than wrapping to a huge value. Adding 500 rounds to the nearest
                    // millisecond: 1499 us gives 1 ms and 1500 us gives 2 ms.
                    if (t >= pong->clientTimeUs)
                        rttMs_ = static_cast<int>((t - pong->clientTimeUs + 500) / 1000);
                    // The Pong also says how many of this client's numbered calls the server has
                    // taken, so those need not be kept for a resend.
                    releaseKeptCalls(pong->rpcTaken);
                    break;
                }
                // Counted on arrival, as the server counts what it relays to this place.
                if (std::holds_alternative<RoomJoined>(*m)) callsReceived_ = 0;
                // The count goes out with each ping and with a Rejoin, and it runs on through an
                // interruption. Counting at delivery would lag behind while a scene load holds the
                // queue.
                if (std::holds_alternative<RpcRelay>(*m)) ++callsReceived_;
                inbound_.push_back(std::move(*m));
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                const DisconnectCode code = disconnectCodeOf(ev.data);
                if (!transportUp_ && code == DisconnectCode::ServerFull && portWithRoomOf(ev.data) != 0 &&
                    fullHops_ < kMaxFullHops) {
                    // A full server that names another of its ports with room: tried there, within
                    // the same connect timeout, and nothing is reported.
                    ++fullHops_;
                    // Copied first, because the peer belongs to the host destroyed on the next
                    // line.
                    const std::uint32_t address = peer_->address.host;
                    enet_host_destroy(host_);
                    host_ = nullptr;
                    peer_ = nullptr;
                    if (!openTransport(address, portWithRoomOf(ev.data)))
                        failConnection(DisconnectCause::ConnectFailed);
                    break;
                }
                // A server that refuses the handshake itself says why only for a protocol mismatch
                // and when it is full.
                failConnection(transportUp_ || code == DisconnectCode::ProtocolMismatch ||
                                       code == DisconnectCode::ServerFull
                                   ? causeOf(ev.data)
                                   : DisconnectCause::ConnectFailed);
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
}

// Sends reliably at once, past outbound_, so it overtakes whatever is queued there. That suits
// Hello, which has to be the first message on a new connection.
void NetworkClient::sendNow(const ClientMessage& m) {
    if (!peer_ || !transportUp_) return;
    Bytes b = encode(m);
    ENetPacket* p = enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE);
    // ENet owns the packet after a successful send; when the send is refused, the caller must
    // destroy it.
    if (p && enet_peer_send(peer_, kReliableChannel, p) != 0) enet_packet_destroy(p);
    enet_host_flush(host_);
    ++counters_.messagesSent;
}

// Carries the send time for the round-trip measurement and the number of remote calls received so
// far. It goes unreliably: a lost ping is replaced by the next one, and a resend would distort the
// measured time.
void NetworkClient::sendPing() {
    if (!peer_ || !transportUp_) return;
    Bytes b = encode(ClientMessage(Ping{steadyMicros(), callsReceived_}));
    ENetPacket* p = enet_packet_create(b.data(), b.size(), 0);
    if (p && enet_peer_send(peer_, kPingChannel, p) != 0) enet_packet_destroy(p);
    enet_host_flush(host_);
    ++counters_.messagesSent;
}

// Encodes immediately, so the caller may change or reuse the message afterwards, as
// serializeViews() does with its batch. While the transport is down the message is dropped without
// a log line.
void NetworkClient::queue(const ClientMessage& m, std::uint8_t channel) {
    if (!peer_ || !transportUp_) return;
    outbound_.push_back(Outbound{encode(m), channel});
}

// Hands the queued messages to ENet in the order they were queued. Those on the reliable channel
// are resent until acknowledged; the others go out unreliable but sequenced, so a late one is
// discarded.
void NetworkClient::flushOutbound() {
    if (!peer_ || !transportUp_ || outbound_.empty()) return;
    for (auto& o : outbound_) {
        std::uint32_t flags = o.channel == kReliableChannel ? ENET_PACKET_FLAG_RELIABLE : 0;
        ENetPacket* p = enet_packet_create(o.bytes.data(), o.bytes.size(), flags);
        if (p && enet_peer_send(peer_, o.channel, p) != 0) enet_packet_destroy(p);
        ++counters_.messagesSent;
    }
    outbound_.clear();
    enet_host_flush(host_);
}

void NetworkClient::setSendRate(int perSecond) {
    // The lower bound keeps the division in latePhase() valid: 0 becomes 1 message tick per
    // second, and 5000 becomes 1000.
    sendRate_ = std::clamp(perSecond, 1, 1000);
}

void NetworkClient::setSerializationRate(int perSecond) {
    serializationRate_ = std::clamp(perSecond, 1, 1000);
}

// ---------------------------------------------------------------- [SECTION] frame

void NetworkClient::latePhase(Engine&) {
    // The order of these steps matters. The transport is read before the timeouts are checked, so
    // after one long frame the messages already waiting refresh lastHeardAt_ before silence is
    // judged. Delivery precedes serialization and flushing, so what callbacks queue or change can
    // leave in the same frame.
    drainClosing();
    if (state_ == ClientState::Rejoining && !host_ && !resolving_ && now() + kTimeSlack >= nextRejoinAt_)
        attemptRejoin();
    pollResolve();
    pumpTransport();
    checkTimeouts();
    // Released here rather than in afterSceneLoad(), so the messages held back are delivered in
    // the late phase like any others.
    if (holding_ && holdSceneLoaded_) holding_ = false;
    if (!holding_) dispatch();

    double t = now();
    if (inRoom() && t + kTimeSlack >= nextSerializeAt_) {
        serializeViews();
        // Advancing from the due time keeps the average rate steady. At 20 per second, a tick due
        // at 1.00 and run at 1.02 is followed by one at 1.05, not 1.07.
        nextSerializeAt_ += 1.0 / serializationRate_;
        // After a stall the missed ticks are skipped instead of sent in a burst: due at 1.00 but
        // run at 1.30, the next one is at 1.35.
        if (nextSerializeAt_ <= t) nextSerializeAt_ = t + 1.0 / serializationRate_;
    }
    if (isConnected() && t + kTimeSlack >= nextPingAt_) {
        // Uses sendNow()'s direct path rather than outbound_, so a low send rate does not delay
        // pings.
        sendPing();
        // Often enough that a short silence timeout never fires on a healthy connection.
        nextPingAt_ = t + std::min(kPingInterval, settings_.timeoutMs / 4000.0);
    }
    // Comes last, so stream batches and messages queued earlier in this frame go out with this
    // tick.
    if (t + kTimeSlack >= nextFlushAt_) {
        flushOutbound();
        nextFlushAt_ += 1.0 / sendRate_;
        if (nextFlushAt_ <= t) nextFlushAt_ = t + 1.0 / sendRate_;
    }
}

void NetworkClient::loadScene(int buildIndex) {
    if (!engine_) return;
    // Without this check an unknown index would start a hold that no finished load could end.
    if (!engine_->scenes().has(buildIndex)) {
        log("Network: no scene with build index " + std::to_string(buildIndex) + "; load ignored");
        return;
    }
    // The hold is set up before the load is requested, so afterSceneLoad() finds it in place.
    // Until then messages pile up in inbound_, and none is applied to objects of the scene that is
    // going away.
    holding_ = true;
    holdScene_ = buildIndex;
    holdSceneLoaded_ = false;
    engine_->loadScene(buildIndex);
}

// Only the scene that loadScene() asked for last ends the hold; another scene finishing in between
// leaves it in force.
void NetworkClient::afterSceneLoad(Engine&, int buildIndex) {
    // The new scene's objects start in step 2 of this frame; delivery resumes in its late phase.
    if (holding_ && buildIndex == holdScene_) holdSceneLoaded_ = true;
}

// Empties inbound_ in order. holding_ is tested before each entry because a callback may call
// loadScene(), and what follows must then wait for the new scene.
void NetworkClient::dispatch() {
    while (!inbound_.empty() && !holding_) {
        // Taken out of the queue before it is handled, since a callback may call disconnect(),
        // which clears inbound_.
        Inbound in = std::move(inbound_.front());
        inbound_.pop_front();
        if (auto* cause = std::get_if<DisconnectCause>(&in)) {
            const bool recoverable =
                *cause == DisconnectCause::ConnectionLost || *cause == DisconnectCause::ConnectFailed;
            // Applies only on the way to the room's server. Once home is set, a second failure
            // falls through and ends the session.
            if (recoverable && moving_ && !moving_->home && state_ == ClientState::Joining) {
                // The room's server is out of reach: back to the first one, where the search
                // ends as if it had found nothing.
                log("Network: the room's server could not be reached; back to " + settings_.serverAddress);
                moving_->home = true;
                serverHost_ = settings_.serverAddress;
                serverPort_ = settings_.serverPort;
                // state_ stays Joining, so the first server's Welcome reaches arrived(), which
                // finishes the search there.
                if (startTransport()) continue;
            }
            moving_.reset();
            // Only a lost or failed connection can be recovered, and only with a ticket for the
            // room. Being dropped, a shutdown or a full server ends the session even inside a
            // room.
            if (recoverable && ticket_ &&
                (state_ == ClientState::InRoom || state_ == ClientState::Rejoining)) {
                handleLoss(*cause);
                continue;
            }
            // disconnect() has already cleaned up for its own cause. Doing it again here would
            // wipe out a connect() made between that call and this delivery.
            if (*cause != DisconnectCause::ClientRequest) {
                ticket_.reset();
                away_.clear();
                leftRoom();
                state_ = ClientState::Disconnected;
                inLobby_ = false;
                log(std::string("Network: disconnected (") + toString(*cause) + ")");
            }
            DisconnectCause c = *cause;
            emit([&](NetworkCallbacks& cb) { cb.onDisconnected(c); });
            continue;
        }
        deliver(std::get<ServerMessage>(in));
    }
}

template <class Fn>
void NetworkClient::emit(Fn fn) {
    // Over a copy: a callback may register or remove others.
    std::vector<Registration> list = callbacks_;
    // The copy means that components added during the pass hear from the next event onwards.
    // Inactive or disabled owners miss the event; it is not saved for them.
    for (auto& r : list)
        if (r.owner && r.owner->isActiveAndEnabled()) fn(*r.callbacks);
    // Registrations whose component is gone are swept out here, so a component need not unregister
    // when it is removed.
    callbacks_.erase(
        std::remove_if(callbacks_.begin(), callbacks_.end(), [](const Registration& r) { return !r.owner; }),
        callbacks_.end());
}

// Registering the same callbacks object twice has no effect while its first owner lives. An entry
// whose owner is gone does not block a new registration.
void NetworkClient::addCallbacks(Component* owner, NetworkCallbacks* callbacks) {
    if (!owner || !callbacks) return;
    for (auto& r : callbacks_)
        if (r.callbacks == callbacks && r.owner) return;
    callbacks_.push_back(Registration{Ref<Component>(owner), callbacks});
}

void NetworkClient::removeCallbacks(NetworkCallbacks* callbacks) {
    callbacks_.erase(std::remove_if(callbacks_.begin(), callbacks_.end(),
                                    [&](const Registration& r) { return r.callbacks == callbacks; }),
                     callbacks_.end());
}

// ---------------------------------------------------------------- [SECTION] delivery

Player NetworkClient::makePlayer(const PlayerInfo& p) const {
    // Builds a copy, with the local and master flags worked out from the ids known at this moment.
    // A Player kept by a component does not follow later changes.
    return Player{p.actor, p.nickname, p.properties, p.actor == localActor_, p.actor == masterActor_};
}

void NetworkClient::deliver(ServerMessage& msg) {
    std::visit(
        [&](auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Welcome>) {
                // A Welcome means different things by state: ask for the old place, go on with a
                // move, or finish a first connection. In other states it is ignored.
                if (state_ == ClientState::Rejoining && ticket_) {
                    maxMessageBytes_ =
                        std::clamp<std::size_t>(m.maxMessageBytes, 256, kMaxServerMessageBytes);
                    // The count of calls received tells the server how far its relayed calls got
                    // before the interruption. state_ stays Rejoining until Rejoined or
                    // RejoinFailed arrives.
                    queue(Rejoin{ticket_->room, ticket_->actor, ticket_->token, callsReceived_});
                    return;
                }
                if (moving_ && state_ == ClientState::Joining) return arrived(m);
                if (state_ != ClientState::Connecting) return;
                state_ = ClientState::Connected;
                // Keeps an extreme value from the server within usable bounds: 0 becomes 256, and
                // anything above kMaxServerMessageBytes becomes that value.
                maxMessageBytes_ = std::clamp<std::size_t>(m.maxMessageBytes, 256, kMaxServerMessageBytes);
                emit([](NetworkCallbacks& cb) { cb.onConnected(); });
                if (settings_.joinLobby)
                    queue(JoinLobby{settings_.lobby});
                else
                    emit([](NetworkCallbacks& cb) { cb.onReadyForMatchmaking(); });
            } else if constexpr (std::is_same_v<T, LobbyJoined>) {
                inLobby_ = true;
                emit([](NetworkCallbacks& cb) { cb.onLobbyEntered(); });
            } else if constexpr (std::is_same_v<T, JoinRandomFailed>) {
                // A refusal also ends a move. The client then remains connected to the server that
                // refused and may start matchmaking again there.
                moving_.reset();
                if (state_ == ClientState::Joining) state_ = ClientState::Connected;
                emit([&](NetworkCallbacks& cb) { cb.onRandomJoinFailed(m.code, m.message); });
            } else if constexpr (std::is_same_v<T, CreateRoomFailed>) {
                moving_.reset();
                if (state_ == ClientState::Joining) state_ = ClientState::Connected;
                emit([&](NetworkCallbacks& cb) { cb.onRoomCreateFailed(m.code, m.message); });
            } else if constexpr (std::is_same_v<T, RoomJoined>) {
                moving_.reset();
                inLobby_ = false;
                // The room state is complete before the callbacks below run, so they can query
                // players and create objects.
                enterRoomState(m.roomName, m.options, m.localActor, m.masterActor, m.players);
                // View ids are handed out afresh in each room joined. A Rejoined message leaves
                // this counter alone.
                nextViewLow_ = 1;
                forgetCalls();
                // Views placed in the scene become scene views of this room.
                if (m.created) emit([](NetworkCallbacks& cb) { cb.onRoomCreated(); });
                emit([](NetworkCallbacks& cb) { cb.onRoomJoined(); });
            } else if constexpr (std::is_same_v<T, RejoinTicket>) {
                // Ties the token to the present room and actor; from now on a loss leads to a
                // rejoin. The lifetime arrives in milliseconds and is kept in seconds.
                if (inRoom()) ticket_ = Ticket{room_.name, localActor_, m.token, m.ttlMs / 1000.0};
            } else if constexpr (std::is_same_v<T, Rejoined>) {
                if (state_ != ClientState::Rejoining) return;
                // This client's view ids run on: its objects in the room keep theirs.
                enterRoomState(m.roomName, m.options, m.localActor, m.masterActor, m.players);
                // Has to follow enterRoomState(), because calls made while state_ was still
                // Rejoining were only kept, not queued.
                resendKeptCalls(m.rpcTaken);
                away_.clear();
                // From here until RejoinDone, deliverInstantiate() notes the id of each object the
                // room still holds.
                collectingReplay_ = true;
                replayed_.clear();
                log("Network: back in " + room_.name);
            } else if constexpr (std::is_same_v<T, RejoinDone>) {
                if (!collectingReplay_) return;
                collectingReplay_ = false;
                // What the room no longer holds (removed while this client was away) goes here too.
                std::set<GameObject*> live;
                for (std::uint64_t id : replayed_)
                    if (NetworkView* v = findView(id)) live.insert(v->gameObject().root());
                // Gathered completely before anything is destroyed, and as a set of roots, so an
                // object with several views is removed once. One view named in the replay is
                // enough to keep its whole root; scene views are never removed here.
                std::set<GameObject*> gone;
                for (auto& [id, ref] : views_)
                    if (ref && !ref->isSceneView() && !live.count(ref->gameObject().root()))
                        gone.insert(ref->gameObject().root());
                for (GameObject* o : gone)
                    engine_->destroy(o);
                emit([](NetworkCallbacks& cb) { cb.onRoomRejoined(); });
            } else if constexpr (std::is_same_v<T, RejoinFailed>) {
                if (state_ != ClientState::Rejoining) return;
                log("Network: the room has no place for this client any more (" + printable(m.message) + ")");
                closeTransport(true);
                leftRoom();
                ticket_.reset();
                away_.clear();
                state_ = ClientState::Disconnected;
                emit([](NetworkCallbacks& cb) { cb.onDisconnected(DisconnectCause::ConnectionLost); });
            } else if constexpr (std::is_same_v<T, PlayerAway>) {
                auto it = players_.find(m.actor);
                if (!inRoom() || it == players_.end()) return;
                if (m.away)
                    away_.insert(m.actor);
                else
                    away_.erase(m.actor);
                Player p = makePlayer(it->second);
                emit([&](NetworkCallbacks& cb) { cb.onPlayerAway(p, m.away); });
            } else if constexpr (std::is_same_v<T, RoomLeft>) {
                ticket_.reset();
                leftRoom();
                state_ = ClientState::Connected;
                emit([](NetworkCallbacks& cb) { cb.onRoomLeft(); });
                if (settings_.joinLobby)
                    queue(JoinLobby{settings_.lobby});
                else
                    emit([](NetworkCallbacks& cb) { cb.onReadyForMatchmaking(); });
            } else if constexpr (std::is_same_v<T, PlayerEntered>) {
                if (!inRoom()) return;
                players_[m.player.actor] = m.player;
                room_.playerCount = players_.size();
                Player p = makePlayer(m.player);
                emit([&](NetworkCallbacks& cb) { cb.onPlayerEntered(p); });
            } else if constexpr (std::is_same_v<T, PlayerLeft>) {
                auto it = players_.find(m.actor);
                if (!inRoom() || it == players_.end()) return;
                // Copied before the entry is erased, so that onPlayerLeft() can still describe the
                // player.
                Player p = makePlayer(it->second);
                players_.erase(it);
                away_.erase(m.actor);
                room_.playerCount = players_.size();
                // The departed player's objects go with it, as they do on the server.
                for (auto& [id, ref] : views_)
                    if (ref && !ref->isSceneView() && ref->creator_ == m.actor)
                        engine_->destroy(&ref->gameObject());
                emit([&](NetworkCallbacks& cb) { cb.onPlayerLeft(p); });
            } else if constexpr (std::is_same_v<T, MasterSwitched>) {
                if (!inRoom()) return;
                masterActor_ = m.actor;
                // The new master's id is kept even when the player is not in the list; only the
                // callback is skipped then.
                auto it = players_.find(m.actor);
                if (it == players_.end()) return;
                Player p = makePlayer(it->second);
                emit([&](NetworkCallbacks& cb) { cb.onMasterSwitched(p); });
            } else if constexpr (std::is_same_v<T, NicknameChanged>) {
                auto it = players_.find(m.actor);
                if (!inRoom() || it == players_.end()) return;
                it->second.nickname = m.nickname;
                Player p = makePlayer(it->second);
                emit([&](NetworkCallbacks& cb) { cb.onPlayerNicknameChanged(p); });
            } else if constexpr (std::is_same_v<T, PropertiesChanged>) {
                auto it = players_.find(m.actor);
                if (!inRoom() || it == players_.end()) return;
                for (auto& [k, v] : m.change.values)
                    it->second.properties[k] = v;
                for (auto& k : m.change.removed)
                    it->second.properties.erase(k);
                Player p = makePlayer(it->second);
                emit([&](NetworkCallbacks& cb) { cb.onPlayerPropertiesChanged(p, m.change.values); });
            } else if constexpr (std::is_same_v<T, RoomFlagsChanged>) {
                room_.options.visible = m.visible;
                room_.options.open = m.open;
            } else if constexpr (std::is_same_v<T, RpcRelay>) {
                deliverRpc(m);
            } else if constexpr (std::is_same_v<T, InstantiateRelay>) {
                deliverInstantiate(m);
            } else if constexpr (std::is_same_v<T, DestroyRelay>) {
                deliverDestroy(m);
            } else if constexpr (std::is_same_v<T, StreamRelay>) {
                deliverStream(m);
            } else if constexpr (std::is_same_v<T, Error>) {
                log("Network error: " + printable(m.text));
            } else if constexpr (std::is_same_v<T, Redirect>) {
                follow(m);
            }
            // Pong is taken on arrival; nothing else reaches here.
        },
        msg);
}

// ---------------------------------------------------------------- [SECTION] moving to a shard

void NetworkClient::follow(const Redirect& m) {
    // A redirect answers a join or creation still under way. While one move is in progress another
    // is ignored, so servers cannot pass the client around endlessly.
    if (state_ != ClientState::Joining || moving_) return;
    // The range check makes the later cast to 16 bits lossless: 65535 passes, while 65536 would
    // otherwise turn into port 0.
    if (m.port == 0 || m.port > 65535 || m.address.empty()) {
        log("Network: a redirect to \"" + printable(m.address) + ":" + std::to_string(m.port) + "\" ignored");
        return;
    }
    log("Network: the room is on " + printable(m.address) + ":" + std::to_string(m.port) + "; moving there");
    closeTransport(true);
    // Set before startTransport(), because a failure must find the move in place for dispatch() to
    // lead the client back to the first server.
    moving_ = Move{m.roomName, joiningCreates_, false};
    serverHost_ = m.address;
    serverPort_ = static_cast<std::uint16_t>(m.port);
    if (!startTransport()) failConnection(DisconnectCause::ConnectFailed);
}

// Continues a move after the handshake with either server. On the room's server it asks for the
// room, and state_ stays Joining until the reply. Back on the first server, a creation is
// requested again there, while a random join ends as a failed search.
void NetworkClient::arrived(const Welcome& m) {
    maxMessageBytes_ = std::clamp<std::size_t>(m.maxMessageBytes, 256, kMaxServerMessageBytes);
    const std::string lobby = inLobby_ ? settings_.lobby : std::string();
    if (!moving_->home) {
        queue(JoinRoom{moving_->room, lobby, nickname_, properties_, moving_->orCreate});
        return;
    }
    const bool creates = moving_->orCreate;
    moving_.reset();
    if (creates) {
        queue(CreateRoom{RoomOptions{0, true, true, lobby}, nickname_, properties_});
        return;
    }
    state_ = ClientState::Connected;
    emit([](NetworkCallbacks& cb) {
        cb.onRandomJoinFailed(ErrorCode::NoMatch, "the room's server could not be reached");
    });
}

// Replaces the whole room state, for a first join and for a return alike. Players that left during
// an interruption vanish because the list is rebuilt rather than merged.
void NetworkClient::enterRoomState(const std::string& name, const RoomOptions& options, std::int32_t local,
                                   std::int32_t master, const std::vector<PlayerInfo>& players) {
    state_ = ClientState::InRoom;
    room_ = RoomInfo{name, options, players.size()};
    localActor_ = local;
    masterActor_ = master;
    players_.clear();
    for (auto& p : players)
        players_[p.actor] = p;
}

// Forgets the room, its players and the kept calls. It leaves state_, the ticket and the
// registered views alone, so callers deal with those as their case needs.
void NetworkClient::leftRoom() {
    forgetCalls();
    room_ = {};
    players_.clear();
    localActor_ = 0;
    masterActor_ = 0;
}

// ---------------------------------------------------------------- [SECTION] matchmaking

bool NetworkClient::joinRandomRoom() {
    if (state_ != ClientState::Connected) {
        log(std::string("Network: random join needs a connection ready for matchmaking; the client is ") +
            toString(state_));
        return false;
    }
    // Set before any reply, so a second request is refused while this one is pending. A failure
    // message returns the state to Connected.
    state_ = ClientState::Joining;
    // Remembered for follow(): should the room turn out to be on another server, this decides
    // whether it may be created there.
    joiningCreates_ = false;
    queue(JoinRandom{nickname_, properties_});
    return true;
}

bool NetworkClient::createRoom(RoomOptions options) {
    if (state_ != ClientState::Connected) {
        log(std::string("Network: room creation needs a connection ready for matchmaking; the client is ") +
            toString(state_));
        return false;
    }
    // Negative limits are treated as 0.
    if (options.maxPlayers < 0) options.maxPlayers = 0;
    if (options.lobby.empty() && inLobby_) options.lobby = settings_.lobby;
    state_ = ClientState::Joining;
    joiningCreates_ = true;
    queue(CreateRoom{options, nickname_, properties_});
    return true;
}

bool NetworkClient::leaveRoom() {
    if (!inRoom()) {
        log("Network: leave ignored, not in a room");
        return false;
    }
    // Only asks. The client stays in the room, and keeps receiving from it, until the server's
    // RoomLeft arrives.
    queue(LeaveRoom{});
    return true;
}

void NetworkClient::setRoomVisible(bool visible) {
    if (!inRoom()) return log("Network: room visibility changes only in a room");
    room_.options.visible = visible;
    // Both flags travel together, so the one not being changed is filled in from the local copy.
    // That copy was updated at once, without waiting for the server.
    queue(SetRoomFlags{visible, room_.options.open});
}

void NetworkClient::setRoomOpen(bool open) {
    if (!inRoom()) return log("Network: room openness changes only in a room");
    room_.options.open = open;
    queue(SetRoomFlags{room_.options.visible, open});
}

void NetworkClient::setNickname(const std::string& nickname) {
    std::string n = nickname.size() > kMaxNameBytes ? nickname.substr(0, kMaxNameBytes) : nickname;
    if (n.size() != nickname.size())
        log("Network: nickname cut to " + std::to_string(kMaxNameBytes) + " bytes");
    // Kept even while disconnected, because later join and creation requests carry it. In a room
    // the local entry in the player list is updated as well.
    nickname_ = n;
    if (inRoom()) {
        if (auto it = players_.find(localActor_); it != players_.end()) it->second.nickname = n;
    }
    if (isConnected()) queue(SetNickname{n});
}

void NetworkClient::setLocalPlayerProperties(const Properties& changes) {
    // Works on a copy, so one key that is too long or a total that is too high leaves the current
    // properties untouched. The total is checked after merging, since overwriting an existing key
    // adds nothing.
    Properties merged = properties_;
    for (auto& [k, v] : changes) {
        if (k.size() > kMaxKeyBytes) {
            log("Network: property key \"" + k.substr(0, 16) + "...\" too long; properties not set");
            return;
        }
        merged[k] = v;
    }
    if (merged.size() > kMaxProperties) {
        log("Network: a player may hold " + std::to_string(kMaxProperties) +
            " properties; properties not set");
        return;
    }
    properties_ = std::move(merged);
    if (inRoom()) {
        if (auto it = players_.find(localActor_); it != players_.end()) it->second.properties = properties_;
    }
    // Only the changes are sent; keys set earlier are left out.
    if (isConnected()) queue(SetProperties{PropertyChange{changes, {}}});
}

void NetworkClient::removeLocalPlayerProperty(const std::string& key) {
    // An unknown key ends here, without a message to the server.
    if (!properties_.erase(key)) return;
    if (inRoom()) {
        if (auto it = players_.find(localActor_); it != players_.end()) it->second.properties.erase(key);
    }
    if (isConnected()) queue(SetProperties{PropertyChange{{}, {key}}});
}

std::vector<Player> NetworkClient::playerList() const {
    std::vector<Player> out;
    if (!holdsRoom()) return out;
    for (auto& [actor, p] : players_)
        out.push_back(makePlayer(p));
    return out;
}

std::vector<Player> NetworkClient::playerListOthers() const {
    std::vector<Player> out;
    if (!holdsRoom()) return out;
    for (auto& [actor, p] : players_)
        if (actor != localActor_) out.push_back(makePlayer(p));
    return out;
}

std::optional<Player> NetworkClient::player(std::int32_t actor) const {
    if (!holdsRoom()) return std::nullopt;
    auto it = players_.find(actor);
    if (it == players_.end()) return std::nullopt;
    return makePlayer(it->second);
}

std::optional<Player> NetworkClient::masterClient() const {
    return player(masterActor_);
}

std::optional<Player> NetworkClient::localPlayer() const {
    return player(localActor_);
}

// ---------------------------------------------------------------- [SECTION] views and remote calls

void NetworkClient::registerView(NetworkView* v) {
    // Files the view under its id so that incoming messages can find it. The first holder keeps
    // the id, and a later one is refused, because two objects would otherwise compete for the same
    // messages. A slot whose view is gone counts as free.
    auto& slot = views_[v->viewId()];
    if (slot && slot.get() != v) {
        log("Network: view id " + std::to_string(v->viewId()) + " is used twice (\"" +
            slot->gameObject().name + "\" and \"" + v->gameObject().name +
            "\"); the second is not networked");
        return;
    }
    slot = Ref<NetworkView>(v);
}

void NetworkClient::unregisterView(NetworkView* v) {
    auto it = views_.find(v->viewId());
    // A view refused as a duplicate also comes through here, and must not remove the entry of the
    // view that holds the id.
    if (it != views_.end() && (it->second.get() == v || !it->second)) views_.erase(it);
}

// Returns null both for an unknown id and for a view that no longer exists, so callers need one
// check.
NetworkView* NetworkClient::findView(std::uint64_t viewId) const {
    auto it = views_.find(viewId);
    return it == views_.end() ? nullptr : it->second.get();
}

void NetworkClient::invokeLocal(NetworkView& view, const std::string& name, const NetArgs& args,
                                std::int32_t sender) {
    // Saved because calls can nest. If a call from actor 3 makes a call to All, the inner one runs
    // with the local actor as sender, and afterwards the outer one must see actor 3 again.
    std::int32_t outer = currentSender_;
    currentSender_ = sender;
    std::string why;
    bool ok = view.deliver(name, args, why);
    currentSender_ = outer;
    if (ok)
        ++counters_.rpcsDelivered;
    else
        log("Network: remote call \"" + printable(name) + "\" on view " + std::to_string(view.viewId()) +
            " (\"" + view.gameObject().name + "\") not delivered: " + why);
}

void NetworkClient::sendRpc(NetworkView& view, const std::string& name, RpcTarget target,
                            const NetArgs& args) {
    // All is split in two: it runs here and goes out as Others. MasterClient does one or the
    // other, running here when this client is the master and being sent otherwise. The remaining
    // target is only sent.
    bool runHere = target == RpcTarget::All || (target == RpcTarget::MasterClient && isMasterClient());
    bool send = target != RpcTarget::MasterClient || !isMasterClient();
    if (send) {
        // Here only the sending is skipped: a call that also targets this client still runs below.
        // The size checks further down return, so an oversized call runs nowhere.
        if (!holdsRoom() || view.viewId() == 0) {
            log("Network: remote call \"" + name +
                "\" not sent: " + (holdsRoom() ? "the object has no view id" : "not in a room"));
        } else if (name.size() > kMaxNameBytes || args.size() > kMaxValuesPerList) {
            log("Network: remote call \"" + name.substr(0, 32) +
                "\" not sent: name or argument list too long");
            return;
        } else {
            Rpc m{view.viewId(), name,
                  target == RpcTarget::MasterClient ? RpcTargetCode::MasterClient : RpcTargetCode::Others,
                  encodeValues(args)};
            // Checked before sending to stay within the server's cap. At the lowest limit of 256
            // bytes, a name of 10 bytes leaves 182 for the encoded arguments, as 182 + 10 + 64 =
            // 256.
            if (m.args.size() + name.size() + kMessageFraming > maxMessageBytes_) {
                log("Network: remote call \"" + name +
                    "\" not sent: its arguments exceed the server's limit of " +
                    std::to_string(maxMessageBytes_) + " bytes");
                return;
            }
            // Sent before it runs here, so that calls it makes itself follow it everywhere; at once
            // (with what was queued before it) rather than at the next send tick.
            sendNumberedCall(m);
            flushOutbound();
        }
    }
    if (runHere) invokeLocal(view, name, args, localActor_);
}

// ---------------------------------------------------------------- [SECTION] numbered calls

void NetworkClient::sendNumberedCall(Rpc& m) {
    // Numbers start at 1 in each room, since forgetCalls() sets the counter to 0. The server
    // confirms them by reporting the highest number taken.
    m.sequence = ++callNumber_;
    Bytes bytes = encode(ClientMessage(m));
    // Coming back into the room: kept only, and sent once the place is taken back.
    if (inRoom() && peer_ && transportUp_) outbound_.push_back(Outbound{bytes, kReliableChannel});
    // Each call is kept, even one just queued, because a lost connection discards outbound_ and
    // ENet's own queues.
    keptCallBytes_ += bytes.size();
    keptCalls_.push_back(KeptCall{m.sequence, std::move(bytes)});
    if (keptCallBytes_ > kMaxKeptCallBytes) {
        log("Network: more than " + std::to_string(kMaxKeptCallBytes) +
            " bytes of remote calls wait to be taken by the server; the oldest is forgotten");
        // Dropping the oldest call only gives up its resend; a copy already queued still goes out.
        // A single call larger than the cap is dropped as well, which leaves the list empty and
        // ends the loop.
        while (keptCallBytes_ > kMaxKeptCallBytes) {
            keptCallBytes_ -= keptCalls_.front().bytes.size();
            keptCalls_.pop_front();
        }
    }
}

// The list is in rising order of number, so confirmed calls sit at the front. With 4, 5 and 6 kept
// and 5 taken, only 6 remains.
void NetworkClient::releaseKeptCalls(std::uint32_t taken) {
    while (!keptCalls_.empty() && keptCalls_.front().number <= taken) {
        keptCallBytes_ -= keptCalls_.front().bytes.size();
        keptCalls_.pop_front();
    }
}

// Queues the calls the server had not taken before the interruption, then those made during it, in
// their original order. They stay in keptCalls_ until a Pong confirms them, so another loss
// repeats this safely.
void NetworkClient::resendKeptCalls(std::uint32_t taken) {
    releaseKeptCalls(taken);
    for (auto& k : keptCalls_) {
        outbound_.push_back(Outbound{k.bytes, kReliableChannel});
        ++counters_.callsSentAgain;
    }
    if (!keptCalls_.empty())
        log("Network: " + std::to_string(keptCalls_.size()) + " remote calls sent again after coming back");
}

void NetworkClient::forgetCalls() {
    callNumber_ = 0;
    keptCalls_.clear();
    keptCallBytes_ = 0;
}

void NetworkClient::deliverRpc(RpcRelay& m) {
    NetworkView* v = findView(m.viewId);
    // An ignored call was still counted on arrival, so the count reported to the server stays in
    // step with what it relayed.
    if (!v) {
        log("Network: remote call \"" + printable(m.name) + "\" for view " + std::to_string(m.viewId) +
            ", which is not here; ignored");
        return;
    }
    std::string why;
    auto args = decodeValues(m.args, &why);
    if (!args) {
        ++counters_.malformedReceived;
        log("Network: remote call \"" + printable(m.name) + "\" from actor " + std::to_string(m.sender) +
            " has malformed arguments (" + printable(why) + "); ignored");
        return;
    }
    invokeLocal(*v, m.name, *args, m.sender);
}

// ---------------------------------------------------------------- [SECTION] networked objects

GameObject* NetworkClient::spawn(const Template& t, std::uint64_t baseId, std::uint32_t* viewCount,
                                 std::int32_t owner, Vec3 position, Quat rotation, std::uint8_t group,
                                 NetArgs data) {
    // While the batch lives, the new components are not woken. The pose and view ids can thus be
    // set first, which matters because registerView() files a view under the id it has at that
    // moment.
    Engine::BuildBatch batch(*engine_);
    GameObject* obj = t.build(*engine_);
    if (!obj) return nullptr;
    obj->setPose(position, rotation);
    std::vector<NetworkView*> views = obj->getComponentsInChildren<NetworkView>();
    // A template without any view gets one on its top object, so each networked object has at
    // least one id.
    if (views.empty()) views.push_back(obj->addComponent<NetworkView>());
    std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(views.size()), kMaxViewsPerObject);
    // viewCount works both ways: 0 from the creating client means to use the number found here,
    // and any other value is the owner's count. The number of ids actually assigned is returned
    // through it.
    if (*viewCount != 0 && *viewCount != n)
        log("Network: template \"" + t.name + "\" has " + std::to_string(n) + " views here and " +
            std::to_string(*viewCount) + " on its owner");
    // The smaller count wins, so no id is used beyond the owner's range. With 3 views here and 2
    // at the owner, the third view gets no id.
    if (*viewCount != 0) n = std::min(n, *viewCount);
    for (std::uint32_t k = 0; k < n; ++k)
        views[k]->assign(baseId + k, owner, group, data);
    *viewCount = n;
    return obj;  // views register as the batch wakes them
}

// Builds the object here at once and then queues its announcement, so the caller can use it
// without waiting for the server. The checks come first, so a refused creation leaves no object
// behind and uses up no ids. Returns null when refused.
GameObject* NetworkClient::instantiate(const std::string& templateName, Vec3 position, Quat rotation,
                                       std::uint8_t group, const NetArgs& data) {
    if (!inRoom()) {
        log("Network: networked creation of \"" + templateName + "\" refused: not in a room");
        return nullptr;
    }
    const Template* t = engine_->findTemplate(templateName);
    if (!t) {
        log("Network: networked creation refused: no template named \"" + templateName + "\"");
        return nullptr;
    }
    Bytes encoded = encodeValues(data);
    if (templateName.size() > kMaxNameBytes || data.size() > kMaxValuesPerList ||
        encoded.size() + templateName.size() + kMessageFraming > maxMessageBytes_) {
        log("Network: networked creation of \"" + templateName + "\" refused: name or data too long");
        return nullptr;
    }
    // An object uses at most kMaxViewsPerObject ids, so this margin keeps the low half from
    // running past 32 bits into another actor's range.
    if (nextViewLow_ > 0xFFFFFFFFu - kMaxViewsPerObject) {
        log("Network: networked creation refused: this client's view ids are used up in this room");
        return nullptr;
    }
    std::uint64_t base = firstViewIdOf(localActor_) + nextViewLow_;
    std::uint32_t count = 0;
    GameObject* obj = spawn(*t, base, &count, localActor_, position, rotation, group, data);
    if (!obj) {
        log("Network: template \"" + templateName + "\" built nothing");
        return nullptr;
    }
    // Advances by the views really assigned: an object with 3 views starting at 1 takes 1 to 3,
    // and the next one starts at 4.
    nextViewLow_ += count;
    queue(Instantiate{base, count, templateName, position, rotation, group, std::move(encoded)});
    return obj;
}

void NetworkClient::deliverInstantiate(InstantiateRelay& m) {
    // Noted before any check, because an object that survived the interruption is already here and
    // returns early below, yet must count as still present for RejoinDone.
    if (collectingReplay_) replayed_.push_back(m.viewId);
    // The id itself names the actor it was issued to. Requiring it to match the stated owner keeps
    // one client from taking ids out of another's range.
    if (viewActor(m.viewId) != m.owner || m.viewCount == 0) {
        log("Network: networked creation with view id " + std::to_string(m.viewId) +
            " outside the range of actor " + std::to_string(m.owner) + "; ignored");
        return;
    }
    if (findView(m.viewId)) return;  // already here
    const Template* t = engine_->findTemplate(m.templateName);
    if (!t) {
        log("Network: networked creation of \"" + printable(m.templateName) + "\" (view " +
            std::to_string(m.viewId) + "): no such template here; ignored");
        return;
    }
    std::string why;
    auto data = decodeValues(m.data, &why);
    if (!data) {
        ++counters_.malformedReceived;
        log("Network: networked creation of \"" + printable(m.templateName) + "\" has malformed data (" +
            printable(why) + "); ignored");
        return;
    }
    std::uint32_t count = m.viewCount;
    // The arriving count is passed in, so spawn() can compare it with the local template.
    spawn(*t, m.viewId, &count, m.owner, m.position, m.rotation, m.group, std::move(*data));
}

// Removes a networked object here and tells the room. In a room only its owner may do so, and
// false means nothing was removed. An object already being removed is refused, so the room is told
// once.
bool NetworkClient::destroy(GameObject* object) {
    if (!object || object->removalPending()) return false;
    NetworkView* v = object->getComponent<NetworkView>();
    if (!v || v->viewId() == 0) {
        log("Network: networked removal of \"" + object->name + "\" refused: it has no network view");
        return false;
    }
    if (!inRoom()) {
        // Nobody else to tell: the object simply goes.
        engine_->destroy(object);
        return true;
    }
    if (!v->isMine()) {
        log("Network: networked removal of \"" + object->name + "\" (view " + std::to_string(v->viewId()) +
            ") refused: it belongs to actor " + std::to_string(v->ownerActor()) +
            ", not to this client (actor " + std::to_string(localActor_) + ")");
        return false;
    }
    queue(Destroy{v->viewId()});
    engine_->destroy(object);
    return true;
}

void NetworkClient::deliverDestroy(const DestroyRelay& m) {
    NetworkView* v = findView(m.viewId);
    if (!v) return;  // removed here already (a scene change, or its owner left)
    // Checks the sender against the owner known here, the counterpart of the isMine() test in
    // destroy().
    if (v->ownerActor() != m.sender) {
        log("Network: removal of view " + std::to_string(m.viewId) + " by actor " + std::to_string(m.sender) +
            ", who does not own it; ignored");
        return;
    }
    engine_->destroy(&v->gameObject());
}

// ---------------------------------------------------------------- [SECTION] state streams

void NetworkClient::serializeViews() {
    // One sequence number covers the whole round, however many messages it takes. deliverStream()
    // compares it per view, and a view occurs once in a round, so split messages do not make each
    // other look stale.
    StreamBatch batch{++streamSequence_, {}};
    std::size_t bytes = kMessageFraming;
    auto send = [&] {
        // Keeps a round with nothing to report off the network.
        if (batch.entries.empty()) return;
        queue(batch, kStreamChannel);
        batch.entries.clear();
        bytes = kMessageFraming;
    };
    for (auto& [id, ref] : views_) {
        NetworkView* v = ref.get();
        // Only views owned by this client are written; the others are updated by deliverStream().
        if (!v || !v->hasObservers() || !v->isMine()) continue;
        NetworkStream stream(true, localActor_);
        for (auto& o : v->observers_)
            if (o.owner) o.observer->onSerializeView(stream);
        // An observer that writes nothing costs no bandwidth.
        if (stream.values().empty()) continue;
        Bytes values = encodeValues(stream.values());
        // An entry too large for a message of its own can never be sent, so it is dropped here
        // before the splitting below.
        if (values.size() + kMessageFraming + kStreamEntryFraming > maxMessageBytes_ ||
            stream.values().size() > kMaxValuesPerList) {
            log("Network: stream of view " + std::to_string(id) + " is too large to send; update dropped");
            continue;
        }
        // Several messages with the same sequence when one would be too large.
        if (bytes + values.size() + kStreamEntryFraming > maxMessageBytes_ ||
            batch.entries.size() >= kMaxStreamEntries)
            send();
        // Keeps a running upper bound. With a limit of 256, a first entry of 100 bytes brings it
        // to 64 + 100 + 16 = 180; a second such entry would need 296, so the first is sent on its
        // own.
        bytes += values.size() + kStreamEntryFraming;
        batch.entries.push_back(StreamEntry{id, std::move(values)});
    }
    send();
}

void NetworkClient::deliverStream(StreamRelay& m) {
    for (auto& e : m.entries) {
        NetworkView* v = findView(e.viewId);
        // Updates are taken only from the view's present owner. Late ones from a former owner are
        // skipped, as are those for views this client owns itself.
        if (!v || v->ownerActor() != m.sender || v->isMine()) continue;
        // The signed difference survives the wrap of the counter: 2 after 0xFFFFFFFF gives 3 and
        // is newer, while an equal or lower number gives 0 or less and is dropped. A change of
        // sender starts afresh, since each client counts for itself.
        if (v->streamSeen_ && v->streamSender_ == m.sender &&
            static_cast<std::int32_t>(m.sequence - v->streamSequence_) <= 0) {
            ++counters_.staleStreamUpdates;
            continue;
        }
        std::string why;
        auto values = decodeValues(e.values, &why);
        if (!values) {
            ++counters_.malformedReceived;
            log("Network: stream update for view " + std::to_string(e.viewId) + " is malformed (" +
                printable(why) + "); ignored");
            continue;
        }
        // Recorded only after the values decoded, so a malformed update does not make an intact
        // one with the same number look stale.
        v->streamSeen_ = true;
        v->streamSender_ = m.sender;
        v->streamSequence_ = m.sequence;
        // The same onSerializeView() that writes on the owner's side reads here; false puts the
        // stream into reading mode. Each observer takes its values from the one shared stream, so
        // owner and receiver need their observers in the same order.
        NetworkStream stream(false, m.sender, std::move(*values));
        for (auto& o : v->observers_)
            if (o.owner) o.observer->onSerializeView(stream);
        ++counters_.streamUpdatesApplied;
        if (!stream.fault().empty())
            log("Network: stream update for view " + std::to_string(e.viewId) + ": " + stream.fault());
    }
}

}  // namespace rv::net
