/*
 * Clients are put into rooms here, and what one player sends is passed on to the others. The
 * transport reports connections, messages and losses; received charges the sender's rate, decodes,
 * and hands the message to handle, which picks the handler. Handlers change the shared Room and
 * Client state and answer through sendTo or broadcast. Rooms point at clients without owning them:
 * a connected client is owned by clients_, one whose place outlives its connection by kept_. With
 * a room directory set, a search may pause until takeDirectoryAnswers finishes it. Time comes in
 * with the calls, and silence and expiry are noticed in tickShare.
 */
#include "room_service.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <random>
#include <utility>

#include "directory_claims.h"

namespace rv::server {

using namespace net::proto;
using net::Bytes;

// ---------------------------------------------------------------- [SECTION] state

struct RoomService::Room {
    std::uint64_t key = 0;
    std::string name;
    std::string gameVersion;
    RoomOptions options;
    std::int32_t master = 0;
    // Starts at 1 so that 0 can mean no actor or no owner. Numbers are not handed out again after
    // a player leaves, which keeps a newcomer from inheriting the view ids of someone who has
    // gone.
    std::int32_t nextActor = 1;
    // Borrowed pointers. A place whose connection is lost stays listed here, so the size counts
    // kept places as well as connected players.
    std::vector<Client*> players;  // by actor number (actors only grow)
    // Measured against randomJoinWindow: once a room is older than that, matchmaking stops sending
    // players into it.
    double createdAt = 0;
    double pairedAt = 0;          // when its second player came in
    std::size_t stateBytes = 0;   // the players' nicknames and properties, as the budget counts
    std::size_t objectBytes = 0;  // the stored creation messages
    // A token bucket for the whole room, in receivers reached. It is filled and spent in
    // spendRelays, and relayRefill is the time of the last refill.
    double relayTokens = 0;
    double relayRefill = 0;
    // Made by a client whose random join had just failed: another such client may be paired
    // into it instead of making a room of its own.
    bool fromSearch = false;

    // One networked creation and the run of view ids it covers, from viewId to viewId + viewCount
    // - 1. Its views must be listed in viewOwner and its relay counted in objectBytes for as long
    // as it is stored.
    struct Object {
        std::uint64_t viewId;
        std::uint32_t viewCount;
        std::int32_t owner;
        Bytes relay;  // the encoded InstantiateRelay, replayed to players who join later
    };
    std::vector<Object> objects;  // in creation order
    // Every view id of every object, with its owner, sorted by id: a room holds few, and each
    // stream entry is looked up here, so one run of memory beats a hash table's scattered nodes.
    struct ViewOwners {
        std::vector<std::pair<std::uint64_t, std::int32_t>> v;
        // The position of the first entry whose id is not below the one asked for, or the size of
        // the list when there is none. It serves both as a lookup and as the insertion point.
        std::size_t at(std::uint64_t id) const {
            return static_cast<std::size_t>(
                std::lower_bound(v.begin(), v.end(), id,
                                 [](const auto& e, std::uint64_t k) { return e.first < k; }) -
                v.begin());
        }
        // Gives 0 for an id that is not listed, which cannot be mistaken for an owner because
        // actor numbers start at 1.
        std::int32_t find(std::uint64_t id) const {
            std::size_t i = at(id);
            return i < v.size() && v[i].first == id ? v[i].second : 0;
        }
        bool count(std::uint64_t id) const { return find(id) != 0; }
        // An object's views: `n` consecutive ids, none of them listed yet; one shift for all.
        void add(std::uint64_t first, std::uint32_t n, std::int32_t owner) {
            std::vector<std::pair<std::uint64_t, std::int32_t>> run;
            for (std::uint32_t k = 0; k < n; ++k)
                run.emplace_back(first + k, owner);
            // Since none of the run's ids is listed, no existing entry can lie between them, and
            // inserting the run as one block at the place of its first id keeps the list sorted.
            v.insert(v.begin() + static_cast<std::ptrdiff_t>(at(first)), run.begin(), run.end());
        }
        // Erases the entries from first up to, but not including, first + n. With ids 10, 11, 12
        // and 20 listed, removing 3 from 10 takes positions 0 to 2 and leaves 20.
        void remove(std::uint64_t first, std::uint32_t n) {
            auto from = v.begin() + static_cast<std::ptrdiff_t>(at(first));
            auto to = v.begin() + static_cast<std::ptrdiff_t>(at(first + n));
            v.erase(from, to);
        }
    } viewOwner;
};

// A connection together with the place it holds in a room. When the connection is lost the object
// can live on as a bare place; when the player returns, a new Client copies the place over and the
// old one gives it up.
struct RoomService::Client {
    ClientId id = 0;
    bool welcomed = false;
    bool dropping = false;
    std::string gameVersion;
    std::string lobby;
    Room* room = nullptr;
    std::int32_t actor = 0;
    std::string nickname;
    net::Properties properties;
    bool searchFailed = false;  // the last random join found no room
    // Stays 0 when places are not kept, and onRejoin accepts no place whose token is 0.
    std::uint64_t token = 0;    // the secret of its place in the room, for coming back
    bool away = false;          // the room has been told it is away
    bool kept = false;          // its connection is gone; only its place remains
    // When the place was last heard from, not when the loss was noticed; tickKept counts the
    // keeping time from here.
    double goneAt = 0;
    std::size_t stateBytes = 0;  // playerStateBytes(nickname, properties)
    // The per-client rate allowance, in messages and in bytes. Both are topped up from the time
    // since lastRefill when a message arrives, so no timer is needed.
    double tokens = 0;
    double byteTokens = 0;
    double lastRefill = 0;
    // This and rateLimited are running totals for the connection. They are not lowered by good
    // behaviour, so their limits bound a whole connection rather than a stretch of time.
    int malformed = 0;
    int rateLimited = 0;
    double connectedAt = 0;
    double lastHeard = 0;
    // Start of the current one-second window for refusals. The value -1 lets the first refusal
    // open a window even at time 0.
    double errorWindow = -1;
    int errorsInWindow = 0;
    // The time of the client's last message, or of its connection before any came. Handlers use it
    // as the current time, and tickClient measures silence from it.
    double now = 0;
    // A search waiting for the room directory's answer, with what it enters a room with.
    bool searching = false;
    bool searchCreates = false;  // a creation after a failed search; its room's key is reserved
    std::uint64_t searchKey = 0;
    std::string searchNickname;
    net::Properties searchProperties;
    std::size_t searchBytes = 0;
    // Numbered calls of this place: the highest number taken from it, the calls relayed to it
    // (numbered by count) and those it has not yet reported received.
    std::uint32_t callsTaken = 0;
    std::uint32_t callsRelayed = 0;
    // A relayed call kept until its receiver reports it. The encoded bytes are shared among the
    // receivers of the same call, so holding it for many players costs one copy.
    struct HeldCall {
        std::uint32_t number;
        std::shared_ptr<const Bytes> relay;
    };
    // Numbers rise from front to back, which lets an acknowledgement release calls from the front
    // and the byte limit discard the oldest first.
    std::deque<HeldCall> held;
    std::size_t heldBytes = 0;
    // Lets unlist remove the client without searching. It must be updated whenever the roster
    // moves an entry.
    std::size_t rosterIndex = 0;  // its place in the roster while connected
};

RoomService::RoomService(Transport& transport, ServiceLimits limits, LogSink log)
    : transport_(transport), limits_(limits), log_(std::move(log)) {
    std::random_device rd;
    // Two draws from the random device fill the upper and lower halves of the 64-bit seed from
    // which rejoin tokens are made.
    tokenState_ = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
}

namespace {
// splitmix64: tokens that do not repeat and cannot be guessed from the ones a client has seen
// without the seed.
std::uint64_t nextToken(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (z ^ (z >> 31)) | 1;  // never 0, which means "no place"
}
}  // namespace

// Defined here because the owning pointers to Room and Client can be destroyed only where both
// types are complete.
RoomService::~RoomService() = default;

void RoomService::log(const std::string& line) const {
    if (log_) log_(line);
}

// Describes a client for the log. The room part appears only while the client is in a room, so
// callers log before clearing room and actor, or after setting them.
std::string RoomService::who(const Client& c) const {
    std::string s = "client " + std::to_string(c.id);
    if (c.room) s += " (actor " + std::to_string(c.actor) + " in " + c.room->name + ")";
    return s;
}

// ---------------------------------------------------------------- [SECTION] transport events

void RoomService::connected(ClientId id, double now) {
    // Both rate buckets start full, so a new client may send its opening burst at once, and
    // lastHeard starts at now so that it does not count as silent before its first message.
    auto c = std::make_unique<Client>();
    c->id = id;
    c->tokens = limits_.messageBurst;
    c->byteTokens = limits_.byteBurst;
    c->lastRefill = now;
    c->now = now;
    c->connectedAt = c->lastHeard = now;
    auto& slot = clients_[id];
    if (slot) unlist(*slot);  // an id the transport gave out again
    c->rosterIndex = roster_.size();
    roster_.push_back(c.get());
    slot = std::move(c);
}

// Takes a client out of the roster; the last one takes its place.
void RoomService::unlist(Client& c) {
    // When the client is itself the last entry, the two assignments change nothing and the pop
    // removes it, so that case needs no branch.
    Client* last = roster_.back();
    roster_[c.rosterIndex] = last;
    last->rosterIndex = c.rosterIndex;
    roster_.pop_back();
}

// Either keeps the player's place or ends it. A place is kept only if the client was in a room,
// did not leave on purpose, was not being dropped by the server, and the limits allow a keeping
// time.
void RoomService::disconnected(ClientId id, bool leaving) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    Client& c = *it->second;
    if (c.room && !leaving && !c.dropping && limits_.playerTtlSeconds > 0) {
        // The place stays: the player may come back with its token.
        log("away: " + who(c) + " lost its connection; its place is kept for " +
            std::to_string(static_cast<int>(limits_.playerTtlSeconds)) + " s");
        c.kept = true;
        // For example, with a keeping time of 60 s, a player last heard at 100 whose loss is
        // noticed at 110 has until 160, not 170.
        c.goneAt = c.now;  // the place's time runs from the last word heard
        setAway(c, true);
        unlist(c);
        // Moving the owning pointer leaves the Client at the same address, so the room's pointer
        // to it stays valid. The map entry goes afterwards, when it no longer owns anything.
        kept_.push_back(std::move(it->second));
        clients_.erase(it);
        return;
    }
    if (c.room) leaveRoom(c, "disconnected");
    unlist(c);
    clients_.erase(it);
}

