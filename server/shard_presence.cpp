/*
 * Mirrors a shard's room list into a shared directory. The serve loop builds the list with
 * directoryRooms and passes it to offer, which stores it and wakes the thread; run then calls
 * sync, which compares it with what was last published and sends the differences. m_ guards the
 * offered list and the flags but is not held during a directory call, so offer does not wait for a
 * slow directory.
 */
#include "shard_presence.h"

#include <chrono>

namespace rv::server {

std::vector<DirectoryRoom> directoryRooms(const RoomService& service, const std::string& shard,
                                          bool draining) {
    std::vector<DirectoryRoom> out;
    for (auto& r : service.rooms()) {
        DirectoryRoom d;
        d.name = shard + "/" + r.name;
        d.gameVersion = r.gameVersion;
        d.lobby = r.options.lobby;
        d.shard = shard;
        d.visible = r.options.visible;
        d.open = r.options.open && !draining;
        d.players = static_cast<std::int32_t>(r.actors.size());
        d.maxPlayers = RoomService::directorySeats(r.options);
        out.push_back(std::move(d));
    }
    return out;
}

ShardPresence::ShardPresence(std::unique_ptr<RoomDirectory> directory, Settings settings,
                             std::function<void(const std::string&)> log)
    : directory_(std::move(directory)), settings_(std::move(settings)), log_(std::move(log)) {
    if (settings_.thread) thread_ = std::thread([this] { run(); });
}

// The thread is joined before the lease is released, since a pass still running could otherwise
// renew it afterwards. stop_ is set under the lock so that run cannot miss it between its check
// and its wait.
ShardPresence::~ShardPresence() {
    {
        std::lock_guard<std::mutex> g(m_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::string why;
    if (!directory_->releaseLease(settings_.shard, &why) && log_)
        log_("room directory: could not give up the lease (" + why + "); it runs out by itself");
}

void ShardPresence::offer(std::vector<DirectoryRoom> rooms) {
    {
        std::lock_guard<std::mutex> g(m_);
        offered_ = std::move(rooms);
        fresh_ = true;
    }
    wake_.notify_all();
}

bool ShardPresence::healthy() const {
    std::lock_guard<std::mutex> g(m_);
    return healthy_;
}

bool ShardPresence::sync() {
    std::vector<DirectoryRoom> rooms;
    {
        // fresh_ is cleared together with the copy: an offer that arrives during the pass sets it
        // again, and run then starts another pass without waiting.
        std::lock_guard<std::mutex> g(m_);
        rooms = offered_;
        fresh_ = false;
    }
    std::string why;
    bool ok = true, lapsed = false;
    if (!directory_->renewLease(settings_.shard, settings_.leaseSeconds, &why, &lapsed)) {
        ok = false;
    } else {
        // After a lapse every room has to look unpublished, so that the loop below sends them all.
        if (lapsed) published_.clear();
        std::map<std::string, DirectoryRoom> now;
        const auto t = std::chrono::steady_clock::now();
        const auto claimTime = std::chrono::duration<double>(settings_.seatClaimSeconds);
        for (auto& r : rooms) {
            auto it = published_.find(r.name);
            const bool waiting = r.visible && r.open && (r.maxPlayers <= 0 || r.players < r.maxPlayers);
            // A waiting room is sent again even when unchanged: with a claim time of 10 s, an
            // open, visible room with 2 of 4 players published at 0 s goes out again on the first
            // pass from 10 s on, while a full one does not.
            const bool stale = waiting && t - publishedAt_[r.name] >= claimTime;
            if (it == published_.end() || !(it->second == r) || stale) {
                if (!directory_->publish(r, &why)) {
                    ok = false;
                    break;
                }
                publishedAt_[r.name] = t;
            }
            now[r.name] = r;
        }
        for (auto it = publishedAt_.begin(); it != publishedAt_.end();)
            it = now.count(it->first) ? std::next(it) : publishedAt_.erase(it);
        for (auto& [name, r] : published_) {
            if (!ok) break;
            if (!now.count(name) && !directory_->remove(name, &why)) ok = false;
        }
        if (ok) published_ = std::move(now);
    }
    if (!ok) published_.clear();  // whatever the directory holds now, the next good pass sets it all
    bool was;
    {
        std::lock_guard<std::mutex> g(m_);
        was = healthy_;
        healthy_ = ok;
    }
    // Only a change of health is logged, so a long outage gives one line rather than one for each
    // pass.
    if (log_ && was && !ok) log_(why + "; this shard's rooms are offered again once the directory answers");
    if (log_ && !was && ok)
        log_("room directory reached again: " + std::to_string(rooms.size()) + " rooms published");
    return ok;
}

void ShardPresence::run() {
    // A 5 s lease means a wait of at most about 1.67 s between passes. The lock is dropped around
    // sync because sync takes m_ itself.
    const auto every = std::chrono::duration<double>(settings_.leaseSeconds / 3);
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
        lock.unlock();
        sync();
        lock.lock();
        wake_.wait_for(lock, every, [this] { return stop_ || fresh_; });
    }
}

}  // namespace rv::server
