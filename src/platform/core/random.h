// The device's seeded random source. Integer ranges are half-open, [min, max), as the game's rules
// are written; float ranges are closed.
#pragma once

#include <cstdint>
#include <random>

namespace rv {

class Random {
  public:
    explicit Random(std::uint64_t seed = 1) : gen_(seed) {}
    void reseed(std::uint64_t seed) { gen_.seed(seed); }

    // An integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
    int range(int minInclusive, int maxExclusive);
    // A float in [minInclusive, maxInclusive].
    float range(float minInclusive, float maxInclusive);
    // A float in [0, 1].
    float value() { return range(0.0f, 1.0f); }

  private:
    std::uint64_t next() { return gen_(); }
    std::mt19937_64 gen_;
};

}  // namespace rv