// Tells the rest of the room that a player went away or came back. It does nothing when the state
// is unchanged, so callers may ask repeatedly and the room hears of each change once.
void RoomService::setAway(Client& c, bool away) {
    if (!c.room || c.away == away) return;
    c.away = away;
    broadcast(*c.room, encode(ServerMessage(PlayerAway{c.actor, away})), kReliableChannel, &c);
}

// Looks at a part of the roster per call, so that the periodic work is spread out. Clients found
// idle are only added to idleOut; acting on them is left to the caller.
void RoomService::tickShare(double now, double share, double silence, double helloWithin,
                            std::vector<ClientId>& idleOut) {
    now_ = std::max(now_, now);
    // Rounded up, so even a tiny share makes progress: a share of 0.1 with 25 clients looks at 3.
    auto count = static_cast<std::size_t>(
        std::ceil(std::clamp(share, 0.0, 1.0) * static_cast<double>(roster_.size())));
    for (; count > 0; --count) {
        // Running off the end finishes a pass; the kept places are checked once at that point,
        // before the next pass begins.
        if (rosterAt_ >= roster_.size()) {
            rosterAt_ = 0;
            tickKept(now);
            if (roster_.empty()) break;
        }
        Client& c = *roster_[rosterAt_++];
        if (idle(c, now, silence, helloWithin)) idleOut.push_back(c.id);
        tickClient(c, now);
    }
    // With nobody connected there is no pass to end: the kept places are looked at once per
    // whole share instead.
    emptyShare_ = roster_.empty() ? emptyShare_ + share : 0;
    if (emptyShare_ >= 1) {
        emptyShare_ = 0;
        tickKept(now);
    }
}

// Applies the two silence limits to a client in a room: first the others are told it is away, then
// its place is given up.
void RoomService::tickClient(Client& c, double now) {
    if (!c.room || c.dropping) return;
    if (!c.away && now - c.now >= limits_.awayAfterSeconds) setAway(c, true);
    // Silent for longer than a place is kept, whether or not the transport has noticed.
    if (limits_.playerTtlSeconds > 0 && now - c.now >= limits_.playerTtlSeconds) {
        leaveRoom(c, "did not come back in time");
        // Set so that messages still arriving from this connection are ignored while the transport
        // closes it.
        c.dropping = true;
        transport_.drop(c.id, DisconnectCode::None);
    }
}

// Ends the kept places whose time is up. Leaving the room comes before the erase, because the
// erase destroys the Client that the room still points at.
void RoomService::tickKept(double now) {
    for (std::size_t i = 0; i < kept_.size();) {
        Client& c = *kept_[i];
        if (c.room && now - c.goneAt < limits_.playerTtlSeconds) {
            ++i;
            continue;
        }
        if (c.room) leaveRoom(c, "did not come back in time");
        kept_.erase(kept_.begin() + static_cast<long>(i));
    }
}

