// rollvane-server: the room service. Listens on UDP (default port 47400), pairs clients of the
// same game version into rooms and relays their traffic; with --shards N, N hosts on ports
// 47400 + i, sharing one room directory (in this process, or in Redis). See `rollvane-server --help`.
// SIGTERM drains (no new rooms; running matches go on until they end or the drain time is over),
// SIGINT or a second SIGTERM stops at once, SIGUSR1 prints a status line.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shard.h"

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

    const rv::server::OperationsConfig& ops = config.operations;
    const int count = ops.shards;
    const int span = rv::server::shardPortSpan(config);
    if (config.port != 0 && config.port + count * span - 1 > 65535) {
        std::fprintf(stderr, "rollvane-server: %d shards from port %u run past port 65535\n", count,
                     config.port);
        return 2;
    }
    std::vector<std::unique_ptr<rv::server::Shard>> shards;
    for (int i = 0; i < count; ++i) {
        rv::server::ServerConfig c = config;
        if (config.port != 0) c.port = static_cast<std::uint16_t>(config.port + i * span);
        if (ops.metricsPort > 0) c.operations.metricsPort = ops.metricsPort + i;
        std::string label = count > 1 ? "shard " + std::to_string(i + 1) + ": " : "";
        shards.push_back(std::make_unique<rv::server::Shard>(
            c, [label](const std::string& line) { logLine(label + line); }));
        if (!shards.back()->ok()) {
            std::fprintf(stderr, "rollvane-server: %s\n", shards.back()->error().c_str());
            return 1;
        }
    }
    // With a Redis every shard talks to it over connections of its own; several shards without
    // one share a directory in this process; a lone shard without one keeps to itself.
    std::shared_ptr<rv::server::RoomDirectory> shared;
    auto lock = std::make_shared<std::mutex>();
    if (ops.directory.empty() && count > 1) shared = std::make_shared<rv::server::MemoryRoomDirectory>();
    auto handle = [&]() -> std::unique_ptr<rv::server::RoomDirectory> {
        if (shared) return std::make_unique<rv::server::SharedRoomDirectory>(shared, lock);
        return rv::server::makeRoomDirectory(ops.directory, &why);
    };
    if (!ops.directory.empty() || shared) {
        for (int i = 0; i < count; ++i) {
            auto presence = handle(), claims = handle();
            if (!presence || !claims) {
                std::fprintf(stderr, "rollvane-server: %s\n", why.c_str());
                return 2;
            }
            auto& shard = *shards[static_cast<std::size_t>(i)];
            shard.joinDirectory(
                std::move(presence), std::move(claims),
                rv::server::shardAddress(ops.advertise, config.address, shard.port(), i, span));
            bool wildcard = config.address == "0.0.0.0" && ops.advertise.empty();
            logLine("rollvane-server: rooms listed in " +
                    (shared ? std::string("this process") : ops.directory) + " as shard " + shard.name() +
                    (wildcard && !shared ? " (set advertise to the address other machines reach)" : ""));
        }
    }
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = onDrain;
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = onStatus;
    sigaction(SIGUSR1, &sa, nullptr);

    // The port lines go to stdout, in one write, so that scripts (and the load benchmark) can
    // read them.
    std::string ports;
    for (auto& shard : shards)
        ports +=
            "rollvane-server listening on " + config.address + ":" + std::to_string(shard->port()) + "\n";
    std::fputs(ports.c_str(), stdout);
    std::fflush(stdout);
    for (int i = 0; i < count; ++i)
        if (count > 1)
            logLine("rollvane-server: shard " + std::to_string(i + 1) + " of " + std::to_string(count) +
                    " on " + config.address + ":" +
                    std::to_string(shards[static_cast<std::size_t>(i)]->port()));
    logLine("rollvane-server: peers " + std::to_string(config.peerLimit) + ", message cap " +
            std::to_string(config.limits.maxMessageBytes) + " bytes, rate " +
            std::to_string(static_cast<int>(config.limits.messagesPerSecond)) + " msg/s per client" +
            (count > 1 ? " (each shard)" : ""));
    for (auto& shard : shards)
        if (shard->metricsPort() >= 0)
            logLine("rollvane-server: metrics at http://" + ops.metricsAddress + ":" +
                    std::to_string(shard->metricsPort()) + "/metrics");

    rv::server::ShardControl control;
    std::atomic<int> running{count};
    std::vector<std::thread> threads;
    for (auto& shard : shards)
        threads.emplace_back([&control, &running, s = shard.get()] {
            s->run(control);
            --running;
        });
    while (running > 0) {
        if (gStop) control.stop = true;
        if (gDrain) control.drain = true;
        if (gStatus) {
            gStatus = 0;
            ++control.statusAsked;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto& t : threads)
        t.join();
    return 0;
}
