// Random-match claims in the room directory, made off the serve loop: the loop asks, a thread of
// this object's own calls the directory, and the loop collects the answers on a later round, so a
// slow or dead directory never stalls the relay of running matches. Searches waiting at once are
// capped; past the cap a search is answered at once as failed, with the reason.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "room_directory.h"
#include "room_service.h"

namespace rv::server {

class DirectoryClaims {
  public:
    struct Answer {
        ClientId client = 0;
        ClaimResult result;
        // For claimOrPublish: the room offered, which the directory now lists when the outcome is
        // NoMatch.
        std::optional<DirectoryRoom> offered;
    };
    explicit DirectoryClaims(std::unique_ptr<RoomDirectory> directory, std::size_t maxWaiting = 1024);
    ~DirectoryClaims();
    DirectoryClaims(const DirectoryClaims&) = delete;
    DirectoryClaims& operator=(const DirectoryClaims&) = delete;

    void ask(ClientId client, std::string gameVersion, std::string lobby);
    // A claim that, finding no room, lists `mine` instead (RoomDirectory::claimOrPublish).
    void claimOrPublish(ClientId client, DirectoryRoom mine);
    // Takes a listed room away again (one offered for a client that has gone meanwhile).
    void withdraw(std::string name);
    // The answers that have come in since the last call, in the order they came.
    std::vector<Answer> answers();
    std::size_t waiting() const;

  private:
    struct Search {
        ClientId client;
        std::string gameVersion, lobby;
        std::optional<DirectoryRoom> mine;
        std::string withdraw;  // not a search: a room name to take away
    };
    void enqueue(Search s);
    void run();

    std::unique_ptr<RoomDirectory> directory_;
    std::size_t maxWaiting_;
    mutable std::mutex m_;
    std::condition_variable wake_;
    std::deque<Search> searches_;
    std::vector<Answer> answers_;
    std::size_t inFlight_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace rv::server