// The way in for every message. The order of the checks matters: rate, then size, then decoding,
// then whether the client has said Hello, so that the cheaper tests come first.
void RoomService::received(ClientId id, net::ByteView message, std::uint8_t channel, double now) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    Client& c = *it->second;
    if (c.dropping) return;
    // The clock is moved before anything else, because refusals, budgets and room times below all
    // read c.now. Even a message that is then refused counts as a sign of life.
    c.now = c.lastHeard = now;
    now_ = std::max(now_, now);
    ++stats_.received;
    if (c.away) setAway(c, false);

    // Rate first, so a flood costs no decoding.
    double dt = now - c.lastRefill;
    // Tokens grow with the time passed and stop at the burst size. At 50 messages per second, 0.1
    // s of quiet gives back 5.
    c.tokens = std::min(limits_.messageBurst, c.tokens + dt * limits_.messagesPerSecond);
    c.byteTokens = std::min(limits_.byteBurst, c.byteTokens + dt * limits_.bytesPerSecond);
    c.lastRefill = now;
    // Both allowances must cover the message, and neither is charged when it is refused. A message
    // larger than byteBurst can therefore not pass, however long the client waits.
    if (c.tokens < 1 || c.byteTokens < static_cast<double>(message.size())) {
        ++stats_.rateLimited;
        refuse(c, ErrorCode::RateLimited, "message rate above the limit; message dropped");
        // A client far above its rate costs the transport even when nothing is decoded.
        if (++c.rateLimited >= limits_.maxRateLimited) {
            log("drop: " + who(c) + " after " + std::to_string(c.rateLimited) +
                " messages above the rate limit");
            ++stats_.dropped;
            c.dropping = true;
            transport_.drop(c.id, DisconnectCode::Flood);
        }
        return;
    }
    c.tokens -= 1;
    c.byteTokens -= static_cast<double>(message.size());

    // Checked after the allowance has been charged, so an oversized message that got this far
    // still uses up the sender's rate.
    if (message.size() > limits_.maxMessageBytes) {
        malformed(c, "message of " + std::to_string(message.size()) + " bytes is above the limit of " +
                         std::to_string(limits_.maxMessageBytes));
        return;
    }
    std::string why;
    auto m = decodeClientMessage(message, &why);
    if (!m) {
        malformed(c, why);
        return;
    }
    // Ping is let through as well, so a client can measure the connection before it introduces
    // itself. The other handlers may rely on gameVersion having been set.
    if (!c.welcomed && !std::holds_alternative<Hello>(*m) && !std::holds_alternative<Ping>(*m)) {
        malformed(c, "message before Hello");
        return;
    }
    handle(c, *m, channel);
}

// Picks the handler by the message's type at compile time. Handlers take the message by reference
// and may move strings and properties out of it, so it must not be read again after the call.
void RoomService::handle(Client& c, ClientMessage& m, std::uint8_t channel) {
    std::visit(
        [&](auto& msg) {
            using T = std::decay_t<decltype(msg)>;
            if constexpr (std::is_same_v<T, Hello>) {
                onHello(c, msg);
            } else if constexpr (std::is_same_v<T, JoinLobby>) {
                if (c.room) return refuse(c, ErrorCode::AlreadyInRoom, "cannot enter a lobby from a room");
                // Matchmaking compares this lobby with the one in a room's options, so it decides
                // which rooms the client can be matched into and the lobby of those it makes
                // through a search.
                c.lobby = msg.lobby;
                sendTo(c, LobbyJoined{c.lobby});
            } else if constexpr (std::is_same_v<T, JoinRandom>) {
                onJoinRandom(c, msg);
            } else if constexpr (std::is_same_v<T, CreateRoom>) {
                onCreateRoom(c, msg);
            } else if constexpr (std::is_same_v<T, LeaveRoom>) {
                onLeaveRoom(c);
            } else if constexpr (std::is_same_v<T, SetRoomFlags>) {
                onRoomFlags(c, msg);
            } else if constexpr (std::is_same_v<T, SetNickname>) {
                onNickname(c, msg);
            } else if constexpr (std::is_same_v<T, SetProperties>) {
                onProperties(c, msg);
            } else if constexpr (std::is_same_v<T, Rpc>) {
                onRpc(c, msg);
            } else if constexpr (std::is_same_v<T, Instantiate>) {
                onInstantiate(c, msg);
            } else if constexpr (std::is_same_v<T, Destroy>) {
                onDestroy(c, msg);
            } else if constexpr (std::is_same_v<T, StreamBatch>) {
                onStream(c, msg);
            } else if constexpr (std::is_same_v<T, Ping>) {
                // The ping reports which relayed calls have arrived, and the answer reports in
                // callsTaken which of the client's own calls have. Both directions of numbered
                // calls are acknowledged by this one exchange.
                releaseHeldCalls(c, msg.rpcReceived);
                // Answered on the channel it came on (its own, unreliable, for current clients).
                sendTo(c, Pong{msg.clientTimeUs, c.callsTaken},
                       channel == kPingChannel ? kPingChannel : kReliableChannel);
            } else if constexpr (std::is_same_v<T, Rejoin>) {
                onRejoin(c, msg);
            } else if constexpr (std::is_same_v<T, JoinRoom>) {
                onJoinRoom(c, msg);
            }
        },
        m);
}

// ---------------------------------------------------------------- [SECTION] matchmaking

void RoomService::onHello(Client& c, Hello& m) {
    if (c.welcomed) return malformed(c, "Hello twice");
    if (m.protocol != kProtocolVersion) {
        log("refused: " + who(c) + " speaks protocol " + std::to_string(m.protocol) + ", this server " +
            std::to_string(kProtocolVersion));
        sendTo(c, Error{ErrorCode::ProtocolMismatch, "protocol version " + std::to_string(m.protocol) +
                                                         " is not served here (" +
                                                         std::to_string(kProtocolVersion) + ")"});
        // Set before the drop so that anything the client sent behind its Hello is ignored.
        c.dropping = true;
        transport_.drop(c.id, DisconnectCode::ProtocolMismatch);
        return;
    }
    c.welcomed = true;
    c.gameVersion = std::move(m.gameVersion);
    sendTo(c, Welcome{kProtocolVersion, static_cast<std::uint32_t>(limits_.maxMessageBytes)});
}

// Finds a room for a random join, or null. With pairsOnly set, only a room made after a failed
// search and still holding a single player will do; otherwise other open rooms serve as a
// fallback.
RoomService::Room* RoomService::openRoomFor(const Client& c, bool pairsOnly, std::size_t stateBytes) {
    Room* any = nullptr;
    for (auto& [key, room] : rooms_) {
        Room& r = *room;
        if (!takesRandomJoin(r, c, stateBytes)) continue;
        // A player waiting alone is the best match; a room that already has its pair comes last.
        if (r.players.size() == 1 && (!pairsOnly || r.fromSearch)) return &r;
        // The first acceptable fallback is remembered while the loop goes on looking for a lone
        // player. A pair that met through a search is left to itself for a while: with a hold of 5
        // s, one complete at 100 is passed over at 103 and offered at 105.
        if (!any && !pairsOnly && (!r.fromSearch || c.now - r.pairedAt >= limits_.pairHoldSeconds)) any = &r;
    }
    return any;
}

// Tries this server's rooms first, then the directory if there is one. A failure is remembered in
// searchFailed, which lets onCreateRoom recognise the creation that follows.
void RoomService::onJoinRandom(Client& c, JoinRandom& m) {
    if (c.room || c.searching) {
        sendTo(c, JoinRandomFailed{ErrorCode::AlreadyInRoom,
                                   c.room ? "already in a room" : "already searching"});
        return;
    }
    if (turnAwayWhileDraining(c, false)) return;
    std::size_t bytes = playerStateBytes(m.nickname, m.properties);
    if (std::string why = overBudget(c, bytes); !why.empty()) {
        sendTo(c, JoinRandomFailed{ErrorCode::ByteBudget, why});
        return;
    }
    if (Room* r = openRoomFor(c, false, bytes)) {
        c.searchFailed = false;
        enterRoom(c, *r, false, std::move(m.nickname), std::move(m.properties), bytes);
        return;
    }
    if (claims_) {
        // The answer comes later through takeDirectoryAnswers, so what the client enters with is
        // stored on it. The flag blocks further joins and creations meanwhile.
        c.searching = true;
        c.searchCreates = false;
        c.searchNickname = std::move(m.nickname);
        c.searchProperties = std::move(m.properties);
        c.searchBytes = bytes;
        claims_->ask(c.id, c.gameVersion, c.lobby);
        return;
    }
    c.searchFailed = true;
    sendTo(c, JoinRandomFailed{ErrorCode::NoMatch, "no open room to join"});
}

