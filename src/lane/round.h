// One round of one bowler: the pins of up to three throws and the round's score.
#pragma once

#include <array>
#include <cstdint>

namespace rv {

struct Round {
    std::int32_t Frame_1 = 0;
    std::int32_t Frame_2 = 0;
    std::int32_t Frame_3 = 0;
    std::int32_t total = 0;
};

inline constexpr int kRoundsPerGame = 10;
inline constexpr int kLastRound = kRoundsPerGame - 1;
inline constexpr int kAllPins = 10;

using RoundArray = std::array<Round, kRoundsPerGame>;

}  // namespace rv
