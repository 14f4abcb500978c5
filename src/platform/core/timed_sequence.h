// Timed sequences: "wait 3 s, then ..." written as C++20 coroutines.
//
//   Sequence SpawnPins() {
//       co_await wait(3.0);
//       ...
//   }
//   startSequence(SpawnPins());   // from a component
//
// A Sequence is a move-only handle that owns its coroutine frame until a component starts it; from
// then on the device's scheduler owns it. The sequence runs at once up to its first wait, then
// resumes in step 6 of the first frame whose scaled clock has reached the end of the wait. The
// clock is sampled once per frame, so every wait reads the same sample. A sequence belongs to the
// component that started it: removing that component, or deactivating its object, destroys the
// frame (locals' destructors run) and it never resumes.
//
// Coroutines take no reference parameters and are never capturing lambdas: the referenced or
// captured state would dangle across a wait.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

namespace rv {

class Component;
class SequenceScheduler;

class Sequence {
  public:
    struct promise_type {
        SequenceScheduler* scheduler = nullptr;
        double resumeAt = 0;         // scaled clock value at which the wait ends
        std::int64_t notBefore = 0;  // first frame on which the sequence may resume
        bool waiting = false;

        Sequence get_return_object() {
            return Sequence{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() { throw; }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Sequence() = default;
    explicit Sequence(Handle h) : handle_(h) {}
    Sequence(Sequence&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Sequence& operator=(Sequence&& o) noexcept {
        if (this != &o) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
    ~Sequence() {
        if (handle_) handle_.destroy();
    }

    Handle release() { return std::exchange(handle_, {}); }
    explicit operator bool() const { return static_cast<bool>(handle_); }

  private:
    Handle handle_;
};

// Awaitable returned by wait(): suspends for `seconds` of scaled time (0 = until the next frame).
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Sequence::Handle h) const;
    void await_resume() const noexcept {}
};

inline WaitSeconds wait(double seconds) {
    return WaitSeconds{seconds};
}
inline WaitSeconds nextFrame() {
    return WaitSeconds{0};
}

// Identifies a started sequence, for stopping it early.
struct SequenceId {
    std::uint64_t value = 0;
    explicit operator bool() const { return value != 0; }
    bool operator==(const SequenceId&) const = default;
};

// Owns the running sequences of one device and resumes them in the order they were started.
class SequenceScheduler {
  public:
    SequenceScheduler() = default;
    SequenceScheduler(const SequenceScheduler&) = delete;
    SequenceScheduler& operator=(const SequenceScheduler&) = delete;
    ~SequenceScheduler();

    // Takes ownership and runs the sequence up to its first wait.
    SequenceId start(Sequence seq, Component* owner);
    // Resumes every sequence whose wait is over at clock `now` on frame `frame`.
    void resumeDue(double now, std::int64_t frame);
    void stop(SequenceId id);
    void stopAllOf(const Component* owner);
    void stopAll();

    std::size_t running() const;
    double now() const { return now_; }
    std::int64_t frame() const { return frame_; }
    void setClock(double now, std::int64_t frame) {
        now_ = now;
        frame_ = frame;
    }

  private:
    struct Entry {
        std::uint64_t id;
        Sequence::Handle handle;
        const Component* owner;
        bool killed = false;
    };
    void runEntry(std::size_t index);
    void compact();

    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
    double now_ = 0;
    std::int64_t frame_ = 0;
    int running_ = 0;  // depth of resumes in progress
};

}  // namespace rv