// Returns true when the request has been answered and the client dropped, in which case the caller
// must stop. The flag creating only chooses the kind of failure sent.
bool RoomService::turnAwayWhileDraining(Client& c, bool creating) {
    if (!draining_) return false;
    const std::string text = "this server is shutting down and takes no new rooms";
    if (creating)
        sendTo(c, CreateRoomFailed{ErrorCode::NotReady, text});
    else
        sendTo(c, JoinRandomFailed{ErrorCode::NoMatch, text});
    c.dropping = true;
    transport_.drop(c.id, DisconnectCode::ServerShutdown);
    return true;
}

// Gives the reason a player's new size does not fit, or an empty string when it does. Outside a
// room only the player's own limit is tested; the size of a room being entered is tested in
// takesRandomJoin.
std::string RoomService::overBudget(const Client& c, std::size_t bytes) const {
    if (bytes > limits_.playerStateBytes)
        return "a player's nickname and properties may take " + std::to_string(limits_.playerStateBytes) +
               " bytes";
    // The player's old share is taken out before the new one is added. In a room of 900 bytes, a
    // player going from 200 to 250 is judged at 950, not 1150.
    if (c.room && c.room->stateBytes - c.stateBytes + bytes > limits_.roomStateBytes)
        return "the room's players may take " + std::to_string(limits_.roomStateBytes) + " bytes";
    return {};
}

// The conditions for being matched into a room: same version and lobby, visible and open, a free
// seat, young enough, and room in the byte budget for the newcomer. Kept places occupy seats.
bool RoomService::takesRandomJoin(const Room& r, const Client& c, std::size_t stateBytes) const {
    if (r.gameVersion != c.gameVersion || r.options.lobby != c.lobby || !r.options.visible || !r.options.open)
        return false;
    // A player limit of 0 means the creator set none; the service's own limit then applies, so no
    // room grows without bound.
    std::size_t limit = r.options.maxPlayers > 0 ? static_cast<std::size_t>(r.options.maxPlayers)
                                                 : static_cast<std::size_t>(limits_.unlimitedRoomPlayers);
    if (r.players.size() >= limit) return false;
    if (c.now - r.createdAt > limits_.randomJoinWindow) return false;
    return r.stateBytes + stateBytes <= limits_.roomStateBytes;
}

void RoomService::onCreateRoom(Client& c, CreateRoom& m) {
    if (c.room || c.searching) {
        sendTo(c, CreateRoomFailed{ErrorCode::AlreadyInRoom,
                                   c.room ? "already in a room" : "already searching"});
        return;
    }
    if (turnAwayWhileDraining(c, true)) return;
    if (m.options.maxPlayers < 0) {
        sendTo(c, CreateRoomFailed{ErrorCode::Malformed, "a player limit cannot be negative"});
        return;
    }
    std::size_t bytes = playerStateBytes(m.nickname, m.properties);
    if (std::string why = overBudget(c, bytes); !why.empty()) {
        sendTo(c, CreateRoomFailed{ErrorCode::ByteBudget, why});
        return;
    }
    // Two searches that crossed (each random join failed before the other's room existed) meet
    // in the first of their rooms instead of waiting alone in two.
    const bool fromSearch = c.searchFailed && m.options == RoomOptions{0, true, true, c.lobby};
    // Cleared once read, so one failed search excuses one creation and a later one is not paired
    // by surprise.
    c.searchFailed = false;
    if (fromSearch)
        if (Room* r = openRoomFor(c, true, bytes)) {
            log("pair: client " + std::to_string(c.id) + " joins " + r->name + " instead of making a room");
            enterRoom(c, *r, false, std::move(m.nickname), std::move(m.properties), bytes);
            return;
        }
    if (fromSearch && claims_) {
        // A search on another shard may have made its room meanwhile: meet there, or list this
        // one, in one step.
        c.searching = true;
        c.searchCreates = true;
        // The number is taken now because the directory entry carries the room's name before the
        // room exists. If the answer is to create, makeRoom gets this same key and the two names
        // agree.
        c.searchKey = nextRoom_++;
        c.searchNickname = std::move(m.nickname);
        c.searchProperties = std::move(m.properties);
        c.searchBytes = bytes;
        claims_->claimOrPublish(
            c.id, DirectoryRoom{shard_ + "/room-" + std::to_string(c.searchKey), c.gameVersion, c.lobby,
                                shard_, true, true, 1, directorySeats(m.options)});
        return;
    }
    Room& r = makeRoom(c, nextRoom_++, m.options, fromSearch);
    enterRoom(c, r, true, std::move(m.nickname), std::move(m.properties), bytes);
}

// Registers an empty room. The caller must put its creator in with enterRoom straight away: rooms
// are closed when their last player leaves, so one that nobody entered would stay.
RoomService::Room& RoomService::makeRoom(Client& c, std::uint64_t key, RoomOptions options, bool fromSearch) {
    auto room = std::make_unique<Room>();
    room->fromSearch = fromSearch;
    room->key = key;
    room->createdAt = c.now;
    room->relayTokens = limits_.roomRelayBurst;
    room->relayRefill = c.now;
    room->name = "room-" + std::to_string(room->key);
    room->gameVersion = c.gameVersion;
    room->options = std::move(options);
    // Taken before the owning pointer moves into the map; the Room itself does not move, so the
    // reference stays good.
    Room& r = *room;
    rooms_[r.key] = std::move(room);
    log("room: " + r.name + " created by client " + std::to_string(c.id) + " (version \"" +
        printable(r.gameVersion) + "\", limit " + std::to_string(r.options.maxPlayers) + ")");
    return r;
}

// A plain scan over the rooms. An empty name finds nothing, since names are made as "room-" and
// the key; takeDirectoryAnswers relies on this for entries it cannot split.
RoomService::Room* RoomService::roomNamed(const std::string& name) {
    for (auto& [key, r] : rooms_)
        if (r->name == name) return r.get();
    return nullptr;
}

// For a client sent to a particular room by name. The room must still pass the random-join
// conditions, and must also have a seat left by the directory's count, which may differ from the
// room's own limit.
bool RoomService::takesDirectedJoin(const Room& r, const Client& c, std::size_t stateBytes) const {
    return takesRandomJoin(r, c, stateBytes) &&
           static_cast<std::int32_t>(r.players.size()) < directorySeats(r.options);
}

// ---------------------------------------------------------------- [SECTION] shards

void RoomService::useDirectory(DirectoryClaims* claims, std::string shard) {
    claims_ = claims;
    shard_ = std::move(shard);
}

