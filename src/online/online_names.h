// What the online lane's components share: the scene indices they test and load, and the view
// ids of the objects the scenes place with a network view of their own.
#pragma once

#include <cstdint>

namespace rv::online_names {

inline constexpr int kMainMenuScene = 1;
inline constexpr int kOnlineLaneScene = 3;

// The online lane's match controller; the same id on every client, owned by the master client.
inline constexpr std::uint32_t kControllerViewId = 1;

}  // namespace rv::online_names
