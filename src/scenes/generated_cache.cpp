/*
 * Keeps one process-wide list of trim functions, one added by each cache on its first use, and
 * runs them in turn under a lock to total the entries dropped.
 */
#include "scenes/generated_cache.h"

namespace rv::scenes {

namespace {
struct Trimmers {
    std::mutex mu;
    std::vector<std::function<std::size_t()>> list;
};
Trimmers& trimmers() {
    // Allocated once and never freed, so the list outlasts other static objects at exit.
    static Trimmers* t = new Trimmers();
    return *t;
}
}  // namespace

void detail::registerTrimmer(std::function<std::size_t()> trim) {
    Trimmers& t = trimmers();
    std::lock_guard lock(t.mu);
    t.list.push_back(std::move(trim));
}

std::size_t dropUnusedGenerated() {
    Trimmers& t = trimmers();
    std::lock_guard lock(t.mu);
    std::size_t dropped = 0;
    for (auto& trim : t.list)
        dropped += trim();
    return dropped;
}

}  // namespace rv::scenes