// Finishes the searches the directory has answered. The client may have left, been dropped or
// entered a room since it asked, and rooms may have filled, so state is checked afresh before
// acting.
void RoomService::takeDirectoryAnswers() {
    if (!claims_) return;
    for (auto& a : claims_->answers()) {
        auto it = clients_.find(a.client);
        Client* found = it == clients_.end() ? nullptr : it->second.get();
        // True when the directory found no partner and listed the room this client offered. If
        // that room will not be made after all, the entry must be withdrawn or others would be
        // sent to it.
        const bool listed = a.offered && a.result.outcome == ClaimResult::NoMatch;
        if (!found || found->dropping || !found->searching || found->room) {
            if (listed) claims_->withdraw(a.offered->name);  // its maker has gone meanwhile
            continue;
        }
        Client& c = *found;
        c.searching = false;
        if (draining_) {
            if (listed) claims_->withdraw(a.offered->name);
            turnAwayWhileDraining(c, c.searchCreates);
            continue;
        }
        // A failed request is logged and then falls through to the local outcome below, so the
        // client gets an answer even when the directory does not work.
        if (a.result.outcome == ClaimResult::Failed)
            log("room directory: " + a.result.error + "; " + who(c) + " is matched on this shard alone");
        if (a.result.outcome == ClaimResult::Claimed) {
            const DirectoryRoom& d = a.result.room;
            // Strips the shard and the slash from the listed name: shard "host:7000" with name
            // "host:7000/room-12" gives "room-12". A name without that prefix gives an empty
            // string.
            const std::string local =
                d.name.rfind(d.shard + "/", 0) == 0 ? d.name.substr(d.shard.size() + 1) : std::string();
            if (d.shard != shard_) {
                // The last colon is used, so a host part that contains colons itself stays whole.
                // Without a colon the port becomes 0, which fails the test below before the host
                // part is cut out.
                auto colon = d.shard.rfind(':');
                long port =
                    colon == std::string::npos ? 0 : std::strtol(d.shard.c_str() + colon + 1, nullptr, 10);
                if (!local.empty() && port > 0 && port < 65536) {
                    log("redirect: " + who(c) + " to " + printable(d.name));
                    sendTo(c, Redirect{d.shard.substr(0, colon), static_cast<std::uint32_t>(port), local});
                    continue;
                }
                log("room directory: entry \"" + printable(d.name) + "\" names no shard address; ignored");
            } else if (Room* r = roomNamed(local); r && takesDirectedJoin(*r, c, c.searchBytes)) {
                enterRoom(c, *r, false, std::move(c.searchNickname), std::move(c.searchProperties),
                          c.searchBytes);
                continue;
            }
        }
        // No partner was found. A client that was creating gets the room whose key was reserved
        // for it; one that was only searching is told so, and its next plain creation counts as
        // coming from a search.
        if (c.searchCreates) {
            Room& r = makeRoom(c, c.searchKey, RoomOptions{0, true, true, c.lobby}, true);
            enterRoom(c, r, true, std::move(c.searchNickname), std::move(c.searchProperties), c.searchBytes);
        } else {
            c.searchFailed = true;
            sendTo(c, JoinRandomFailed{ErrorCode::NoMatch, "no open room to join"});
        }
    }
}

// Enters a room by name, as a client does after a Redirect. With orCreate set, a room that is gone
// or full is replaced by a new one marked as coming from a search, where another searcher can be
// paired in.
void RoomService::onJoinRoom(Client& c, JoinRoom& m) {
    if (c.room || c.searching) {
        sendTo(c, JoinRandomFailed{ErrorCode::AlreadyInRoom,
                                   c.room ? "already in a room" : "already searching"});
        return;
    }
    if (turnAwayWhileDraining(c, m.orCreate)) return;
    // The lobby comes with the message and must be set before the room is tested, because the test
    // compares lobbies and a replacement room is listed under it.
    c.lobby = std::move(m.lobby);
    std::size_t bytes = playerStateBytes(m.nickname, m.properties);
    if (std::string why = overBudget(c, bytes); !why.empty()) {
        sendTo(c, JoinRandomFailed{ErrorCode::ByteBudget, why});
        return;
    }
    if (Room* r = roomNamed(m.roomName); r && takesDirectedJoin(*r, c, bytes)) {
        enterRoom(c, *r, false, std::move(m.nickname), std::move(m.properties), bytes);
        return;
    }
    if (m.orCreate) {
        // The partner found elsewhere has been matched meanwhile: wait for one here instead.
        Room& r = makeRoom(c, nextRoom_++, RoomOptions{0, true, true, c.lobby}, true);
        enterRoom(c, r, true, std::move(m.nickname), std::move(m.properties), bytes);
        return;
    }
    c.searchFailed = true;
    sendTo(c, JoinRandomFailed{ErrorCode::NoMatch, "the room is no longer open"});
}

// Gives the client a new place and tells both sides. The caller has already checked seats and
// budgets; nothing is refused here. The newcomer first gets the player list, then its ticket, then
// the objects.
void RoomService::enterRoom(Client& c, Room& r, bool created, std::string nickname, net::Properties props,
                            std::size_t stateBytes) {
    c.room = &r;
    c.actor = r.nextActor++;
    c.nickname = std::move(nickname);
    c.properties = std::move(props);
    c.stateBytes = stateBytes;
    // Call numbers belong to a place, so a new place counts from zero in both directions, and
    // calls held for an earlier one are discarded.
    c.callsTaken = c.callsRelayed = 0;
    dropHeldCalls(c);
    r.stateBytes += stateBytes;
    r.players.push_back(&c);
    // Whoever enters an empty room becomes its master; leaveRoom passes the role on.
    if (r.players.size() == 1) r.master = c.actor;
    if (r.players.size() == 2) r.pairedAt = c.now;
    log("join: " + who(c) + " \"" + printable(c.nickname) + "\"");

    RoomJoined joined{created, r.name, r.options, c.actor, r.master, {}};
    // The newcomer is already in the list, so it finds itself in the reply. Since a leaving
    // player's objects are removed with it, the owners of the objects replayed below are in this
    // list too.
    for (Client* p : r.players)
        joined.players.push_back(PlayerInfo{p->actor, p->nickname, p->properties});
    sendTo(c, joined);
    if (limits_.playerTtlSeconds > 0) {
        c.token = nextToken(tokenState_);
        // The keeping time is sent in milliseconds: 60 s goes out as 60000.
        sendTo(c, RejoinTicket{c.token, static_cast<std::uint32_t>(limits_.playerTtlSeconds * 1000)});
    }
    broadcast(r, encode(ServerMessage(PlayerEntered{PlayerInfo{c.actor, c.nickname, c.properties}})),
              kReliableChannel, &c);
    // The room's live networked objects, in the order they were made.
    for (auto& o : r.objects)
        sendBytes(c, o.relay, kReliableChannel);
}

