// The room directory in Redis, shared by every shard that points at the same server. A room is a
// hash under its name; the shard's lease is a key with an expiry, and each of its rooms expires with
// it; the joinable rooms of one game version and lobby form a set that the claim script picks from.
// Every change that reads and writes runs as one Lua script, so claims from many shards at once never
// take more seats than a room has.
//
// The connection is made on first use and again after a fault; calls wait at most the settings'
// timeouts, and while Redis stays unreachable further calls fail at once (for `retryAfter`) with the
// reason, so a shard's loop is never held up by a dead directory. One object serves one thread: give
// each thread that talks to Redis a directory of its own.
#pragma once

#include <chrono>
#include <string>

#include "room_directory.h"

struct redisContext;
struct redisReply;

namespace rv::server {

class RedisRoomDirectory : public RoomDirectory {
  public:
    struct Settings {
        std::string host = "127.0.0.1";
        int port = 6379;
        std::string prefix = "rv:";  // every key starts with it; several deployments may share a Redis
        std::chrono::milliseconds connectTimeout{300};
        std::chrono::milliseconds commandTimeout{500};
        std::chrono::milliseconds retryAfter{500};
    };
    explicit RedisRoomDirectory(Settings settings);
    ~RedisRoomDirectory() override;
    RedisRoomDirectory(const RedisRoomDirectory&) = delete;
    RedisRoomDirectory& operator=(const RedisRoomDirectory&) = delete;

    bool renewLease(const std::string& shard, double ttlSeconds, std::string* why,
                    bool* lapsed = nullptr) override;
    bool releaseLease(const std::string& shard, std::string* why) override;
    bool publish(const DirectoryRoom& room, std::string* why) override;
    bool remove(const std::string& name, std::string* why) override;
    ClaimResult claimRandom(const std::string& gameVersion, const std::string& lobby) override;
    ClaimResult claimOrPublish(const DirectoryRoom& mine) override;
    std::optional<std::vector<DirectoryRoom>> rooms(std::string* why) override;

  private:
    struct ReplyDeleter {
        void operator()(redisReply* r) const;
    };
    using Reply = std::unique_ptr<redisReply, ReplyDeleter>;

    // Runs a script with its arguments; null and `why` on a connection fault or a script error.
    Reply eval(const std::string& script, const std::vector<std::string>& args, std::string* why);
    std::vector<std::string> publishArgs(const DirectoryRoom& room) const;
    ClaimResult claimAnswer(Reply r, const std::string& why);
    bool connect(std::string* why);
    void disconnect();
    std::string joinableKey(const std::string& gameVersion, const std::string& lobby) const;
    std::string where() const;

    Settings settings_;
    redisContext* context_ = nullptr;
    std::chrono::steady_clock::time_point failedAt_{};
    std::string lastError_;
};

}  // namespace rv::server
