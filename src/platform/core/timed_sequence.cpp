#include "platform/core/timed_sequence.h"

#include <algorithm>

namespace rv {

namespace {
// Frame times are summed in double precision; a wait of 2.3 s at 1/60 s frames must end on frame
// 138, not 139, despite the rounding of 138 additions.
constexpr double kClockEpsilon = 1e-7;
}  // namespace

void WaitSeconds::await_suspend(Sequence::Handle h) const {
    auto& p = h.promise();
    double now = p.scheduler ? p.scheduler->now() : 0.0;
    p.resumeAt = now + (seconds > 0 ? seconds : 0.0);
    p.notBefore = (p.scheduler ? p.scheduler->frame() : 0) + 1;
    p.waiting = true;
}

SequenceScheduler::~SequenceScheduler() {
    stopAll();
}

SequenceId SequenceScheduler::start(Sequence seq, Component* owner) {
    Sequence::Handle h = seq.release();
    if (!h) return {};
    h.promise().scheduler = this;
    std::uint64_t id = nextId_++;
    entries_.push_back(Entry{id, h, owner});
    runEntry(entries_.size() - 1);
    compact();
    return SequenceId{id};
}

void SequenceScheduler::runEntry(std::size_t index) {
    Sequence::Handle h = entries_[index].handle;
    std::uint64_t id = entries_[index].id;
    h.promise().waiting = false;
    ++running_;
    try {
        h.resume();
    } catch (...) {
        --running_;
        // The entry may have moved while the coroutine ran (it could start others).
        for (auto& e : entries_)
            if (e.id == id) e.killed = true;
        throw;
    }
    --running_;
    for (auto& e : entries_) {
        if (e.id != id) continue;
        if (h.done()) e.killed = true;
        break;
    }
}

void SequenceScheduler::resumeDue(double now, std::int64_t frame) {
    now_ = now;
    frame_ = frame;
    // Sequences started during this pass were already run up to their first wait and are not due.
    std::size_t count = entries_.size();
    for (std::size_t i = 0; i < count && i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (e.killed) continue;
        auto& p = e.handle.promise();
        if (!p.waiting || frame < p.notBefore || now + kClockEpsilon < p.resumeAt) continue;
        runEntry(i);
    }
    compact();
}

void SequenceScheduler::stop(SequenceId id) {
    for (auto& e : entries_)
        if (e.id == id.value) e.killed = true;
    compact();
}

void SequenceScheduler::stopAllOf(const Component* owner) {
    for (auto& e : entries_)
        if (e.owner == owner) e.killed = true;
    compact();
}

void SequenceScheduler::stopAll() {
    for (auto& e : entries_)
        e.killed = true;
    compact();
}

std::size_t SequenceScheduler::running() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.killed; }));
}

void SequenceScheduler::compact() {
    // A coroutine frame is never destroyed while any resume is on the stack: the killed
    // coroutine may be the one running, and destroying it would pull its frame out from under it.
    if (running_ > 0) return;
    std::vector<Sequence::Handle> dead;
    auto it = std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        if (e.killed) dead.push_back(e.handle);
        return e.killed;
    });
    entries_.erase(it, entries_.end());
    // Destroying a frame runs its locals' destructors, which may stop or start sequences; the
    // entry list is already consistent at this point.
    for (auto h : dead)
        h.destroy();
}

}  // namespace rv