// Moves a place from its old Client to this connection, which presents the room, actor number and
// token. The player keeps its actor number, so its objects and master role carry on and the others
// see no leave or join.
void RoomService::onRejoin(Client& c, Rejoin& m) {
    if (c.room) return sendTo(c, RejoinFailed{ErrorCode::AlreadyInRoom, "already in a room"});
    Client* place = nullptr;
    Room* room = nullptr;
    for (auto& [key, r] : rooms_)
        if (r->name == m.roomName && r->gameVersion == c.gameVersion)
            for (Client* p : r->players)
                if (p->actor == m.actor && p->token != 0 && p->token == m.token) place = p, room = r.get();
    if (!place) {
        log("refused: " + who(c) + " asked to come back into \"" + printable(m.roomName) + "\" as actor " +
            std::to_string(m.actor) + " without a place there");
        return sendTo(c, RejoinFailed{ErrorCode::NoPlace, "no place kept in that room"});
    }
    // The new connection takes the place over; an old one that has not timed out yet is ended.
    c.room = room;
    c.actor = place->actor;
    c.nickname = place->nickname;
    c.properties = place->properties;
    c.stateBytes = place->stateBytes;
    c.token = place->token;
    c.away = place->away;
    c.callsTaken = place->callsTaken;
    c.callsRelayed = place->callsRelayed;
    c.held = std::move(place->held);
    // The held calls change owner but not number, so the service-wide heldCallBytes_ stays as it
    // is. The old count must become 0, or the same bytes could later be subtracted twice.
    c.heldBytes = std::exchange(place->heldBytes, 0);
    place->held.clear();
    // Replaced in position rather than removed and appended, because leaveRoom takes the first
    // entry as the next master and relies on the order of actor numbers.
    std::replace(room->players.begin(), room->players.end(), place, &c);
    // A kept place has no connection left and is destroyed by this erase, so what it held has to
    // be copied out above. The pointer must not be used after it.
    if (place->kept) {
        kept_.erase(std::remove_if(kept_.begin(), kept_.end(),
                                   [&](const std::unique_ptr<Client>& k) { return k.get() == place; }),
                    kept_.end());
    } else {
        // The old connection is still known to the transport. With its room cleared, the later
        // report of its loss finds no place to keep or leave.
        place->room = nullptr;
        place->actor = 0;
        place->dropping = true;
        transport_.drop(place->id, DisconnectCode::ClientRequest);
    }
    log("back: " + who(c) + " \"" + printable(c.nickname) + "\"");
    // The last field tells the client how many of its own calls arrived before the break, so it
    // knows which to send again.
    Rejoined back{room->name, room->options, c.actor, room->master, {}, c.callsTaken};
    for (Client* p : room->players)
        back.players.push_back(PlayerInfo{p->actor, p->nickname, p->properties});
    sendTo(c, back);
    // Objects go out before the held calls, so that a call addressed to an object's view arrives
    // after the object itself.
    for (auto& o : room->objects)
        sendBytes(c, o.relay, kReliableChannel);
    // The calls relayed to the place that the lost connection never delivered, in order.
    resendHeldCalls(c, m.rpcReceived);
    // Marks the end of the replay: what follows is live traffic.
    sendTo(c, RejoinDone{});
    sendTo(c, RejoinTicket{c.token, static_cast<std::uint32_t>(limits_.playerTtlSeconds * 1000)});
    setAway(c, false);
}

void RoomService::onLeaveRoom(Client& c) {
    if (!c.room) return refuse(c, ErrorCode::NotInRoom, "not in a room");
    leaveRoom(c, "left");
    sendTo(c, RoomLeft{});
}

// Takes a player out of its room, with its objects, byte share and held calls. Precondition:
// c.room is set. The room may be destroyed inside, so callers must not use a reference to it
// afterwards.
void RoomService::leaveRoom(Client& c, const char* why) {
    Room& r = *c.room;
    log("leave: " + who(c) + " " + why);
    r.players.erase(std::remove(r.players.begin(), r.players.end(), &c), r.players.end());
    r.stateBytes -= c.stateBytes;
    // A departing player's objects go with it; the others remove their copies on the report.
    for (auto it = r.objects.begin(); it != r.objects.end();) {
        if (it->owner == c.actor) {
            r.viewOwner.remove(it->viewId, it->viewCount);
            r.objectBytes -= it->relay.size();
            it = r.objects.erase(it);
        } else {
            ++it;
        }
    }
    // Saved because the client's own number is cleared next, while the reports below still need
    // it.
    std::int32_t actor = c.actor;
    c.room = nullptr;
    c.actor = 0;
    dropHeldCalls(c);
    if (r.players.empty()) {
        log("room: " + r.name + " closed");
        // This destroys the room that r refers to, hence the return; there is nobody left to tell.
        rooms_.erase(r.key);
        return;
    }
    // The departure is reported before the new master, so receivers learn why the role moves.
    broadcast(r, encode(ServerMessage(PlayerLeft{actor})), kReliableChannel, nullptr);
    if (r.master == actor) {
        r.master = r.players.front()->actor;  // players are kept by actor number
        log("master: " + r.name + " actor " + std::to_string(r.master));
        broadcast(r, encode(ServerMessage(MasterSwitched{r.master})), kReliableChannel, nullptr);
    }
}

// Changes whether matchmaking may use the room; takesRandomJoin reads these flags. The sender gets
// the report too, so everyone sees the flags as the server has them.
void RoomService::onRoomFlags(Client& c, const SetRoomFlags& m) {
    if (!c.room) return refuse(c, ErrorCode::NotInRoom, "room flags outside a room");
    c.room->options.visible = m.visible;
    c.room->options.open = m.open;
    broadcast(*c.room, encode(ServerMessage(RoomFlagsChanged{m.visible, m.open})), kReliableChannel, nullptr);
}

void RoomService::onNickname(Client& c, SetNickname& m) {
    // Measured with the present properties, since the two share one budget. Nothing is changed
    // until the new size has been accepted.
    std::size_t bytes = playerStateBytes(m.nickname, c.properties);
    if (std::string why = overBudget(c, bytes); !why.empty()) return refuse(c, ErrorCode::ByteBudget, why);
    if (c.room) c.room->stateBytes = c.room->stateBytes - c.stateBytes + bytes;
    c.stateBytes = bytes;
    c.nickname = std::move(m.nickname);
    if (c.room)
        broadcast(*c.room, encode(ServerMessage(NicknameChanged{c.actor, c.nickname})), kReliableChannel, &c);
}

void RoomService::onProperties(Client& c, SetProperties& m) {
    // The change is tried on a copy, so a refusal leaves the player's properties as they were.
    net::Properties merged = c.properties;
    for (auto& [k, v] : m.change.values)
        merged[k] = v;
    // Removals come after the new values, so a key that appears in both ends up removed.
    for (auto& k : m.change.removed)
        merged.erase(k);
    if (merged.size() > net::kMaxProperties)
        return refuse(c, ErrorCode::PropertyLimit,
                      "a player may hold " + std::to_string(net::kMaxProperties) + " properties");
    std::size_t bytes = playerStateBytes(c.nickname, merged);
    if (std::string why = overBudget(c, bytes); !why.empty()) return refuse(c, ErrorCode::ByteBudget, why);
    if (c.room) c.room->stateBytes = c.room->stateBytes - c.stateBytes + bytes;
    c.stateBytes = bytes;
    c.properties = std::move(merged);
    // The change is sent rather than the full set, and the sender receives it as well, unlike a
    // new nickname, which goes only to the others.
    if (c.room)
        broadcast(*c.room, encode(ServerMessage(PropertiesChanged{c.actor, std::move(m.change)})),
                  kReliableChannel, nullptr);
}

// ---------------------------------------------------------------- [SECTION] relay

