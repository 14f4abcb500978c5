/*
 * Holds one process's directory in two maps, leases by shard and rooms by name, and adds a locking
 * wrapper and the factory that picks a directory from a text. A room counts while its shard's
 * lease runs, so claiming, listing and renewing first sweep out what has expired. The in-memory
 * class has no lock of its own: shards on several threads must reach it through
 * SharedRoomDirectory handles that hold the same mutex.
 */
#include "room_directory.h"

#include <chrono>

#include "redis_room_directory.h"

namespace rv::server {

// The lease is not looked at here, so the caller sweeps first, as claimRandom does. With
// maxPlayers 4, a room of 3 passes and one of 4 does not.
bool joinable(const DirectoryRoom& r, const std::string& gameVersion, const std::string& lobby) {
    return r.visible && r.open && r.gameVersion == gameVersion && r.lobby == lobby &&
           (r.maxPlayers <= 0 || r.players < r.maxPlayers);
}

MemoryRoomDirectory::MemoryRoomDirectory(std::function<double()> now) : now_(std::move(now)) {
    if (!now_) {
        auto start = std::chrono::steady_clock::now();
        now_ = [start] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
    }
}

// A lease taken at 10 for 5 seconds holds until just before 15; at exactly 15 it is over.
bool MemoryRoomDirectory::live(const std::string& shard) const {
    auto it = leases_.find(shard);
    return it != leases_.end() && it->second > now_();
}

void MemoryRoomDirectory::sweep() {
    for (auto it = rooms_.begin(); it != rooms_.end();)
        it = live(it->second.shard) ? std::next(it) : rooms_.erase(it);
    for (auto it = leases_.begin(); it != leases_.end();)
        it = it->second > now_() ? std::next(it) : leases_.erase(it);
}

bool MemoryRoomDirectory::renewLease(const std::string& shard, double ttlSeconds, std::string* why,
                                     bool* lapsed) {
    if (shard.empty() || !(ttlSeconds > 0)) {
        if (why) *why = "a lease needs a shard address and a positive time";
        return false;
    }
    // Must run before the new expiry is stored: otherwise a lapsed shard's old rooms would come
    // back with its new lease, although lapsed reports them gone.
    sweep();
    if (lapsed) *lapsed = !live(shard);
    leases_[shard] = now_() + ttlSeconds;
    return true;
}

bool MemoryRoomDirectory::releaseLease(const std::string& shard, std::string*) {
    leases_.erase(shard);
    sweep();
    return true;
}

bool MemoryRoomDirectory::publish(const DirectoryRoom& room, std::string* why) {
    if (room.name.empty()) {
        if (why) *why = "a room needs a name";
        return false;
    }
    if (!live(room.shard)) {
        if (why) *why = "shard \"" + room.shard + "\" holds no lease";
        return false;
    }
    rooms_[room.name] = room;
    return true;
}

bool MemoryRoomDirectory::remove(const std::string& name, std::string*) {
    rooms_.erase(name);
    return true;
}

ClaimResult MemoryRoomDirectory::claimRandom(const std::string& gameVersion, const std::string& lobby) {
    sweep();
    // Holds the rooms tied for the fewest players so far: counts of 3, 1, 2, 1 leave the two rooms
    // with 1. The pointers stay valid because no room is added or erased before the pick.
    std::vector<DirectoryRoom*> best;
    for (auto& [name, r] : rooms_) {
        if (!joinable(r, gameVersion, lobby)) continue;
        if (!best.empty() && r.players > best.front()->players) continue;
        if (!best.empty() && r.players < best.front()->players) best.clear();
        best.push_back(&r);
    }
    if (best.empty()) return {};
    DirectoryRoom* r = best[std::uniform_int_distribution<std::size_t>(0, best.size() - 1)(rng_)];
    ++r->players;
    return {ClaimResult::Claimed, *r, {}};
}

ClaimResult MemoryRoomDirectory::claimOrPublish(const DirectoryRoom& mine) {
    ClaimResult r = claimRandom(mine.gameVersion, mine.lobby);
    // NoMatch stays when the publish succeeds and then means that the caller's own room is listed;
    // a refusal, such as a missing lease, becomes Failed with its reason.
    if (r.outcome == ClaimResult::NoMatch && !publish(mine, &r.error)) r.outcome = ClaimResult::Failed;
    return r;
}

std::optional<std::vector<DirectoryRoom>> MemoryRoomDirectory::rooms(std::string*) {
    sweep();
    std::vector<DirectoryRoom> out;
    for (auto& [name, r] : rooms_)
        out.push_back(r);
    return out;
}

// The mutex is not recursive, so inner_ must not call back through a handle on the same lock.
// Listing needs the lock as well, since it can sweep the maps.
bool SharedRoomDirectory::renewLease(const std::string& shard, double ttlSeconds, std::string* why,
                                     bool* lapsed) {
    std::lock_guard<std::mutex> g(*lock_);
    return inner_->renewLease(shard, ttlSeconds, why, lapsed);
}
bool SharedRoomDirectory::releaseLease(const std::string& shard, std::string* why) {
    std::lock_guard<std::mutex> g(*lock_);
    return inner_->releaseLease(shard, why);
}
bool SharedRoomDirectory::publish(const DirectoryRoom& room, std::string* why) {
    std::lock_guard<std::mutex> g(*lock_);
    return inner_->publish(room, why);
}
bool SharedRoomDirectory::remove(const std::string& name, std::string* why) {
    std::lock_guard<std::mutex> g(*lock_);
    return inner_->remove(name, why);
}
ClaimResult SharedRoomDirectory::claimRandom(const std::string& gameVersion, const std::string& lobby) {
    std::lock_guard<std::mutex> g(*lock_);
    return inner_->claimRandom(gameVersion, lobby);
}
ClaimResult SharedRoomDirectory::claimOrPublish(const DirectoryRoom& mine) {
    std::lock_guard<std::mutex> g(*lock_);
    return inner_->claimOrPublish(mine);
}
std::optional<std::vector<DirectoryRoom>> SharedRoomDirectory::rooms(std::string* why) {
    std::lock_guard<std::mutex> g(*lock_);
    return inner_->rooms(why);
}

std::unique_ptr<RoomDirectory> makeRoomDirectory(const std::string& where, std::string* why) {
    if (where.empty() || where == "memory") return std::make_unique<MemoryRoomDirectory>();
    const std::string scheme = "redis://";
    if (where.rfind(scheme, 0) == 0) {
        std::string rest = where.substr(scheme.size());
        auto colon = rest.rfind(':');
        std::string host = colon == std::string::npos ? rest : rest.substr(0, colon);
        int port = 6379;
        if (colon != std::string::npos) {
            std::string p = rest.substr(colon + 1);
            char* end = nullptr;
            long v = std::strtol(p.c_str(), &end, 10);
            // Refuses an empty port, trailing text as in "70x" and numbers out of range; strtol
            // caps an overflowing number at the limits of long, which fails the range check too.
            if (p.empty() || *end != '\0' || v < 1 || v > 65535) {
                if (why) *why = "bad port in room directory \"" + where + "\"";
                return nullptr;
            }
            port = static_cast<int>(v);
        }
        if (host.empty()) {
            if (why) *why = "no host in room directory \"" + where + "\"";
            return nullptr;
        }
        // Nothing connects here, so an unreachable server shows up at the first call and not as
        // null. The prefix and timeouts keep their defaults.
        return std::make_unique<RedisRoomDirectory>(RedisRoomDirectory::Settings{host, port});
    }
    if (why) *why = "unknown room directory \"" + where + "\" (memory, or redis://host:port)";
    return nullptr;
}

}  // namespace rv::server
