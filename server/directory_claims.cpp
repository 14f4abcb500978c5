#include "directory_claims.h"

namespace rv::server {

DirectoryClaims::DirectoryClaims(std::unique_ptr<RoomDirectory> directory, std::size_t maxWaiting)
    : directory_(std::move(directory)), maxWaiting_(maxWaiting), thread_([this] { run(); }) {}

DirectoryClaims::~DirectoryClaims() {
    {
        std::lock_guard<std::mutex> g(m_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DirectoryClaims::ask(ClientId client, std::string gameVersion, std::string lobby) {
    {
        std::lock_guard<std::mutex> g(m_);
        if (searches_.size() + inFlight_ >= maxWaiting_) {
            ClaimResult r;
            r.outcome = ClaimResult::Failed;
            r.error =
                "too many searches waiting for the room directory (" + std::to_string(maxWaiting_) + ")";
            answers_.push_back({client, std::move(r)});
            return;
        }
        searches_.push_back({client, std::move(gameVersion), std::move(lobby)});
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
        lock.unlock();
        ClaimResult r = directory_->claimRandom(s.gameVersion, s.lobby);
        lock.lock();
        --inFlight_;
        answers_.push_back({s.client, std::move(r)});
    }
}

}  // namespace rv::server
