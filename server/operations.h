// Settings for running a shard in production: where its metrics are served and how long a
// SIGTERM drain waits for running matches. Part of ServerConfig, read from the same file and flags.
#pragma once

#include <cstdint>
#include <string>

namespace rv::server {

struct OperationsConfig {
    std::string metricsAddress = "127.0.0.1";
    int metricsPort = -1;       // -1: no metrics endpoint; 0: any free port (logged at start)
    double drainSeconds = 900;  // after SIGTERM, how long running matches may go on
    // Where the shards' rooms are listed: "" keeps them to this process; "redis://host:port" shares
    // them with every shard pointed at the same Redis.
    std::string directory;
    // The address clients reach this machine's shards at: "host" (each shard's own port) or
    // "host:port" (the first shard's; shard i at port + i); "": the bound address.
    std::string advertise;
    double leaseSeconds = 5;  // a shard that stops renewing drops out of the directory after this
    // Shards run by this process, each its own ENet host on port + i (any free port with port 0).
    // More than one shares an in-process directory unless `directory` names a Redis.
    int shards = 1;
};

// True for the keys below (metrics_address, metrics_port, drain_seconds, directory, redis,
// advertise, lease_seconds, shards). `redis = host:port` is `directory = redis://host:port`.
bool isOperationsSetting(const std::string& key);
// Applies one of them; false and a reason for a bad value.
bool applyOperationsSetting(OperationsConfig& c, const std::string& key, const std::string& value,
                            std::string* why);
std::string operationsUsage();

}  // namespace rv::server
