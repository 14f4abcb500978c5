// What the online components share with the scenes: the online lane's build index, and the view
// ids of the objects the scenes place with a network view of their own.
#pragma once

#include <cstdint>

namespace rv::online_names {

inline constexpr int kOnlineLaneScene = 3;

// The online lane's match controller; the same id on every client, owned by the master client.
inline constexpr std::uint32_t kControllerViewId = 1;
// The main menu's connection object, through which "LoadScene" reaches every client. Clear of the
// lane's ids, so that a late call meant for the menu finds nothing in the lane.
inline constexpr std::uint32_t kConnectionViewId = 100;

}  // namespace rv::online_names
