// rollvane-server: the room service. Listens on UDP (default port 47400), pairs clients of the
// same game version into rooms and relays their traffic. See `rollvane-server --help`.
// SIGTERM drains (no new rooms; running matches go on until they end or the drain time is over),
// SIGINT or a second SIGTERM stops at once, SIGUSR1 prints a status line.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "enet_server.h"
#include "metrics.h"
#include "shard_presence.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
volatile std::sig_atomic_t gDrain = 0;
volatile std::sig_atomic_t gStatus = 0;

void onStop(int) {
    gStop = 1;
}
void onDrain(int) {
    if (gDrain) gStop = 1;
    gDrain = 1;
}
void onStatus(int) {
    gStatus = 1;
}

void logLine(const std::string& line) {
    char stamp[32];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(stderr, "%s %s\n", stamp, line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    rv::server::ServerConfig config;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string why;
    bool help = false;
    if (!rv::server::parseArgs(config, args, &why, &help)) {
        std::fprintf(stderr, "rollvane-server: %s\n%s%s", why.c_str(), rv::server::usage().c_str(),
                     rv::server::operationsUsage().c_str());
        return 2;
    }
    if (help) {
        std::fputs((rv::server::usage() + rv::server::operationsUsage()).c_str(), stdout);
        return 0;
    }

    rv::server::EnetServer server(config, logLine);
    if (!server.ok()) {
        std::fprintf(stderr, "rollvane-server: %s\n", server.error().c_str());
        return 1;
    }
    std::unique_ptr<rv::server::MetricsEndpoint> metrics;
    const rv::server::OperationsConfig& ops = config.operations;
    if (ops.metricsPort >= 0) {
        metrics = std::make_unique<rv::server::MetricsEndpoint>(ops.metricsAddress,
                                                                static_cast<std::uint16_t>(ops.metricsPort));
        if (!metrics->ok()) {
            std::fprintf(stderr, "rollvane-server: %s\n", metrics->error().c_str());
            return 1;
        }
    }
    std::unique_ptr<rv::server::ShardPresence> presence;
    std::string shard;
    if (!ops.directory.empty()) {
        auto directory = rv::server::makeRoomDirectory(ops.directory, &why);
        if (!directory) {
            std::fprintf(stderr, "rollvane-server: %s\n", why.c_str());
            return 2;
        }
        bool wildcard = config.address == "0.0.0.0";
        shard = !ops.advertise.empty()
                    ? ops.advertise
                    : (wildcard ? "127.0.0.1" : config.address) + ":" + std::to_string(server.port());
        presence = std::make_unique<rv::server::ShardPresence>(
            std::move(directory), rv::server::ShardPresence::Settings{shard, ops.leaseSeconds, true},
            logLine);
        logLine("rollvane-server: rooms listed in " + ops.directory + " as shard " + shard +
                (wildcard && ops.advertise.empty() ? " (set advertise to the address other machines reach)"
                                                   : ""));
    }
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = onDrain;
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = onStatus;
    sigaction(SIGUSR1, &sa, nullptr);

    // The port line goes to stdout so that scripts (and the load benchmark) can read it.
    std::printf("rollvane-server listening on %s:%u\n", config.address.c_str(), server.port());
    std::fflush(stdout);
    logLine("rollvane-server: peers " + std::to_string(config.peerLimit) + ", message cap " +
            std::to_string(config.limits.maxMessageBytes) + " bytes, rate " +
            std::to_string(static_cast<int>(config.limits.messagesPerSecond)) + " msg/s per client");
    if (metrics)
        logLine("rollvane-server: metrics at http://" + ops.metricsAddress + ":" +
                std::to_string(metrics->port()) + "/metrics");

    auto last = std::chrono::steady_clock::now();
    const auto tick = std::chrono::duration<double, std::milli>(config.tickMs);
    rv::server::TickHistogram rounds;
    bool draining = false;
    std::chrono::steady_clock::time_point drainEnd, nextDrainCheck, nextOffer;
    while (!gStop) {
        auto roundStart = std::chrono::steady_clock::now();
        const bool more = server.poll(5);
        auto now = std::chrono::steady_clock::now();
        if (!more && now - roundStart < tick) {
            std::this_thread::sleep_for(tick - (now - roundStart));
            now = std::chrono::steady_clock::now();
        }
        rounds.add(std::chrono::duration<double>(now - roundStart).count());
        if (metrics)
            metrics->poll([&] {
                const auto& t = server.transportStats();
                return rv::server::prometheusText({server.service().stats(),
                                                   {{"silent_reset", t.silentReset},
                                                    {"handshake_expired", t.handshakesExpired},
                                                    {"connect_refused", t.connectsRefused},
                                                    {"backlog", t.backlogDrops},
                                                    {"log_lines", t.logDropped}},
                                                   server.peersInUse(),
                                                   server.queuedBytes(),
                                                   draining,
                                                   &rounds});
            });
        if (gDrain && !draining) {
            draining = true;
            nextOffer = now;  // the directory hears at once that these rooms take nobody new
            server.service().setDraining(true);
            drainEnd = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(ops.drainSeconds));
            auto st = server.service().stats();
            logLine("rollvane-server: draining: no new rooms; " + std::to_string(st.rooms) +
                    " rooms go on for up to " + std::to_string(static_cast<int>(ops.drainSeconds)) + " s");
        }
        if (presence && now >= nextOffer) {
            nextOffer = now + std::chrono::milliseconds(500);
            presence->offer(rv::server::directoryRooms(server.service(), shard, draining));
        }
        if (draining && now >= nextDrainCheck) {
            nextDrainCheck = now + std::chrono::milliseconds(100);
            auto st = server.service().stats();
            if (st.rooms == 0) {
                logLine("rollvane-server: drained: every match has ended");
                break;
            }
            if (now >= drainEnd) {
                logLine("rollvane-server: drain time over; " + std::to_string(st.rooms) +
                        " rooms still running end now");
                break;
            }
        }
        bool due = config.statusInterval > 0 &&
                   std::chrono::duration<double>(now - last).count() >= config.statusInterval;
        if (gStatus || due) {
            gStatus = 0;
            last = now;
            logLine(server.statusLine());
        }
    }
    logLine("rollvane-server: stopping");
    presence.reset();  // the shard's rooms leave the directory before its players hear the shutdown
    server.shutdown();
    return 0;
}
