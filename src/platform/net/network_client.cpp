#include "platform/net/network_client.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>

#include "platform/net/network_view.h"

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
    }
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
    }
    return "unknown";
}

namespace {

std::uint64_t steadyMicros() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

DisconnectCause causeOf(std::uint32_t code) {
    switch (static_cast<DisconnectCode>(code)) {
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

}  // namespace

// ---------------------------------------------------------------- [SECTION] life

NetworkClient::NetworkClient() = default;

NetworkClient::NetworkClient(NetworkSettings settings)
    : settingsGiven_(true), settings_(std::move(settings)) {}

NetworkClient::~NetworkClient() {
    closeTransport(true);
    for (auto& c : closing_)
        enet_host_destroy(c.host);
    closing_.clear();
}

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

double NetworkClient::now() const {
    return engine_ ? engine_->time().unscaledTime : 0;
}

// ---------------------------------------------------------------- [SECTION] connection

bool NetworkClient::connect(const std::string& gameVersion) {
    if (state_ != ClientState::Disconnected) {
        log(std::string("Network: connect ignored, the client is ") + toString(state_));
        return false;
    }
    if (gameVersion.size() > kMaxNameBytes) {
        log("Network: game version longer than " + std::to_string(kMaxNameBytes) + " bytes");
        return false;
    }
    ENetAddress addr{};
    if (enet_address_set_host_ip(&addr, settings_.serverAddress.c_str()) != 0 &&
        enet_address_set_host(&addr, settings_.serverAddress.c_str()) != 0) {
        log("Network: cannot resolve server address \"" + settings_.serverAddress + "\"");
        return false;
    }
    addr.port = settings_.serverPort;
    host_ = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    if (!host_) {
        log("Network: cannot open a UDP socket");
        return false;
    }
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
    enet_peer_timeout(peer_, ENET_PEER_TIMEOUT_LIMIT, settings_.connectTimeoutMs, settings_.connectTimeoutMs);
    gameVersion_ = gameVersion;
    state_ = ClientState::Connecting;
    transportUp_ = false;
    maxMessageBytes_ = kDefaultMaxMessageBytes;
    nextFlushAt_ = nextSerializeAt_ = nextPingAt_ = now();
    rttMs_ = 0;
    return true;
}

void NetworkClient::disconnect() {
    if (state_ == ClientState::Disconnected) return;
    closeTransport(true);
    leftRoom();
    state_ = ClientState::Disconnected;
    inLobby_ = false;
    // What was received but not delivered belonged to the connection that is gone.
    inbound_.clear();
    inbound_.push_back(DisconnectCause::ClientRequest);
}

void NetworkClient::closeTransport(bool tellServer) {
    if (!host_) return;
    if (peer_ && transportUp_ && tellServer) {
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

void NetworkClient::drainClosing() {
    for (std::size_t i = 0; i < closing_.size();) {
        ENetEvent ev;
        bool done = false;
        while (!done && enet_host_service(closing_[i].host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) done = true;
        }
        if (done || now() >= closing_[i].until) {
            enet_host_destroy(closing_[i].host);
            closing_.erase(closing_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

void NetworkClient::pumpTransport() {
    if (!host_) return;
    ENetEvent ev;
    while (host_ && enet_host_service(host_, &ev, 0) > 0) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT:
                transportUp_ = true;
                enet_peer_timeout(peer_, ENET_PEER_TIMEOUT_LIMIT, settings_.timeoutMs, settings_.timeoutMs);
                sendNow(Hello{kProtocolVersion, gameVersion_});
                break;
            case ENET_EVENT_TYPE_RECEIVE: {
                ++counters_.messagesReceived;
                std::string why;
                auto m = decodeServerMessage({ev.packet->data, ev.packet->dataLength}, &why);
                enet_packet_destroy(ev.packet);
                if (!m) {
                    ++counters_.malformedReceived;
                    log("Network: malformed message from the server dropped (" + printable(why) + ")");
                    break;
                }
                if (auto* pong = std::get_if<Pong>(&*m)) {
                    // Measured on arrival, not on delivery: a scene-load hold is not network time.
                    std::uint64_t t = steadyMicros();
                    if (t >= pong->clientTimeUs)
                        rttMs_ = static_cast<int>((t - pong->clientTimeUs + 500) / 1000);
                    break;
                }
                inbound_.push_back(std::move(*m));
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                // A server that refuses the handshake itself says why only for a protocol mismatch.
                DisconnectCause cause =
                    transportUp_ || ev.data == static_cast<std::uint32_t>(DisconnectCode::ProtocolMismatch)
                        ? causeOf(ev.data)
                        : DisconnectCause::ConnectFailed;
                enet_host_destroy(host_);
                host_ = nullptr;
                peer_ = nullptr;
                transportUp_ = false;
                outbound_.clear();
                inbound_.push_back(cause);
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
}

void NetworkClient::sendNow(const ClientMessage& m) {
    if (!peer_ || !transportUp_) return;
    Bytes b = encode(m);
    ENetPacket* p = enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE);
    if (p && enet_peer_send(peer_, kReliableChannel, p) != 0) enet_packet_destroy(p);
    enet_host_flush(host_);
    ++counters_.messagesSent;
}

void NetworkClient::queue(const ClientMessage& m, std::uint8_t channel) {
    if (!peer_ || !transportUp_) return;
    outbound_.push_back(Outbound{encode(m), channel});
}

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
    sendRate_ = std::clamp(perSecond, 1, 1000);
}

void NetworkClient::setSerializationRate(int perSecond) {
    serializationRate_ = std::clamp(perSecond, 1, 1000);
}

// ---------------------------------------------------------------- [SECTION] frame

void NetworkClient::latePhase(Engine&) {
    drainClosing();
    pumpTransport();
    if (holding_ && holdSceneLoaded_) holding_ = false;
    if (!holding_) dispatch();

    double t = now();
    if (inRoom() && t + kTimeSlack >= nextSerializeAt_) {
        serializeViews();
        nextSerializeAt_ += 1.0 / serializationRate_;
        if (nextSerializeAt_ <= t) nextSerializeAt_ = t + 1.0 / serializationRate_;
    }
    if (isConnected() && t + kTimeSlack >= nextPingAt_) {
        sendNow(Ping{steadyMicros()});
        nextPingAt_ = t + kPingInterval;
    }
    if (t + kTimeSlack >= nextFlushAt_) {
        flushOutbound();
        nextFlushAt_ += 1.0 / sendRate_;
        if (nextFlushAt_ <= t) nextFlushAt_ = t + 1.0 / sendRate_;
    }
}

void NetworkClient::loadScene(int buildIndex) {
    if (!engine_) return;
    if (!engine_->scenes().has(buildIndex)) {
        log("Network: no scene with build index " + std::to_string(buildIndex) + "; load ignored");
        return;
    }
    holding_ = true;
    holdScene_ = buildIndex;
    holdSceneLoaded_ = false;
    engine_->loadScene(buildIndex);
}

void NetworkClient::afterSceneLoad(Engine&, int buildIndex) {
    // The new scene's objects start in step 2 of this frame; delivery resumes in its late phase.
    if (holding_ && buildIndex == holdScene_) holdSceneLoaded_ = true;
}

void NetworkClient::dispatch() {
    while (!inbound_.empty() && !holding_) {
        Inbound in = std::move(inbound_.front());
        inbound_.pop_front();
        if (auto* cause = std::get_if<DisconnectCause>(&in)) {
            if (*cause != DisconnectCause::ClientRequest) {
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
    for (auto& r : list)
        if (r.owner && r.owner->isActiveAndEnabled()) fn(*r.callbacks);
    callbacks_.erase(
        std::remove_if(callbacks_.begin(), callbacks_.end(), [](const Registration& r) { return !r.owner; }),
        callbacks_.end());
}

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
    return Player{p.actor, p.nickname, p.properties, p.actor == localActor_, p.actor == masterActor_};
}

void NetworkClient::deliver(ServerMessage& msg) {
    std::visit(
        [&](auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Welcome>) {
                if (state_ != ClientState::Connecting) return;
                state_ = ClientState::Connected;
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
                if (state_ == ClientState::Joining) state_ = ClientState::Connected;
                emit([&](NetworkCallbacks& cb) { cb.onRandomJoinFailed(m.code, m.message); });
            } else if constexpr (std::is_same_v<T, CreateRoomFailed>) {
                if (state_ == ClientState::Joining) state_ = ClientState::Connected;
                emit([&](NetworkCallbacks& cb) { cb.onRoomCreateFailed(m.code, m.message); });
            } else if constexpr (std::is_same_v<T, RoomJoined>) {
                state_ = ClientState::InRoom;
                inLobby_ = false;
                room_ = RoomInfo{m.roomName, m.options, m.players.size()};
                localActor_ = m.localActor;
                masterActor_ = m.masterActor;
                players_.clear();
                for (auto& p : m.players)
                    players_[p.actor] = p;
                nextViewLow_ = 1;
                // Views placed in the scene become scene views of this room.
                if (m.created) emit([](NetworkCallbacks& cb) { cb.onRoomCreated(); });
                emit([](NetworkCallbacks& cb) { cb.onRoomJoined(); });
            } else if constexpr (std::is_same_v<T, RoomLeft>) {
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
                Player p = makePlayer(it->second);
                players_.erase(it);
                room_.playerCount = players_.size();
                // The departed player's objects go with it, as they do on the server.
                for (auto& [id, ref] : views_)
                    if (ref && !ref->isSceneView() && ref->creator_ == m.actor)
                        engine_->destroy(&ref->gameObject());
                emit([&](NetworkCallbacks& cb) { cb.onPlayerLeft(p); });
            } else if constexpr (std::is_same_v<T, MasterSwitched>) {
                if (!inRoom()) return;
                masterActor_ = m.actor;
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
            }
            // Pong is taken on arrival; nothing else reaches here.
        },
        msg);
}

void NetworkClient::leftRoom() {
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
    state_ = ClientState::Joining;
    queue(JoinRandom{nickname_, properties_});
    return true;
}

bool NetworkClient::createRoom(RoomOptions options) {
    if (state_ != ClientState::Connected) {
        log(std::string("Network: room creation needs a connection ready for matchmaking; the client is ") +
            toString(state_));
        return false;
    }
    if (options.maxPlayers < 0) options.maxPlayers = 0;
    if (options.lobby.empty() && inLobby_) options.lobby = settings_.lobby;
    state_ = ClientState::Joining;
    queue(CreateRoom{options, nickname_, properties_});
    return true;
}

bool NetworkClient::leaveRoom() {
    if (!inRoom()) {
        log("Network: leave ignored, not in a room");
        return false;
    }
    queue(LeaveRoom{});
    return true;
}

void NetworkClient::setRoomVisible(bool visible) {
    if (!inRoom()) return log("Network: room visibility changes only in a room");
    room_.options.visible = visible;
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
    nickname_ = n;
    if (inRoom()) {
        if (auto it = players_.find(localActor_); it != players_.end()) it->second.nickname = n;
    }
    if (isConnected()) queue(SetNickname{n});
}

void NetworkClient::setLocalPlayerProperties(const Properties& changes) {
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
    if (isConnected()) queue(SetProperties{PropertyChange{changes, {}}});
}

void NetworkClient::removeLocalPlayerProperty(const std::string& key) {
    if (!properties_.erase(key)) return;
    if (inRoom()) {
        if (auto it = players_.find(localActor_); it != players_.end()) it->second.properties.erase(key);
    }
    if (isConnected()) queue(SetProperties{PropertyChange{{}, {key}}});
}

std::vector<Player> NetworkClient::playerList() const {
    std::vector<Player> out;
    if (!inRoom()) return out;
    for (auto& [actor, p] : players_)
        out.push_back(makePlayer(p));
    return out;
}

std::vector<Player> NetworkClient::playerListOthers() const {
    std::vector<Player> out;
    if (!inRoom()) return out;
    for (auto& [actor, p] : players_)
        if (actor != localActor_) out.push_back(makePlayer(p));
    return out;
}

std::optional<Player> NetworkClient::player(std::int32_t actor) const {
    if (!inRoom()) return std::nullopt;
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
    if (it != views_.end() && (it->second.get() == v || !it->second)) views_.erase(it);
}

NetworkView* NetworkClient::findView(std::uint64_t viewId) const {
    auto it = views_.find(viewId);
    return it == views_.end() ? nullptr : it->second.get();
}

void NetworkClient::invokeLocal(NetworkView& view, const std::string& name, const NetArgs& args,
                                std::int32_t sender) {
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
    bool runHere = target == RpcTarget::All || (target == RpcTarget::MasterClient && isMasterClient());
    bool send = target != RpcTarget::MasterClient || !isMasterClient();
    if (send) {
        if (!inRoom() || view.viewId() == 0) {
            log("Network: remote call \"" + name +
                "\" not sent: " + (inRoom() ? "the object has no view id" : "not in a room"));
        } else if (name.size() > kMaxNameBytes || args.size() > kMaxValuesPerList) {
            log("Network: remote call \"" + name.substr(0, 32) +
                "\" not sent: name or argument list too long");
            return;
        } else {
            Rpc m{view.viewId(), name,
                  target == RpcTarget::MasterClient ? RpcTargetCode::MasterClient : RpcTargetCode::Others,
                  encodeValues(args)};
            if (m.args.size() + name.size() + kMessageFraming > maxMessageBytes_) {
                log("Network: remote call \"" + name +
                    "\" not sent: its arguments exceed the server's limit of " +
                    std::to_string(maxMessageBytes_) + " bytes");
                return;
            }
            // Queued before it runs here, so that calls it makes itself follow it everywhere.
            queue(m);
        }
    }
    if (runHere) invokeLocal(view, name, args, localActor_);
}

void NetworkClient::deliverRpc(RpcRelay& m) {
    NetworkView* v = findView(m.viewId);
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
    Engine::BuildBatch batch(*engine_);
    GameObject* obj = t.build(*engine_);
    if (!obj) return nullptr;
    obj->setPose(position, rotation);
    std::vector<NetworkView*> views = obj->getComponentsInChildren<NetworkView>();
    if (views.empty()) views.push_back(obj->addComponent<NetworkView>());
    std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(views.size()), kMaxViewsPerObject);
    if (*viewCount != 0 && *viewCount != n)
        log("Network: template \"" + t.name + "\" has " + std::to_string(n) + " views here and " +
            std::to_string(*viewCount) + " on its owner");
    if (*viewCount != 0) n = std::min(n, *viewCount);
    for (std::uint32_t k = 0; k < n; ++k)
        views[k]->assign(baseId + k, owner, group, data);
    *viewCount = n;
    return obj;  // views register as the batch wakes them
}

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
    nextViewLow_ += count;
    queue(Instantiate{base, count, templateName, position, rotation, group, std::move(encoded)});
    return obj;
}

void NetworkClient::deliverInstantiate(InstantiateRelay& m) {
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
    spawn(*t, m.viewId, &count, m.owner, m.position, m.rotation, m.group, std::move(*data));
}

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
    if (v->ownerActor() != m.sender) {
        log("Network: removal of view " + std::to_string(m.viewId) + " by actor " + std::to_string(m.sender) +
            ", who does not own it; ignored");
        return;
    }
    engine_->destroy(&v->gameObject());
}

// ---------------------------------------------------------------- [SECTION] state streams

void NetworkClient::serializeViews() {
    StreamBatch batch{++streamSequence_, {}};
    std::size_t bytes = kMessageFraming;
    auto send = [&] {
        if (batch.entries.empty()) return;
        queue(batch, kStreamChannel);
        batch.entries.clear();
        bytes = kMessageFraming;
    };
    for (auto& [id, ref] : views_) {
        NetworkView* v = ref.get();
        if (!v || !v->hasObservers() || !v->isMine()) continue;
        NetworkStream stream(true, localActor_);
        for (auto& o : v->observers_)
            if (o.owner) o.observer->onSerializeView(stream);
        if (stream.values().empty()) continue;
        Bytes values = encodeValues(stream.values());
        if (values.size() + kMessageFraming + kStreamEntryFraming > maxMessageBytes_ ||
            stream.values().size() > kMaxValuesPerList) {
            log("Network: stream of view " + std::to_string(id) + " is too large to send; update dropped");
            continue;
        }
        // Several messages with the same sequence when one would be too large.
        if (bytes + values.size() + kStreamEntryFraming > maxMessageBytes_ ||
            batch.entries.size() >= kMaxStreamEntries)
            send();
        bytes += values.size() + kStreamEntryFraming;
        batch.entries.push_back(StreamEntry{id, std::move(values)});
    }
    send();
}

void NetworkClient::deliverStream(StreamRelay& m) {
    for (auto& e : m.entries) {
        NetworkView* v = findView(e.viewId);
        if (!v || v->ownerActor() != m.sender || v->isMine()) continue;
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
        v->streamSeen_ = true;
        v->streamSender_ = m.sender;
        v->streamSequence_ = m.sequence;
        NetworkStream stream(false, m.sender, std::move(*values));
        for (auto& o : v->observers_)
            if (o.owner) o.observer->onSerializeView(stream);
        ++counters_.streamUpdatesApplied;
        if (!stream.fault().empty())
            log("Network: stream update for view " + std::to_string(e.viewId) + ": " + stream.fault());
    }
}

}  // namespace rv::net
