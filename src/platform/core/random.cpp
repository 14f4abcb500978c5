#include "platform/core/random.h"

namespace rv {

int Random::range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    // Lemire's unbiased bounded draw; written out so every platform draws the same numbers.
    std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
    std::uint64_t threshold = (0 - span) % span;
    for (;;) {
        std::uint64_t r = next();
        unsigned __int128 m = static_cast<unsigned __int128>(r) * span;
        if (static_cast<std::uint64_t>(m) >= threshold)
            return static_cast<int>(minInclusive + static_cast<std::int64_t>(m >> 64));
    }
}

float Random::range(float minInclusive, float maxInclusive) {
    // 24 random bits give every float step of [0, 1] with equal weight.
    double unit = static_cast<double>(next() >> 40) / static_cast<double>((1u << 24) - 1);
    return static_cast<float>(minInclusive + (maxInclusive - minInclusive) * unit);
}

}  // namespace rv
