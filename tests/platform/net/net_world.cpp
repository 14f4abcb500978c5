#include "net_world.h"

#include <algorithm>
#include <chrono>
#include <thread>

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
    server_ = std::make_unique<server::EnetServer>(config, [this](const std::string& l) { serverLog.push_back(l); });
}

NetWorld::~NetWorld() {
    // Devices first, so that their goodbyes reach a live server.
    devices_.clear();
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
    d->net = &d->engine->addSystem<net::NetworkClient>(s);
    GameObject* o = d->engine->createObject("recorder");
    d->engine->keepAcrossScenes(o);
    d->recorder = o->addComponent<NetRecorder>();
    devices_.push_back(std::move(d));
    return *devices_.back();
}

void NetWorld::pump() {
    server_->poll(0);
    for (auto& d : devices_)
        d->engine->step(1.0 / 60.0);
}

bool NetWorld::pumpUntil(const std::function<bool()>& pred, double realSeconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (std::chrono::steady_clock::now() < end) {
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

std::size_t logCount(Engine& e, const std::string& part) {
    return e.log().countContaining(part);
}

}  // namespace rv::test