std::int32_t RoomService::ownerOf(const Room& r, std::uint64_t viewId) const {
    if (viewId < kSceneViewLimit) return r.master;
    return r.viewOwner.find(viewId);
}

void RoomService::onRpc(Client& c, Rpc& m) {
    if (!c.room)
        return refuse(c, ErrorCode::NotInRoom, "remote call \"" + printable(m.name) + "\" outside a room");
    // The number is taken before the budget is looked at, so a call dropped for lack of budget
    // still counts as received and would be ignored if sent again.
    if (!takeCall(c, m)) return;
    Room& r = *c.room;
    // Encoded once and shared, as the same bytes are sent to, and held for, the receivers.
    auto out = std::make_shared<const Bytes>(
        encode(ServerMessage(RpcRelay{c.actor, m.viewId, std::move(m.name), std::move(m.args)})));
    if (m.target == RpcTargetCode::MasterClient) {
        for (Client* p : r.players)
            if (p->actor == r.master && p != &c && spendRelays(r, 1, c.now)) sendCall(*p, out);
        return;
    }
    // The call goes to everyone else or to no one: in a room of 4 it needs 3 tokens, and with 2
    // left it is dropped whole.
    if (!spendRelays(r, r.players.size() - 1, c.now)) return;
    for (Client* p : r.players)
        if (p != &c) sendCall(*p, out);
}

// ---------------------------------------------------------------- [SECTION] numbered calls

bool RoomService::takeCall(Client& c, const Rpc& m) {
    if (m.sequence == 0) return true;  // not numbered: relayed as it comes
    if (m.sequence <= c.callsTaken) {
        ++stats_.duplicateCalls;  // sent again after a rejoin, but it had arrived before
        return false;
    }
    c.callsTaken = m.sequence;
    return true;
}

void RoomService::sendCall(Client& to, const std::shared_ptr<const Bytes>& relay) {
    ++stats_.relayed;
    // Counted even if the call is not held below, because the receiver numbers calls by counting
    // arrivals and the two counts must stay in step.
    const std::uint32_t number = ++to.callsRelayed;
    // heldCallBytes_ counts a shared relay once for each player it is held for. When the total is
    // used up the call is still sent, but it cannot be sent again after a rejoin.
    if (heldCallBytes_ + relay->size() <= limits_.heldCallTotalBytes) {
        to.held.push_back(Client::HeldCall{number, relay});
        to.heldBytes += relay->size();
        heldCallBytes_ += relay->size();
        // The oldest calls give way. With a limit of 1000 and calls of 600 and 300 held, adding
        // 200 makes 1100; dropping the 600 leaves 500. An emptied queue counts 0 bytes, so the
        // loop ends.
        while (to.heldBytes > limits_.heldCallBytes) {
            to.heldBytes -= to.held.front().relay->size();
            heldCallBytes_ -= to.held.front().relay->size();
            to.held.pop_front();
            ++stats_.heldCallsDropped;
        }
    } else {
        ++stats_.heldCallsDropped;
    }
    // For a kept place this sends nothing, and the call waits in the queue until the player is
    // back.
    sendBytes(to, *relay, kReliableChannel);
}

// An acknowledgement covers everything up to its number: reporting 7 releases 5, 6 and 7 together.
// An old or repeated report releases nothing.
void RoomService::releaseHeldCalls(Client& c, std::uint32_t received) {
    while (!c.held.empty() && c.held.front().number <= received) {
        c.heldBytes -= c.held.front().relay->size();
        heldCallBytes_ -= c.held.front().relay->size();
        c.held.pop_front();
    }
}

void RoomService::resendHeldCalls(Client& c, std::uint32_t received) {
    releaseHeldCalls(c, received);
    // A gap at the front means that calls were discarded while the player was away. With 4
    // received and 8 the oldest still held, 8 - 4 - 1 = 3 are missing: 5, 6 and 7.
    if (!c.held.empty() && c.held.front().number > received + 1)
        log("back: " + who(c) + " missed " + std::to_string(c.held.front().number - received - 1) +
            " relayed calls held no longer");
    for (auto& h : c.held)
        sendBytes(c, *h.relay, kReliableChannel);
}

// Gives the bytes back to the service-wide total before clearing the queue. Clearing the queue
// alone would leave that total too high and in time stop calls from being held.
void RoomService::dropHeldCalls(Client& c) {
    heldCallBytes_ -= c.heldBytes;
    c.heldBytes = 0;
    c.held.clear();
}

// Records a networked object and relays it to the others. The checks come before any change to the
// room, so a refused creation leaves no trace in its lists or byte counts.
void RoomService::onInstantiate(Client& c, Instantiate& m) {
    if (!c.room) return refuse(c, ErrorCode::NotInRoom, "networked creation outside a room");
    Room& r = *c.room;
    std::uint64_t low = m.viewId & 0xFFFFFFFFu;
    // The run must stay within the low 32 bits of the id, or it would carry into the upper half. A
    // low part of 0xFFFFFFFE with 2 views adds up to 0x100000000 and is refused; with 1 view it
    // passes.
    if (viewActor(m.viewId) != c.actor || low == 0 || m.viewCount == 0 || m.viewCount > kMaxViewsPerObject ||
        low + m.viewCount > 0xFFFFFFFFu)
        return refuse(c, ErrorCode::BadViewId,
                      "view id " + std::to_string(m.viewId) + " is not in the range of actor " +
                          std::to_string(c.actor));
    // ViewOwners::add needs ids that are not listed yet. The cap on viewCount checked above also
    // bounds this loop.
    for (std::uint32_t k = 0; k < m.viewCount; ++k)
        if (r.viewOwner.count(m.viewId + k))
            return refuse(c, ErrorCode::BadViewId, "view id " + std::to_string(m.viewId + k) + " is taken");
    if (static_cast<int>(r.objects.size()) >= limits_.maxObjectsPerRoom)
        return refuse(c, ErrorCode::ObjectLimit,
                      "the room holds " + std::to_string(r.objects.size()) + " networked objects already");
    Bytes relay =
        encode(ServerMessage(InstantiateRelay{c.actor, m.viewId, m.viewCount, std::move(m.templateName),
                                              m.position, m.rotation, m.group, std::move(m.data)}));
    if (r.objectBytes + relay.size() > limits_.roomObjectBytes)
        return refuse(
            c, ErrorCode::ByteBudget,
            "the room's networked objects may take " + std::to_string(limits_.roomObjectBytes) + " bytes");
    // Bytes, view owners and the object are entered together; onDestroy and leaveRoom take the
    // same three out again.
    r.objectBytes += relay.size();
    r.viewOwner.add(m.viewId, m.viewCount, c.actor);
    r.objects.push_back(Room::Object{m.viewId, m.viewCount, c.actor, relay});
    broadcast(r, relay, kReliableChannel, &c);
}

