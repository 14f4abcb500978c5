// Settings of the room service: where it listens, how many peers it takes, its limits and how
// often it prints its status. Read from an optional file of `key = value` lines and then from
// command-line flags, which win.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operations.h"
#include "room_service.h"

namespace rv::server {

constexpr std::size_t kMaxPeerLimit = 16 * 4095;

struct ServerConfig {
    std::string address = "0.0.0.0";
    std::uint16_t port = net::proto::kDefaultPort;  // 0: any free port (printed at start)
    // Clients the shard takes. One ENet host takes 4,095: past that, hosts on the next ports.
    std::size_t peerLimit = 4095;
    std::size_t peersPerPort = 4095;  // clients one port (one ENet host) takes, at most 4,095
    std::uint32_t timeoutMs = 10000;  // a silent peer counts as gone after this
    // A peer may take this long to open or to close its connection; then it is reset.
    std::uint32_t handshakeTimeoutMs = 1000;
    std::size_t peersPerAddress = 16;         // peers from one IP address at a time
    double connectsPerSecond = 1000;          // connection requests taken per second, all addresses
    double addressConnectsPerSecond = 5;      // ... and from one address (bursts of twice as many)
    std::size_t maxQueuedBytes = 256 * 1024;  // bytes waiting to go to one peer before it is dropped
    double logLinesPerSecond = 50;            // log lines written per second; the rest are counted
    double statusInterval = 60;               // seconds between status lines; 0: only on SIGUSR1
    // The shortest round of the serve loop. Traffic that arrives during a round is handled in one
    // go at its end, so a busy server walks its peers once per round rather than once per
    // datagram; it adds at most this much to the relay latency. 0: handle each datagram at once.
    double tickMs = 1;
    // The longest a busy round takes in traffic before it ends (its timers run, what it queued
    // is flushed) and the next begins at once.
    double roundBudgetMs = 1;
    ServiceLimits limits;
    OperationsConfig operations;
};

// Consecutive ports one shard listens on: its capacity over the peers one port takes.
inline std::size_t portsTaken(const ServerConfig& c) {
    const std::size_t perPort = c.peersPerPort ? c.peersPerPort : 1;
    return (c.peerLimit + perPort - 1) / perPort;
}

// Applies one `key = value` setting; false and a reason for an unknown key or a bad value.
bool applySetting(ServerConfig& c, const std::string& key, const std::string& value, std::string* why);
// Reads a settings file into `c`; false and a reason (with the line number) on the first fault.
bool loadConfigFile(ServerConfig& c, const std::string& path, std::string* why);
// Parses command-line flags (`--port 47400`, `--config FILE`, ...); false and a reason on a fault.
bool parseArgs(ServerConfig& c, const std::vector<std::string>& args, std::string* why, bool* helpAsked);
std::string usage();

}  // namespace rv::server
