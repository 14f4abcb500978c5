// The generated looks and sounds (meshes, textures, clips) are made once per process on first
// use and shared read-only by every device. When the platform is short of memory, the entries no
// device holds any more (a lane's textures while the menu shows) are dropped; whoever asks for
// one again gets it made anew, the same as before.
//
// Usage:
//   TextureRef wall() { return generated<Texture>("wall", [] { return paintWall(); }); }
//   dropUnusedGenerated();   // from the device's low-memory notice
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rv::scenes {

namespace detail {
// Every cache's trimmer, registered when the cache is first used.
void registerTrimmer(std::function<std::size_t()> trim);
}  // namespace detail

template <class T, class Make>
std::shared_ptr<const T> generated(const std::string& key, Make make) {
    struct Cache {
        std::mutex mu;
        std::map<std::string, std::shared_ptr<const T>> entries;
    };
    static Cache* cache = [] {
        auto* c = new Cache();  // lives as long as the process, like the values it hands out
        detail::registerTrimmer([c] {
            std::lock_guard lock(c->mu);
            std::size_t dropped = 0;
            for (auto it = c->entries.begin(); it != c->entries.end();) {
                if (it->second.use_count() == 1) {
                    it = c->entries.erase(it);
                    ++dropped;
                } else {
                    ++it;
                }
            }
            return dropped;
        });
        return c;
    }();
    std::lock_guard lock(cache->mu);
    auto& slot = cache->entries[key];
    if (!slot) slot = make();
    return slot;
}

// Drops every generated value no device holds; returns how many.
std::size_t dropUnusedGenerated();

}  // namespace rv::scenes
