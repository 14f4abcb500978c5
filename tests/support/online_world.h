// A room service on loopback and game devices that play through it, all in this thread: the
// server is polled between the devices' frames, so a run is one interleaving of real traffic.
//
//   OnlineWorld w;
//   Device& a = w.add();                  // its NetworkClient points at the world's server
//   Device& b = w.add();
//   w.runUntil([&] { return ...; }, 10);  // game seconds, one frame of each device per round
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "enet_server.h"
#include "platform/net/network_client.h"
#include "support/device.h"

namespace rv::test {

class OnlineWorld {
  public:
    // `tune` may change the server's settings (limits, timeouts) before it starts.
    explicit OnlineWorld(const std::function<void(server::ServerConfig&)>& tune = {});
    ~OnlineWorld();
    OnlineWorld(const OnlineWorld&) = delete;
    OnlineWorld& operator=(const OnlineWorld&) = delete;

    // A game device (scenes registered, silent audio, physics) with a client of this server.
    Device& add(DeviceOptions o = {});
    Device& device(std::size_t i) { return *devices_[i]; }
    static net::NetworkClient& net(Device& d) { return *net::NetworkClient::of(d.engine()); }

    // One round: the server, then one frame of every device.
    void step(double dt = kFrame);
    void run(double seconds, double dt = kFrame);
    // Rounds of the server and the devices in `only` for `realSeconds` of wall-clock time: the
    // other devices are frozen, as a phone whose app stopped running.
    void runRealTime(double realSeconds, const std::vector<Device*>& only);
    // Rounds until pred() holds (checked after each); false after `seconds` of game time.
    bool runUntil(const std::function<bool()>& pred, double seconds, double dt = kFrame);

    server::EnetServer& server() { return *server_; }
    // Stops the server (its clients are told) and forgets it; devices keep running.
    void stopServer();
    std::vector<std::string> serverLog;

  private:
    std::unique_ptr<server::EnetServer> server_;
    std::vector<std::unique_ptr<Device>> devices_;
};

}  // namespace rv::test
