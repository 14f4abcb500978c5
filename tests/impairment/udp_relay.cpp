/*
 * Reads datagrams from clients and from the server without blocking, and holds the survivors in
 * one queue sorted by send time. Each pump() first empties the listening socket, which may open
 * upstream sockets for new clients, then the upstream sockets, and last sends what has fallen due.
 * All timing uses the clock value given to pump(), so a run depends on no timer or thread here.
 */
#include "impairment/udp_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace rv::test {

namespace {

int openSocket(std::uint16_t port) {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) throw std::runtime_error("relay: no UDP socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("relay: bind failed");
    ::fcntl(s, F_SETFL, O_NONBLOCK);
    return s;
}

// Packs the 32-bit address above the 16-bit port, so two clients share a key only if both match.
// The fields stay in network byte order, since the key is only compared.
std::uint64_t keyOf(const sockaddr_in& a) {
    return (static_cast<std::uint64_t>(a.sin_addr.s_addr) << 16) | a.sin_port;
}

}  // namespace

UdpRelay::UdpRelay(std::uint16_t serverPort, Impairment each, std::uint64_t seed) : each_(each), rng_(seed) {
    // Port 0 lets the system choose a free port, which getsockname() then reads back for port().
    listen_ = openSocket(0);
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    server_.sin_family = AF_INET;
    server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server_.sin_port = htons(serverPort);
}

UdpRelay::~UdpRelay() {
    for (auto& [k, s] : upstream_)
        ::close(s);
    ::close(listen_);
}

int UdpRelay::upstreamFor(const sockaddr_in& client) {
    auto it = upstream_.find(keyOf(client));
    if (it != upstream_.end()) return it->second;
    int s = openSocket(0);
    upstream_[keyOf(client)] = s;
    clientOf_[s] = client;
    return s;
}

void UdpRelay::take(int from, bool fromClient, const sockaddr_in* client, double now) {
    std::uint8_t buf[65536];
    for (;;) {
        sockaddr_in src{};
        socklen_t n = sizeof src;
        ssize_t got = ::recvfrom(from, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&src), &n);
        // Only a negative result, normally an empty non-blocking socket, ends the loop; zero is a
        // valid empty datagram and is relayed.
        if (got < 0) return;
        // The end is exclusive, and the default -1 to -1 is an empty span. Datagrams cut here draw
        // no random numbers.
        if (now >= outageFrom_ && now < outageTo_) {
            ++counts_.cut;
            continue;
        }
        // The draw lies in [0, 1), so a loss of 0 drops nothing and a loss of 1 drops everything.
        if (std::uniform_real_distribution<double>(0, 1)(rng_) < each_.loss) {
            ++counts_.dropped;
            continue;
        }
        // With delay 0.075 and jitter 0.015 this gives 0.060 to 0.090 s. The clamp matters when
        // jitter exceeds delay.
        const double delay = std::max(
            0.0, each_.delay + std::uniform_real_distribution<double>(-each_.jitter, each_.jitter)(rng_));
        Datagram d;
        d.due = now + delay;
        if (fromClient) {
            d.socket = upstreamFor(src);
            d.to = server_;
        } else {
            // Replies leave from the listening socket, so the client sees them come from the port
            // it sent to.
            d.socket = listen_;
            d.to = *client;
        }
        d.bytes.assign(buf, buf + got);
        // Kept in due order; jitter may reorder datagrams, as on a real path.
        auto at = std::upper_bound(queue_.begin(), queue_.end(), d.due,
                                   [](double due, const Datagram& q) { return due < q.due; });
        queue_.insert(at, std::move(d));
    }
}

void UdpRelay::pump(double now) {
    take(listen_, true, nullptr, now);
    for (auto& [s, client] : clientOf_)
        take(s, false, &client, now);
    // The queue is sorted, so the first datagram not yet due ends the sending. A datagram read
    // above with zero delay goes out in this same call.
    while (!queue_.empty() && queue_.front().due <= now) {
        Datagram& d = queue_.front();
        ::sendto(d.socket, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&d.to),
                 sizeof d.to);
        ++counts_.passed;
        queue_.pop_front();
    }
}

}  // namespace rv::test
