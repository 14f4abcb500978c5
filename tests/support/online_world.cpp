#include "support/online_world.h"

#include <chrono>
#include <thread>

namespace rv::test {

namespace {
constexpr std::uint32_t kQuietPeerTimeoutMs = 60000;
}  // namespace

OnlineWorld::OnlineWorld(const std::function<void(server::ServerConfig&)>& tune) {
    server::ServerConfig c;
    c.address = "127.0.0.1";
    c.port = 0;
    // No test here waits for a silent peer to time out; a long timeout keeps a test process that
    // the machine pauses for a moment from losing its connections, and so does building a device
    // under an emulator, when the other devices go unserviced for many seconds.
    c.timeoutMs = kQuietPeerTimeoutMs;
    c.statusInterval = 0;
    c.tickMs = 0;
    // Devices here run many times faster than real time, and so send many times more messages
    // per real second than a match does.
    c.limits.messagesPerSecond = c.limits.bytesPerSecond = c.limits.roomRelaysPerSecond = 1e9;
    c.limits.messageBurst = c.limits.byteBurst = c.limits.roomRelayBurst = 1e9;
    if (tune) tune(c);
    server_ =
        std::make_unique<server::EnetServer>(c, [this](const std::string& l) { serverLog.push_back(l); });
}

OnlineWorld::~OnlineWorld() {
    // Devices first, so that their goodbyes reach a live server.
    devices_.clear();
    if (server_) server_->poll(0);
}

Device& OnlineWorld::add(DeviceOptions o) {
    net::NetworkSettings s;
    s.serverAddress = "127.0.0.1";
    s.serverPort = server_ ? server_->port() : 1;
    s.connectTimeoutMs = 2000;
    s.timeoutMs = kQuietPeerTimeoutMs;
    o.network = s;
    if (o.seed == DeviceOptions{}.seed) o.seed += devices_.size();
    devices_.push_back(std::make_unique<Device>(o));
    return *devices_.back();
}

void OnlineWorld::step(double dt) {
    if (server_) server_->poll(0);
    for (auto& d : devices_)
        d->step(dt);
}

void OnlineWorld::run(double seconds, double dt) {
    long frames = static_cast<long>(seconds / dt + 0.5);
    for (long i = 0; i < frames; ++i)
        step(dt);
}

bool OnlineWorld::runUntil(const std::function<bool()>& pred, double seconds, double dt) {
    long frames = static_cast<long>(seconds / dt + 0.5);
    for (long i = 0; i < frames; ++i) {
        step(dt);
        if (pred()) return true;
    }
    return false;
}

void OnlineWorld::runRealTime(double realSeconds, const std::vector<Device*>& only) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (std::chrono::steady_clock::now() < until) {
        if (server_) server_->poll(0);
        for (Device* d : only)
            d->step(kFrame);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
}

void OnlineWorld::stopServer() {
    if (!server_) return;
    server_->shutdown();
    server_.reset();
}

}  // namespace rv::test
