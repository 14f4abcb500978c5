// The synthesised sounds, checked for what can be measured: length, loudness, no clipping, where
// their energy lies, and the music's seamless loop.
#include "scenes/sound_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/core/math.h"

namespace rv {
namespace {

float peak(const AudioClip& c) {
    float m = 0;
    for (float v : c.samples)
        m = std::max(m, std::abs(v));
    return m;
}

// Share of the energy above `hz`, through a first-order high-pass: where a sound's weight lies.
double shareAbove(const AudioClip& c, float hz) {
    const float rc = 1.0f / (2 * kPi * hz), dt = 1.0f / static_cast<float>(c.sampleRate), a = rc / (rc + dt);
    double high = 0, all = 0;
    float y = 0, prev = 0;
    for (float x : c.samples) {
        y = a * (y + x - prev);
        prev = x;
        high += y * y;
        all += x * x;
    }
    return high / all;
}

// Share of the energy in the first `seconds`.
double energyShareBefore(const AudioClip& c, double seconds) {
    double early = 0, all = 0;
    const std::size_t cut = static_cast<std::size_t>(seconds * c.sampleRate);
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
        double e = c.samples[i] * c.samples[i];
        all += e;
        if (i < cut) early += e;
    }
    return early / all;
}

TEST(SoundBank, EveryClipIsAudibleWithinRangeAndTheRightLength) {
    struct Case {
        const char* name;
        double minSeconds, maxSeconds;
    } cases[] = {{sounds::kBallRelease, 0.3, 1.0}, {sounds::kBallRolling, 2.5, 4.0},
                 {sounds::kPinHit, 0.4, 1.2},      {sounds::kRoundReset, 1.5, 3.0},
                 {sounds::kCheer, 1.8, 3.5},       {sounds::kMusic, 15, 40}};
    for (auto& c : cases) {
        ClipRef clip = sounds::clip(c.name);
        ASSERT_TRUE(clip) << c.name;
        EXPECT_EQ(clip->name, c.name);
        EXPECT_GE(clip->lengthSeconds(), c.minSeconds) << c.name;
        EXPECT_LE(clip->lengthSeconds(), c.maxSeconds) << c.name;
        float p = peak(*clip);
        EXPECT_GT(p, 0.3f) << c.name;
        EXPECT_LE(p, 0.95f) << c.name;
        for (float v : clip->samples)
            ASSERT_TRUE(std::isfinite(v)) << c.name;
        // No click: it starts and ends close to silence.
        EXPECT_LT(std::abs(clip->samples.front()), 0.05f) << c.name;
        if (std::string(c.name) != sounds::kMusic) {
            EXPECT_LT(std::abs(clip->samples.back()), 0.02f) << c.name;
        }
    }
    EXPECT_EQ(sounds::clip(sounds::kPinHit), sounds::clip(sounds::kPinHit));  // made once, shared
}

TEST(SoundBank, TheRollRumblesLowThePinsClatterBrightAndHitsComeFirst) {
    const AudioClip& roll = *sounds::clip(sounds::kBallRolling);
    const AudioClip& pin = *sounds::clip(sounds::kPinHit);
    const AudioClip& release = *sounds::clip(sounds::kBallRelease);
    EXPECT_LT(shareAbove(roll, 500), 0.1);
    EXPECT_GT(shareAbove(pin, 500), 0.6);
    EXPECT_GT(energyShareBefore(pin, 0.25), 0.7);      // struck, then dying away
    EXPECT_GT(energyShareBefore(release, 0.15), 0.7);  // a thud, not a drone
}

TEST(SoundBank, TheMusicLoopsWithoutASeam) {
    const AudioClip& m = *sounds::clip(sounds::kMusic);
    const auto& s = m.samples;
    // Across the loop point the wave steps no more than it does anywhere inside the clip.
    float largestStep = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        largestStep = std::max(largestStep, std::abs(s[i] - s[i - 1]));
    EXPECT_LE(std::abs(s.front() - s.back()), largestStep);
    EXPECT_LT(std::abs(s.front() - s.back()), 0.05f);
}

}  // namespace
}  // namespace rv