// Removes an object through any of its views, if the sender owns it. A scene view has no stored
// object here, so its removal is relayed and nothing in the room changes.
void RoomService::onDestroy(Client& c, const Destroy& m) {
    if (!c.room) return refuse(c, ErrorCode::NotInRoom, "networked removal outside a room");
    Room& r = *c.room;
    std::int32_t owner = ownerOf(r, m.viewId);
    if (owner == 0)
        return refuse(c, ErrorCode::UnknownView, "view " + std::to_string(m.viewId) + " is not in the room");
    if (owner != c.actor)
        return refuse(c, ErrorCode::NotOwner,
                      "removal of view " + std::to_string(m.viewId) + " refused: it belongs to actor " +
                          std::to_string(owner));
    std::uint64_t base = m.viewId;
    if (m.viewId >= kSceneViewLimit) {
        // The search finds its object because a listed owner implies a stored one: the two lists
        // change together.
        auto it = std::find_if(r.objects.begin(), r.objects.end(), [&](const Room::Object& o) {
            return m.viewId >= o.viewId && m.viewId < o.viewId + o.viewCount;
        });
        // The others are told the object's first id, whichever view was named: for an object
        // covering V to V + 2, a request for V + 1 is relayed as V. It is read before the erase
        // invalidates the iterator.
        base = it->viewId;
        r.viewOwner.remove(it->viewId, it->viewCount);
        r.objectBytes -= it->relay.size();
        r.objects.erase(it);
    }
    broadcast(r, encode(ServerMessage(DestroyRelay{c.actor, base})), kReliableChannel, &c);
}

// Filters a batch of view updates down to those the sender may write and relays the rest as one
// message. One bad entry does not cost the sender the good ones.
void RoomService::onStream(Client& c, StreamBatch& m) {
    if (!c.room) return;  // a stream tick racing a leave; nothing to refuse
    Room& r = *c.room;
    StreamRelay relay{c.actor, m.sequence, {}};
    relay.entries.reserve(m.entries.size());
    std::uint64_t refusedView = 0;
    for (auto& e : m.entries) {
        std::int32_t owner = ownerOf(r, e.viewId);
        if (owner == c.actor) {
            relay.entries.push_back(std::move(e));
        } else if (owner != 0 || viewActor(e.viewId) != c.actor) {
            refusedView = e.viewId;
        }
        // An unknown view in the sender's own range is one it has just removed (or whose
        // creation is still in flight): the update is dropped without complaint.
    }
    // One refusal per batch, naming the last offending view, so a large bad batch does not use up
    // the sender's error allowance at once.
    if (refusedView)
        refuse(c, ErrorCode::NotOwner,
               "stream write to view " + std::to_string(refusedView) + " refused: not the owner");
    if (relay.entries.empty() || !spendRelays(r, r.players.size() - 1, c.now)) return;
    // Taken before the relay is moved into the message, after which its entries can no longer be
    // counted.
    std::size_t n = relay.entries.size();
    std::uint64_t before = stats_.relayed;
    broadcast(r, encode(ServerMessage(std::move(relay))), kStreamChannel, &c);
    // broadcast raises stats_.relayed once per receiver, so the difference is the number reached:
    // 3 entries sent to 2 players add 6.
    stats_.streamEntriesRelayed += n * (stats_.relayed - before);
}

// ---------------------------------------------------------------- [SECTION] sending and errors

void RoomService::sendTo(Client& c, const ServerMessage& m, std::uint8_t channel) {
    sendBytes(c, encode(m), channel);
}

// A kept place has no connection, and its old id may by now belong to another client, so nothing
// is sent for it.
void RoomService::sendBytes(Client& c, const Bytes& b, std::uint8_t channel) {
    if (c.kept) return;
    transport_.send(c.id, b, channel);
}

// Refills the room's bucket and takes one token per receiver, or none if there are too few. A
// message with no receivers costs nothing and passes.
bool RoomService::spendRelays(Room& r, std::size_t receivers, double now) {
    r.relayTokens =
        std::min(limits_.roomRelayBurst, r.relayTokens + (now - r.relayRefill) * limits_.roomRelaysPerSecond);
    r.relayRefill = now;
    if (r.relayTokens < static_cast<double>(receivers)) {
        stats_.relayBudgetDropped += receivers;
        return false;
    }
    r.relayTokens -= static_cast<double>(receivers);
    return true;
}

// Sends bytes that are already encoded, so the cost of encoding does not grow with the room. Pass
// null as except to include the sender.
void RoomService::broadcast(Room& r, const Bytes& b, std::uint8_t channel, const Client* except) {
    for (Client* p : r.players) {
        if (p == except || p->kept) continue;
        transport_.send(p->id, b, channel);
        ++stats_.relayed;
    }
}

// Counts a refused request and tells the client why, but only up to maxErrorsPerSecond times in a
// window. With a limit of 5, the sixth refusal within the second is counted but neither logged nor
// answered, so errors cannot become a flood of their own.
void RoomService::refuse(Client& c, ErrorCode code, const std::string& text) {
    ++stats_.refused;
    if (c.now - c.errorWindow >= 1.0) {
        c.errorWindow = c.now;
        c.errorsInWindow = 0;
    }
    if (++c.errorsInWindow > limits_.maxErrorsPerSecond) return;
    if (c.errorsInWindow == limits_.maxErrorsPerSecond)
        log("refused: " + who(c) + ": " + text + " (further refusals this second are not logged)");
    else
        log("refused: " + who(c) + ": " + text);
    sendTo(c, Error{code, text});
}

void RoomService::malformed(Client& c, const std::string& why) {
    ++stats_.malformed;
    ++c.malformed;
    refuse(c, ErrorCode::Malformed, "malformed message: " + printable(why));
    // The dropping test keeps a client from being dropped and counted twice.
    if (c.malformed >= limits_.maxMalformed && !c.dropping) {
        log("drop: " + who(c) + " after " + std::to_string(c.malformed) + " malformed messages");
        ++stats_.dropped;
        c.dropping = true;
        transport_.drop(c.id, DisconnectCode::Malformed);
    }
}

// ---------------------------------------------------------------- [SECTION] reports

std::vector<ClientId> RoomService::idleClients(double now, double silence, double helloWithin) const {
    std::vector<ClientId> out;
    for (auto& [id, c] : clients_)
        if (idle(*c, now, silence, helloWithin)) out.push_back(id);
    return out;
}

bool RoomService::idle(const Client& c, double now, double silence, double helloWithin) const {
    // Two separate limits: silence for any client, and, for one that has not been welcomed, the
    // time since it connected. Pings alone therefore do not keep a client that has not said Hello.
    return now - c.lastHeard > silence || (!c.welcomed && now - c.connectedAt > helloWithin);
}

// Adds the current totals to a copy of the running counters. Kept places count in playersInRooms
// but not in clients, so the first number can be the larger.
ServiceStats RoomService::stats() const {
    ServiceStats s = stats_;
    s.heldCallBytes = heldCallBytes_;
    s.clients = clients_.size();
    s.rooms = rooms_.size();
    s.playersInRooms = 0;
    for (auto& [k, r] : rooms_)
        s.playersInRooms += r->players.size();
    return s;
}

// Builds copies, so a report stays usable after rooms have changed or closed.
std::vector<RoomService::RoomView> RoomService::rooms() const {
    std::vector<RoomView> out;
    for (auto& [k, r] : rooms_) {
        RoomView v{r->name, r->gameVersion, r->options, r->master, {}, r->objects.size()};
        for (Client* p : r->players)
            v.actors.push_back(p->actor);
        out.push_back(std::move(v));
    }
    return out;
}

}  // namespace rv::server
