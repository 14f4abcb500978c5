/*
 * Sets up one server with an optional metrics endpoint, then serves on the calling thread until
 * told to stop. Construction leaves any failure in error_; joinDirectory is optional and has to
 * come before run, which reads presence_ without a lock. Each round takes network traffic first,
 * then answers metrics, starts or checks a drain, hands the room list to the presence thread and
 * prints status. Leaving the loop by stop or by drain leads to the same closing steps.
 */
#include "shard.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace rv::server {

// With 10,000 peers at 4,095 a port this is (10000 + 4094) / 4095 = 3 ports. A peer limit of 0
// would give 0, so the floor of 1 keeps the shards of a process on different ports.
int shardPortSpan(const ServerConfig& config) {
    // A shard whose capacity takes several ports keeps them to itself.
    return static_cast<int>(std::max<std::size_t>(1, portsTaken(config)));
}

std::string shardAddress(const std::string& advertise, const std::string& boundAddress,
                         std::uint16_t boundPort, int index, int span) {
    if (advertise.empty())
        return (boundAddress == "0.0.0.0" ? "127.0.0.1" : boundAddress) + ":" + std::to_string(boundPort);
    auto colon = advertise.rfind(':');
    if (colon == std::string::npos) return advertise + ":" + std::to_string(boundPort);
    // With "host:47400", index 2 and a span of 3 the result is "host:47406", since shards 0 and 1
    // take the six ports before it.
    int first = std::atoi(advertise.c_str() + colon + 1);
    return advertise.substr(0, colon) + ":" + std::to_string(first + index * span);
}

Shard::Shard(const ServerConfig& config, RoomService::LogSink log)
    : config_(config), log_(std::move(log)), server_(config, log_) {
    if (!server_.ok()) {
        error_ = server_.error();
        return;
    }
    const OperationsConfig& ops = config_.operations;
    if (ops.metricsPort >= 0) {
        metrics_ = std::make_unique<MetricsEndpoint>(ops.metricsAddress,
                                                     static_cast<std::uint16_t>(ops.metricsPort));
        if (!metrics_->ok()) error_ = metrics_->error();
    }
}

void Shard::joinDirectory(std::unique_ptr<RoomDirectory> presence, std::unique_ptr<RoomDirectory> claims,
                          std::string name) {
    name_ = std::move(name);
    presence_ = std::make_unique<ShardPresence>(
        std::move(presence), ShardPresence::Settings{name_, config_.operations.leaseSeconds, true}, log_);
    claims_ = std::make_unique<DirectoryClaims>(std::move(claims));
    // The service gets a plain pointer; claims_ stays the owner and has to live as long as the
    // service may use it.
    server_.service().useDirectory(claims_.get(), name_);
}

void Shard::run(const ShardControl& control) {
    const OperationsConfig& ops = config_.operations;
    auto last = std::chrono::steady_clock::now();
    const auto tick = std::chrono::duration<double, std::milli>(config_.tickMs);
    TickHistogram rounds;
    bool draining = false;
    unsigned statusSeen = control.statusAsked.load();
    // These start at the clock's epoch, so the first offer and the first drain check come without
    // a wait.
    std::chrono::steady_clock::time_point drainEnd, nextDrainCheck, nextOffer;
    while (!control.stop) {
        auto roundStart = std::chrono::steady_clock::now();
        const bool more = server_.poll(5);
        server_.service().takeDirectoryAnswers();
        auto now = std::chrono::steady_clock::now();
        // A round that took 0.3 ms of a 1 ms tick sleeps the other 0.7 ms; with `more` set, or a
        // tick of 0, there is no sleep. The clock is read again afterwards, so the histogram
        // counts the sleep too.
        if (!more && now - roundStart < tick) {
            std::this_thread::sleep_for(tick - (now - roundStart));
            now = std::chrono::steady_clock::now();
        }
        rounds.add(std::chrono::duration<double>(now - roundStart).count());
        if (metrics_)
            metrics_->poll([&] {
                const auto& t = server_.transportStats();
                return prometheusText({server_.service().stats(),
                                       {{"silent_reset", t.silentReset},
                                        {"handshake_expired", t.handshakesExpired},
                                        {"connect_refused", t.connectsRefused},
                                        {"backlog", t.backlogDrops},
                                        {"log_lines", t.logDropped}},
                                       server_.peersInUse(),
                                       server_.queuedBytes(),
                                       draining,
                                       &rounds});
            });
        // The local flag lets this run once, so later rounds cannot push drainEnd back.
        if (control.drain && !draining) {
            draining = true;
            nextOffer = now;  // the directory hears at once that these rooms take nobody new
            server_.service().setDraining(true);
            drainEnd = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(ops.drainSeconds));
            auto st = server_.service().stats();
            log_("rollvane-server: draining: no new rooms; " + std::to_string(st.rooms) +
                 " rooms go on for up to " + std::to_string(static_cast<int>(ops.drainSeconds)) + " s");
        }
        if (presence_ && now >= nextOffer) {
            nextOffer = now + std::chrono::milliseconds(500);
            presence_->offer(directoryRooms(server_.service(), name_, draining));
        }
        if (draining && now >= nextDrainCheck) {
            nextDrainCheck = now + std::chrono::milliseconds(100);
            auto st = server_.service().stats();
            if (st.rooms == 0) {
                log_("rollvane-server: drained: every match has ended");
                break;
            }
            if (now >= drainEnd) {
                log_("rollvane-server: drain time over; " + std::to_string(st.rooms) +
                     " rooms still running end now");
                break;
            }
        }
        unsigned asked = control.statusAsked.load();
        // A line that was asked for restarts the interval too: at 60 s, a request at 50 s moves
        // the next timed line to 110 s. Requests that pile up within one round share one line.
        bool due = config_.statusInterval > 0 &&
                   std::chrono::duration<double>(now - last).count() >= config_.statusInterval;
        if (asked != statusSeen || due) {
            statusSeen = asked;
            last = now;
            log_(server_.statusLine());
        }
    }
    log_("rollvane-server: stopping");
    presence_.reset();  // the shard's rooms leave the directory before its players hear the shutdown
    server_.shutdown();
}

}  // namespace rv::server
