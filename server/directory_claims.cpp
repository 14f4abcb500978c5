/*
 * Runs room directory calls on one worker thread so that callers don't wait for them. Requests
 * enter searches_, run() takes them in order, and results gather in answers_ until answers()
 * collects them. m_ guards both queues, inFlight_ and stop_.
 */
#include "directory_claims.h"

namespace rv::server {

// The thread starts here, so thread_ must be declared after every member run() uses.
DirectoryClaims::DirectoryClaims(std::unique_ptr<RoomDirectory> directory, std::size_t maxWaiting)
    : directory_(std::move(directory)), maxWaiting_(maxWaiting), thread_([this] { run(); }) {}

DirectoryClaims::~DirectoryClaims() {
    {
        std::lock_guard<std::mutex> g(m_);
        stop_ = true;
    }
    wake_.notify_all();
    // Waits for a directory call in progress; requests still queued are dropped.
    thread_.join();
}

void DirectoryClaims::ask(ClientId client, std::string gameVersion, std::string lobby) {
    enqueue({client, std::move(gameVersion), std::move(lobby), std::nullopt, {}});
}

void DirectoryClaims::claimOrPublish(ClientId client, DirectoryRoom mine) {
    // Braced initialisers are evaluated left to right, so both strings are copied before mine is
    // moved.
    enqueue({client, mine.gameVersion, mine.lobby, std::move(mine), {}});
}

void DirectoryClaims::withdraw(std::string name) {
    {
        std::lock_guard<std::mutex> g(m_);
        // Bypasses the limit and produces no answer.
        searches_.push_back({0, {}, {}, std::nullopt, std::move(name)});
    }
    wake_.notify_one();
}

void DirectoryClaims::enqueue(Search s) {
    {
        std::lock_guard<std::mutex> g(m_);
        // The running request counts too: with a limit of 8, seven queued and one running refuse
        // the next. The refusal arrives through answers() like any other result.
        if (searches_.size() + inFlight_ >= maxWaiting_) {
            ClaimResult r;
            r.outcome = ClaimResult::Failed;
            r.error =
                "too many searches waiting for the room directory (" + std::to_string(maxWaiting_) + ")";
            answers_.push_back({s.client, std::move(r), std::move(s.mine)});
            return;
        }
        searches_.push_back(std::move(s));
    }
    wake_.notify_one();
}

std::vector<DirectoryClaims::Answer> DirectoryClaims::answers() {
    std::lock_guard<std::mutex> g(m_);
    std::vector<Answer> out;
    out.swap(answers_);
    return out;
}

std::size_t DirectoryClaims::waiting() const {
    std::lock_guard<std::mutex> g(m_);
    return searches_.size() + inFlight_;
}

void DirectoryClaims::run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !searches_.empty(); });
        if (stop_) return;
        Search s = std::move(searches_.front());
        searches_.pop_front();
        ++inFlight_;
        // Released during the directory call, so callers can still queue and collect.
        lock.unlock();
        if (!s.withdraw.empty()) {
            std::string why;
            directory_->remove(s.withdraw, &why);  // a lingering entry goes with the shard's lease
            lock.lock();
            --inFlight_;
            continue;
        }
        ClaimResult r =
            s.mine ? directory_->claimOrPublish(*s.mine) : directory_->claimRandom(s.gameVersion, s.lobby);
        lock.lock();
        --inFlight_;
        answers_.push_back({s.client, std::move(r), std::move(s.mine)});
    }
}

}  // namespace rv::server
