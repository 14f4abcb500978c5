// A shard's counters in the Prometheus text format, served over a tiny HTTP/1.0 responder on a
// local TCP port (loopback unless configured otherwise). The responder never blocks: the serve
// loop calls poll() once a round, and it accepts, reads and answers what is ready. A client that
// sends nothing useful within two seconds, or more than a request's worth, is cut off.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "room_service.h"

namespace rv::server {

// How long the serve loop's rounds take, in fixed buckets (seconds).
class TickHistogram {
  public:
    static constexpr std::array<double, 12> kBounds{0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                    0.01,   0.025,   0.05,   0.1,   0.25,   1.0};
    void add(double seconds);
    // Counts per bucket, each counting every round at or below its bound (the last: all rounds).
    std::array<std::uint64_t, kBounds.size() + 1> cumulative() const;
    double sum() const { return sum_; }
    std::uint64_t count() const { return count_; }

  private:
    std::array<std::uint64_t, kBounds.size() + 1> counts_{};
    double sum_ = 0;
    std::uint64_t count_ = 0;
};

struct ShardMetrics {
    ServiceStats stats;
    // The transport's own refusals and drops, by reason, beside the service's.
    std::vector<std::pair<std::string, std::uint64_t>> transportDrops;
    std::size_t peers = 0;          // ENet peers in use: clients, and connections opening or closing
    std::uint64_t queuedBytes = 0;  // of packets queued to peers and not yet freed
    bool draining = false;
    const TickHistogram* ticks = nullptr;
};

std::string prometheusText(const ShardMetrics& m);

class MetricsEndpoint {
  public:
    // Port 0 takes any free port.
    MetricsEndpoint(const std::string& address, std::uint16_t port);
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    bool ok() const { return listener_ >= 0; }
    const std::string& error() const { return error_; }
    std::uint16_t port() const { return port_; }

    // Serves what is waiting; `body` is asked for the text only for a complete GET /metrics.
    void poll(const std::function<std::string()>& body);

  private:
    struct Connection {
        int fd = -1;
        std::string in, out;
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point deadline;
    };
    void read(Connection& c, const std::function<std::string()>& body);

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::string error_;
    std::vector<Connection> connections_;
};

}  // namespace rv::server
