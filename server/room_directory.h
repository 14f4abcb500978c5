// Where every open room lives. Each shard (one ENet host owning its rooms outright) publishes its
// rooms here with the address clients reach it at, and holds a lease that it renews every few
// seconds; random matchmaking claims a seat in some shard's room through the directory, so two
// searches on two machines never take the same last seat. A shard that stops renewing drops out
// when its lease runs out, and its rooms with it.
//
// MemoryRoomDirectory serves one process; RedisRoomDirectory (redis_room_directory.h) is shared by
// every shard of every machine that points at the same Redis. Calls are synchronous and bounded:
// a directory that cannot be reached answers with a clear error, never a hang.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace rv::server {

struct DirectoryRoom {
    std::string name;  // unique in the directory
    std::string gameVersion;
    std::string lobby;  // "" is the default lobby
    std::string shard;  // "host:port" of the shard that holds the room
    bool visible = true;
    bool open = true;
    std::int32_t players = 0;
    std::int32_t maxPlayers = 0;  // 0: no limit
    bool operator==(const DirectoryRoom&) const = default;
};

// Taken by random matchmaking: a visible, open room of the same game version and lobby, on a shard
// whose lease holds, with a free seat.
bool joinable(const DirectoryRoom& r, const std::string& gameVersion, const std::string& lobby);

struct ClaimResult {
    enum Outcome { Claimed, NoMatch, Failed } outcome = NoMatch;
    DirectoryRoom room;  // when Claimed: the room, its player count already counting the claim
    std::string error;   // when Failed
};

class RoomDirectory {
  public:
    virtual ~RoomDirectory() = default;

    // Each returns false and sets `why` when the directory could not be reached or refused.
    // Takes or renews `shard`'s lease for `ttlSeconds`; its rooms live as long as the lease does.
    // `lapsed` tells whether the shard held no lease before (new, expired, or the directory was
    // emptied): its rooms are then gone from the directory and must be published again.
    virtual bool renewLease(const std::string& shard, double ttlSeconds, std::string* why,
                            bool* lapsed = nullptr) = 0;
    // Ends the lease at once: the shard's rooms leave the directory.
    virtual bool releaseLease(const std::string& shard, std::string* why) = 0;
    // Adds the room or replaces what the directory holds under its name. Refused while the room's
    // shard holds no lease.
    virtual bool publish(const DirectoryRoom& room, std::string* why) = 0;
    virtual bool remove(const std::string& name, std::string* why) = 0;

    // Atomically picks a joinable room (one waiting with the fewest players first, at random among
    // those) and counts one more player in it. The shard's next publish of the room sets the true
    // count.
    virtual ClaimResult claimRandom(const std::string& gameVersion, const std::string& lobby) = 0;
    // In one step: claims a joinable room of `mine`'s version and lobby as claimRandom does, or,
    // when there is none, publishes `mine` (NoMatch). Two searches that cross meet this way, since
    // one of them always runs first and finds the other's room.
    virtual ClaimResult claimOrPublish(const DirectoryRoom& mine) = 0;

    // The rooms of live shards, by name; nullopt and `why` when the directory cannot be reached.
    virtual std::optional<std::vector<DirectoryRoom>> rooms(std::string* why) = 0;
};

// The directory of one process. `now` is a monotonic clock in seconds (a test's own clock, or the
// steady clock when empty).
class MemoryRoomDirectory : public RoomDirectory {
  public:
    explicit MemoryRoomDirectory(std::function<double()> now = {});

    bool renewLease(const std::string& shard, double ttlSeconds, std::string* why,
                    bool* lapsed = nullptr) override;
    bool releaseLease(const std::string& shard, std::string* why) override;
    bool publish(const DirectoryRoom& room, std::string* why) override;
    bool remove(const std::string& name, std::string* why) override;
    ClaimResult claimRandom(const std::string& gameVersion, const std::string& lobby) override;
    ClaimResult claimOrPublish(const DirectoryRoom& mine) override;
    std::optional<std::vector<DirectoryRoom>> rooms(std::string* why) override;

  private:
    bool live(const std::string& shard) const;
    void sweep();

    std::function<double()> now_;
    std::map<std::string, double> leases_;  // shard -> expiry
    std::map<std::string, DirectoryRoom> rooms_;
    std::mt19937 rng_{std::random_device{}()};
};

// A handle on a directory that the shards of one process share: every call through any handle on
// the same `inner` and `lock` runs under the lock, so each is as atomic as a script in Redis.
class SharedRoomDirectory : public RoomDirectory {
  public:
    SharedRoomDirectory(std::shared_ptr<RoomDirectory> inner, std::shared_ptr<std::mutex> lock)
        : inner_(std::move(inner)), lock_(std::move(lock)) {}
    bool renewLease(const std::string& shard, double ttlSeconds, std::string* why,
                    bool* lapsed = nullptr) override;
    bool releaseLease(const std::string& shard, std::string* why) override;
    bool publish(const DirectoryRoom& room, std::string* why) override;
    bool remove(const std::string& name, std::string* why) override;
    ClaimResult claimRandom(const std::string& gameVersion, const std::string& lobby) override;
    ClaimResult claimOrPublish(const DirectoryRoom& mine) override;
    std::optional<std::vector<DirectoryRoom>> rooms(std::string* why) override;

  private:
    std::shared_ptr<RoomDirectory> inner_;
    std::shared_ptr<std::mutex> lock_;
};

// "" or "memory": a MemoryRoomDirectory; "redis://host:port": a RedisRoomDirectory. Null and a
// reason for anything else.
std::unique_ptr<RoomDirectory> makeRoomDirectory(const std::string& where, std::string* why);

}  // namespace rv::server
