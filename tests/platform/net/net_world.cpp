/*
 * Runs a room service and its clients in the calling thread, so nothing moves unless a test pumps
 * it. A round polls the server, steps the engines of the devices and services the raw peers;
 * pumpUntil repeats rounds against a wall-clock limit. The connect, handshake and room helpers
 * start an action and pump until its result shows, which is why they work only while the server
 * lives. Clients take their port from the running server, so it is made first and goes last.
 */
#include "net_world.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <enet/enet.h>

namespace rv::test {

bool NetRecorder::saw(const std::string& e) const {
    return std::find(events.begin(), events.end(), e) != events.end();
}

std::size_t NetRecorder::count(const std::string& e) const {
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), e));
}

server::ServerConfig testServerConfig() {
    server::ServerConfig c;
    c.address = "127.0.0.1";
    c.port = 0;
    c.timeoutMs = 1000;
    c.statusInterval = 0;
    return c;
}

NetWorld::NetWorld(server::ServerConfig config) {
    // The callback holds `this`, so a NetWorld must stay where it was built. serverLog is declared
    // before server_ and so outlives it: lines logged while the server is being destroyed still
    // have a place to go.
    server_ = std::make_unique<server::EnetServer>(config,
                                                   [this](const std::string& l) { serverLog.push_back(l); });
}

RawPeer::RawPeer(std::uint16_t port) {
    host_ = enet_host_create(nullptr, 1, net::proto::kChannelCount, 0, 0);
    // ENet discards datagrams whose checksum does not match, so both ends have to use the same
    // function.
    host_->checksum = enet_crc32;
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    // This only starts the handshake; `connected` turns true when service() meets the connect
    // event.
    peer_ = enet_host_connect(host_, &a, net::proto::kChannelCount, 0);
}

RawPeer::~RawPeer() {
    // ENet resets the peer here without telling the other end, so the server has to notice the
    // loss by itself.
    enet_host_destroy(host_);
}

void RawPeer::send(const net::proto::ClientMessage& m, std::uint8_t channel) {
    sendBytes(net::proto::encode(m), channel);
}

void RawPeer::sendBytes(const net::Bytes& b, std::uint8_t channel) {
    ENetPacket* p = enet_packet_create(b.data(), b.size(), channel == 0 ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet owns the packet once the send succeeds; after a failure it is still ours to destroy.
    if (enet_peer_send(peer_, channel, p) != 0) enet_packet_destroy(p);
    // Flushing now sends each message in a datagram of its own instead of letting ENet gather
    // several.
    enet_host_flush(host_);
}

void RawPeer::service() {
    ENetEvent ev;
    while (enet_host_service(host_, &ev, 0) > 0) {
        if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
            disconnected = true;
            disconnectCode = ev.data;
        }
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
            // Bytes that do not decode as a server message are dropped without a trace in
            // `received`.
            if (auto m = net::proto::decodeServerMessage({ev.packet->data, ev.packet->dataLength}))
                received.push_back(std::move(*m));
            enet_packet_destroy(ev.packet);
        }
    }
}

RawPeer& NetWorld::addRaw(const std::string& version) {
    raws_.push_back(std::make_unique<RawPeer>(server_->port()));
    RawPeer& r = *raws_.back();
    pumpUntil([&] { return r.connected; });
    // ENet refuses to send on a peer that is not connected yet, hence the wait before the Hello.
    r.send(net::proto::Hello{net::proto::kProtocolVersion, version});
    pumpUntil([&] { return !r.all<net::proto::Welcome>().empty(); });
    return r;
}

NetWorld::~NetWorld() {
    // Devices first, so that their goodbyes reach a live server.
    devices_.clear();
    raws_.clear();
    server_->poll(0);
}

NetWorld::Device& NetWorld::add(const std::string& name) {
    auto d = std::make_unique<Device>();
    EngineConfig cfg;
    cfg.name = name;
    d->engine = std::make_unique<Engine>(cfg);
    net::NetworkSettings s;
    s.serverAddress = "127.0.0.1";
    s.serverPort = server_->port();
    s.connectTimeoutMs = 2000;
    s.timeoutMs = 1000;
    // The client must be in the engine before the recorder is added, because NetRecorder::awake
    // looks it up to register itself.
    d->net = &d->engine->addSystem<net::NetworkClient>(s);
    GameObject* o = d->engine->createObject("recorder");
    d->engine->keepAcrossScenes(o);
    d->recorder = o->addComponent<NetRecorder>();
    devices_.push_back(std::move(d));
    return *devices_.back();
}

void NetWorld::pump() {
    if (beforeRound) beforeRound();
    // With the server first, clients can read its answers in the same round, while what they send
    // waits for the next one.
    server_->poll(0);
    for (auto& d : devices_)
        d->engine->step(1.0 / 60.0);
    for (auto& r : raws_)
        r->service();
}

bool NetWorld::pumpUntil(const std::function<bool()>& pred, double realSeconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (std::chrono::steady_clock::now() < end) {
        // The predicate is first asked after a round, so even a condition that already holds costs
        // one.
        pump();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

bool NetWorld::enter(Device& d, const std::string& version, bool create) {
    if (!d.net->connect(version)) return false;
    if (!pumpUntil([&] { return d.net->state() == net::ClientState::Connected; })) return false;
    if (create)
        d.net->createRoom();
    else
        d.net->joinRandomRoom();
    return pumpUntil([&] { return d.net->inRoom(); });
}

bool NetWorld::serverLogged(const std::string& part) const {
    return std::any_of(serverLog.begin(), serverLog.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

RawPair pairUp(NetWorld& w) {
    using namespace net::proto;
    RawPeer& a = w.addRaw();
    RawPeer& b = w.addRaw();
    a.send(CreateRoom{RoomOptions{2, true, true, ""}, "a", {}});
    // The search must not start before the room exists, or it could find nothing to join.
    w.pumpUntil([&] { return !a.all<RoomJoined>().empty(); });
    b.send(JoinRandom{"b", {}});
    w.pumpUntil([&] { return !b.all<RoomJoined>().empty(); });
    return {&a, &b};
}

std::size_t logCount(Engine& e, const std::string& part) {
    return e.log().countContaining(part);
}

}  // namespace rv::test
