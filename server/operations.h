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
    std::string advertise;    // "host:port" clients reach this shard at; "": the bound address
    double leaseSeconds = 5;  // a shard that stops renewing drops out of the directory after this
};

// True for the keys below (metrics_address, metrics_port, drain_seconds, directory, advertise,
// lease_seconds).
bool isOperationsSetting(const std::string& key);
// Applies one of them; false and a reason for a bad value.
bool applyOperationsSetting(OperationsConfig& c, const std::string& key, const std::string& value,
                            std::string* why);
std::string operationsUsage();

}  // namespace rv::server
