// Weak references to game objects and components.
//
// Every object and component carries a lifetime token; a Ref<T> holds the target pointer and a weak
// handle on that token. Once the target is removed (or its scene unloaded) the token is gone and the
// Ref reads empty, so "that controller still exists" is `if (ref)`.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace rv {

// Base of everything a Ref can point at.
class Tracked {
  public:
    Tracked() = default;
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    virtual ~Tracked() = default;

    const std::shared_ptr<const bool>& lifetimeToken() const { return alive_; }
    // Ends every Ref to this target; the engine calls it when the target is removed.
    void expireRefs() { alive_.reset(); }

  private:
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) {  // NOLINT: implicit on purpose, like a pointer
        if (target && target->lifetimeToken()) {
            ptr_ = target;
            alive_ = target->lifetimeToken();
        }
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : Ref(other.get()) {}

    T* get() const { return alive_.expired() ? nullptr : ptr_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }
    void reset() {
        ptr_ = nullptr;
        alive_.reset();
    }

  private:
    T* ptr_ = nullptr;
    std::weak_ptr<const bool> alive_;
};

}  // namespace rv
