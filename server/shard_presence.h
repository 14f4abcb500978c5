// Keeps one shard's rooms in the room directory: holds the shard's lease, publishes its rooms as
// they change and takes away those that are gone. The directory's calls run on a thread of their
// own, so a slow or dead directory never holds up the serve loop; the loop only hands over what
// its rooms look like now. When the directory comes back after a fault, or the lease was lost,
// every room is published again.
//
// A room's directory name is "<shard>/<room>": each shard names its rooms by itself, and the
// shard's address keeps them apart.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "room_directory.h"
#include "room_service.h"

namespace rv::server {

// The directory entries of a service's rooms. While draining they are published closed, so no
// claim picks them.
std::vector<DirectoryRoom> directoryRooms(const RoomService& service, const std::string& shard,
                                          bool draining);

class ShardPresence {
  public:
    struct Settings {
        std::string shard;        // "host:port" clients reach this shard at
        double leaseSeconds = 5;  // renewed three times a lease
        bool thread = true;       // false: the caller runs sync() itself (tests)
        // A seat claimed by a search elsewhere whose client has not arrived after this long is
        // offered again: a waiting room is published anew, with its true count, this often.
        double seatClaimSeconds = 10;
    };
    ShardPresence(std::unique_ptr<RoomDirectory> directory, Settings settings,
                  std::function<void(const std::string&)> log);
    // Stops the thread and gives up the lease, so the shard's rooms leave the directory at once.
    ~ShardPresence();
    ShardPresence(const ShardPresence&) = delete;
    ShardPresence& operator=(const ShardPresence&) = delete;

    // From the serve loop: the shard's rooms as they stand.
    void offer(std::vector<DirectoryRoom> rooms);
    // One pass: renew the lease, publish what changed, remove what is gone. False on a fault.
    bool sync();
    bool healthy() const;

  private:
    void run();

    std::unique_ptr<RoomDirectory> directory_;
    Settings settings_;
    std::function<void(const std::string&)> log_;
    mutable std::mutex m_;
    std::condition_variable wake_;
    std::vector<DirectoryRoom> offered_;
    bool stop_ = false;
    bool fresh_ = false;  // offered since the last pass
    bool healthy_ = true;
    std::map<std::string, DirectoryRoom> published_;  // only the sync pass touches these two
    std::map<std::string, std::chrono::steady_clock::time_point> publishedAt_;
    std::thread thread_;
};

}  // namespace rv::server
