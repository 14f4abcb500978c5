// A UDP relay that stands between game clients and the room service on loopback and makes the
// link between them a bad one: each datagram, either way, is delayed by a fixed time plus a
// uniform jitter and dropped with a given probability, and during an outage nothing passes.
// Each client address gets an upstream socket of its own, so the service sees one peer per client.
//
//   UdpRelay relay(serverPort, {0.075, 0.015, 0.05});
//   settings.serverPort = relay.port();          // clients talk to the relay
//   for (;;) relay.pump(secondsNow);             // between frames
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <vector>

namespace rv::test {

struct Impairment {
    double delay = 0;   // seconds, each way
    double jitter = 0;  // seconds, uniform in [-jitter, +jitter]
    double loss = 0;    // probability of a datagram being dropped, each way
};

class UdpRelay {
  public:
    UdpRelay(std::uint16_t serverPort, Impairment each, std::uint64_t seed = 1);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    std::uint16_t port() const { return port_; }
    // Nothing passes between `from` and `to` (seconds of the clock given to pump()).
    void outage(double from, double to) { outageFrom_ = from, outageTo_ = to; }
    void pump(double now);

    struct Counts {
        std::uint64_t passed = 0, dropped = 0, cut = 0;
    };
    const Counts& counts() const { return counts_; }

  private:
    struct Datagram {
        double due;
        int socket;
        sockaddr_in to;
        std::vector<std::uint8_t> bytes;
    };
    void take(int from, bool fromClient, const sockaddr_in* client, double now);
    int upstreamFor(const sockaddr_in& client);

    int listen_ = -1;
    std::uint16_t port_ = 0;
    sockaddr_in server_{};
    Impairment each_;
    std::mt19937_64 rng_;
    std::map<std::uint64_t, int> upstream_;  // client address -> socket to the server
    std::map<int, sockaddr_in> clientOf_;    // upstream socket -> client address
    std::deque<Datagram> queue_;
    double outageFrom_ = -1, outageTo_ = -1;
    Counts counts_;
};

}  // namespace rv::test
