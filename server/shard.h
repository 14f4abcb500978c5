// One shard of the room service: an ENet host with its room service, its metrics endpoint, and
// its place in the room directory (the lease and rooms that ShardPresence keeps listed, and the
// random-join claims that DirectoryClaims makes off the serve loop). rollvane-server runs one or
// several, each on a thread of its own; the signals reach them through ShardControl.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "directory_claims.h"
#include "enet_server.h"
#include "metrics.h"
#include "shard_presence.h"

namespace rv::server {

struct ShardControl {
    std::atomic<bool> stop{false};   // stop at once
    std::atomic<bool> drain{false};  // no new rooms; stop once the running matches are over
    std::atomic<unsigned> statusAsked{0};
};

// The consecutive ports one shard binds from its first: shard i of a process starts at
// port + i * span.
int shardPortSpan(const ServerConfig& config);

// The "host:port" a shard is listed under: `advertise` as host (with the shard's own port) or as
// host:port (the first shard's port, shard `index` at port + index * span); without it the bound
// address, loopback for the wildcard.
std::string shardAddress(const std::string& advertise, const std::string& boundAddress,
                         std::uint16_t boundPort, int index, int span);

class Shard {
  public:
    Shard(const ServerConfig& config, RoomService::LogSink log);
    Shard(const Shard&) = delete;
    Shard& operator=(const Shard&) = delete;

    // False (with a reason in error()) when the host or the metrics endpoint could not be bound.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::uint16_t port() const { return server_.port(); }
    int metricsPort() const { return metrics_ ? metrics_->port() : -1; }

    // Lists this shard's rooms under `name` through `presence` and makes the random-join claims
    // through `claims` (two handles on the same directory: each serves one thread).
    void joinDirectory(std::unique_ptr<RoomDirectory> presence, std::unique_ptr<RoomDirectory> claims,
                       std::string name);
    const std::string& name() const { return name_; }

    // Serves until `control` says stop, or a drain has ended; then leaves the directory and says
    // goodbye to the peers.
    void run(const ShardControl& control);

  private:
    ServerConfig config_;
    RoomService::LogSink log_;
    EnetServer server_;
    std::unique_ptr<MetricsEndpoint> metrics_;
    std::unique_ptr<DirectoryClaims> claims_;
    std::unique_ptr<ShardPresence> presence_;
    std::string name_;
    std::string error_;
};

}  // namespace rv::server
