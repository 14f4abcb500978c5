#include "scenes/sound_bank.h"

#include <cmath>
#include <map>
#include <mutex>

#include "platform/core/math.h"

namespace rv::sounds {

namespace {

constexpr int kRate = 44100;

// A small deterministic noise source so the clips are the same on every run.
struct Noise {
    unsigned state = 0x12345678u;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }
};

std::shared_ptr<AudioClip> blank(const std::string& name, double seconds) {
    auto c = std::make_shared<AudioClip>();
    c->name = name;
    c->sampleRate = kRate;
    c->samples.assign(static_cast<std::size_t>(seconds * kRate), 0.0f);
    return c;
}

ClipRef synthesise(const std::string& name) {
    Noise noise;
    if (name == kRoundReset) {
        // The pinsetter: a clatter of wooden knocks.
        auto c = blank(name, 0.9);
        for (int k = 0; k < 6; ++k) {
            std::size_t at = static_cast<std::size_t>((0.05 + 0.13 * k) * kRate);
            for (std::size_t i = 0; i < 2500 && at + i < c->samples.size(); ++i) {
                float env = std::exp(-static_cast<float>(i) / 400.0f);
                c->samples[at + i] +=
                    0.5f * env * (noise.next() * 0.6f + std::sin(2 * kPi * 420.0f * i / kRate));
            }
        }
        return c;
    }
    if (name == kBallRelease) {
        auto c = blank(name, 0.35);
        for (std::size_t i = 0; i < c->samples.size(); ++i) {
            float t = static_cast<float>(i) / kRate;
            c->samples[i] =
                0.7f * std::exp(-t * 18.0f) * (std::sin(2 * kPi * 90.0f * t) + 0.3f * noise.next());
        }
        return c;
    }
    if (name == kBallRolling) {
        auto c = blank(name, 2.5);
        float low = 0;
        for (std::size_t i = 0; i < c->samples.size(); ++i) {
            float t = static_cast<float>(i) / kRate;
            low += 0.02f * (noise.next() - low);
            float rumble = std::sin(2 * kPi * 55.0f * t) * 0.3f + low * 6.0f;
            c->samples[i] = 0.5f * rumble * std::min(1.0f, t * 8.0f) * std::min(1.0f, (2.5f - t) * 2.0f);
        }
        return c;
    }
    if (name == kPinHit) {
        auto c = blank(name, 0.4);
        for (std::size_t i = 0; i < c->samples.size(); ++i) {
            float t = static_cast<float>(i) / kRate;
            c->samples[i] =
                0.8f * std::exp(-t * 25.0f) * (0.6f * noise.next() + 0.4f * std::sin(2 * kPi * 820.0f * t));
        }
        return c;
    }
    if (name == kCheer) {
        auto c = blank(name, 2.0);
        float band = 0;
        for (std::size_t i = 0; i < c->samples.size(); ++i) {
            float t = static_cast<float>(i) / kRate;
            band += 0.25f * (noise.next() - band);
            float swell = std::sin(kPi * t / 2.0f);
            c->samples[i] = 0.6f * swell * band * (1.0f + 0.3f * std::sin(2 * kPi * 6.0f * t));
        }
        return c;
    }
    if (name == kMusic) {
        // A gentle looping arpeggio over a bass line, eight bars.
        auto c = blank(name, 16.0);
        const float notes[8] = {261.63f, 329.63f, 392.0f, 523.25f, 220.0f, 261.63f, 329.63f, 440.0f};
        for (std::size_t i = 0; i < c->samples.size(); ++i) {
            float t = static_cast<float>(i) / kRate;
            int step = static_cast<int>(t * 4.0f);
            float local = t * 4.0f - static_cast<float>(step);
            float f = notes[step % 8];
            float bass = notes[(step / 8) % 2 == 0 ? 0 : 4] / 2.0f;
            c->samples[i] = 0.18f * std::exp(-local * 3.0f) * std::sin(2 * kPi * f * t) +
                            0.10f * std::sin(2 * kPi * bass * t);
        }
        return c;
    }
    return blank(name, 0.1);
}

}  // namespace

ClipRef clip(const std::string& name) {
    static std::mutex mu;
    static std::map<std::string, ClipRef> cache;
    std::lock_guard lock(mu);
    auto& slot = cache[name];
    if (!slot) slot = synthesise(name);
    return slot;
}

}  // namespace rv::sounds
