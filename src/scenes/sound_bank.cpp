// [SECTION] a small kit: noise, filters, envelopes, resonant modes
// [SECTION] the ball: release thud and rolling rumble
// [SECTION] the pins: a falling pin's clatter, the pinsetter's reset
// [SECTION] the crowd's cheer
// [SECTION] the background music loop
// [SECTION] the cache
#include "scenes/sound_bank.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/math.h"
#include "scenes/generated_cache.h"

namespace rv::sounds {

namespace {

constexpr int kRate = 44100;
constexpr float kDt = 1.0f / kRate;
constexpr float kPeak = 0.9f;  // every clip is scaled to this peak, so none clips when mixed alone

// ---------------------------------------------------------------- [SECTION] kit

// Deterministic noise so the clips are the same on every run.
struct Noise {
    unsigned state;
    explicit Noise(unsigned seed = 0x12345678u) : state(seed ? seed : 1) {}
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }
    float uniform(float lo, float hi) { return lo + (hi - lo) * (next() * 0.5f + 0.5f); }
};

// A biquad filter (the audio cookbook's low-pass and band-pass).
struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    static Biquad lowPass(float hz, float q = 0.707f) {
        float w = 2 * kPi * hz / kRate, c = std::cos(w), a = std::sin(w) / (2 * q);
        Biquad f;
        f.b0 = (1 - c) / 2 / (1 + a), f.b1 = (1 - c) / (1 + a), f.b2 = f.b0;
        f.a1 = -2 * c / (1 + a), f.a2 = (1 - a) / (1 + a);
        return f;
    }
    static Biquad bandPass(float hz, float q) {
        float w = 2 * kPi * hz / kRate, c = std::cos(w), a = std::sin(w) / (2 * q);
        Biquad f;
        f.b0 = a / (1 + a), f.b1 = 0, f.b2 = -a / (1 + a);
        f.a1 = -2 * c / (1 + a), f.a2 = (1 - a) / (1 + a);
        return f;
    }
    static Biquad highPass(float hz, float q = 0.707f) {
        float w = 2 * kPi * hz / kRate, c = std::cos(w), a = std::sin(w) / (2 * q);
        Biquad f;
        f.b0 = (1 + c) / 2 / (1 + a), f.b1 = -(1 + c) / (1 + a), f.b2 = f.b0;
        f.a1 = -2 * c / (1 + a), f.a2 = (1 - a) / (1 + a);
        return f;
    }
    float operator()(float x) {
        float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

using Samples = std::vector<float>;

Samples silence(double seconds) {
    return Samples(static_cast<std::size_t>(seconds * kRate), 0.0f);
}

std::size_t at(double seconds) {
    return static_cast<std::size_t>(std::max(0.0, seconds) * kRate);
}

// A struck resonance: a decaying sine, optionally gliding in pitch.
void mode(Samples& s, double start, float hz, float amp, float decay, float glideTo = 0) {
    std::size_t i0 = at(start);
    float phase = 0;
    const std::size_t n =
        std::min(s.size() - std::min(s.size(), i0), static_cast<std::size_t>(decay * 8 * kRate));
    for (std::size_t i = 0; i < n; ++i) {
        float t = static_cast<float>(i) * kDt;
        float f = glideTo > 0 ? glideTo + (hz - glideTo) * std::exp(-t / (decay * 0.6f)) : hz;
        phase += 2 * kPi * f * kDt;
        float attack = std::min(1.0f, t * 2000.0f);  // no click at the start
        s[i0 + i] += amp * attack * std::exp(-t / decay) * std::sin(phase);
    }
}

// A burst of filtered noise: the scrape or rattle in an impact.
void burst(Samples& s, Noise& rnd, double start, float seconds, float amp, Biquad filter, float decay) {
    std::size_t i0 = at(start), n = at(seconds);
    for (std::size_t i = 0; i < n && i0 + i < s.size(); ++i) {
        float t = static_cast<float>(i) * kDt;
        s[i0 + i] += amp * std::exp(-t / decay) * filter(rnd.next());
    }
}

void normalise(Samples& s, float peak = kPeak) {
    float m = 0;
    for (float v : s)
        m = std::max(m, std::abs(v));
    if (m <= 0) return;
    for (float& v : s)
        v *= peak / m;
}

// Fades the first and last moments so a clip starts and stops without a click.
void taper(Samples& s, float inSeconds, float outSeconds) {
    std::size_t in = std::min(s.size(), at(inSeconds)), out = std::min(s.size(), at(outSeconds));
    for (std::size_t i = 0; i < in; ++i)
        s[i] *= static_cast<float>(i) / static_cast<float>(in);
    for (std::size_t i = 0; i < out; ++i)
        s[s.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(out);
}

std::shared_ptr<AudioClip> make(const std::string& name, Samples s) {
    auto c = std::make_shared<AudioClip>();
    c->name = name;
    c->sampleRate = kRate;
    c->samples = std::move(s);
    return c;
}

// ---------------------------------------------------------------- [SECTION] the ball

// The ball set down on the boards: a deep thud whose pitch sinks, a woody knock, and the
// first moment of the roll.
Samples ballRelease() {
    Samples s = silence(0.6);
    Noise rnd(7);
    mode(s, 0.0, 115, 1.0f, 0.055f, 52);
    mode(s, 0.0, 230, 0.35f, 0.03f, 110);
    burst(s, rnd, 0.0, 0.04f, 0.55f, Biquad::bandPass(900, 1.2f), 0.008f);
    burst(s, rnd, 0.0, 0.6f, 0.25f, Biquad::lowPass(220), 0.18f);
    taper(s, 0.0005f, 0.1f);
    normalise(s);
    return s;
}

// A heavy ball rolling on wood: low rumble with the once-per-turn thump of the finger holes and
// a faint hiss of the boards, swelling in and dying out as the ball reaches the pins.
Samples ballRolling() {
    const double seconds = 3.2;
    Samples s = silence(seconds);
    Noise rnd(11);
    Biquad rumble = Biquad::lowPass(140, 0.9f), body = Biquad::bandPass(85, 2.0f),
           hiss = Biquad::bandPass(2400, 0.8f);
    const float turnsPerSecond = 11.0f;  // 8 m/s on a 0.68 m circumference
    for (std::size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) * kDt;
        float n = rnd.next();
        float turn = std::fmod(t * turnsPerSecond, 1.0f);
        float thump = std::exp(-turn * 18.0f);  // the holes come round once a turn
        float swell = std::min(1.0f, t / 0.15f) * std::min(1.0f, (static_cast<float>(seconds) - t) / 0.8f);
        float drift = 0.8f + 0.2f * std::sin(2 * kPi * 0.7f * t);
        s[i] =
            swell * (drift * (2.2f * rumble(n) + 1.4f * body(n)) * (0.75f + 0.5f * thump) + 0.05f * hiss(n));
    }
    taper(s, 0.01f, 0.05f);
    normalise(s, 0.7f);
    return s;
}

// ---------------------------------------------------------------- [SECTION] the pins

// One pin knocked down: the hollow clonk of maple under plastic as it is struck, then smaller
// knocks as it hits the deck and tumbles. Ten of these overlapping make the crash.
Samples pinHit() {
    Samples s = silence(0.9);
    Noise rnd(23);
    struct Knock {
        double at;
        float amp;
    } knocks[] = {{0.0, 1.0f}, {0.11, 0.55f}, {0.19, 0.4f}, {0.27, 0.22f}, {0.33, 0.16f}, {0.45, 0.08f}};
    const float modes[] = {620, 1130, 1710, 2490, 3400};
    for (const Knock& k : knocks) {
        float detune = rnd.uniform(0.96f, 1.04f);
        for (std::size_t m = 0; m < std::size(modes); ++m)
            mode(s, k.at, modes[m] * detune, k.amp * (0.8f / static_cast<float>(m + 1)),
                 0.05f / (1 + 0.4f * m));
        burst(s, rnd, k.at, 0.03f, k.amp * 0.7f, Biquad::bandPass(2800, 0.9f), 0.006f);
        mode(s, k.at, 180 * detune, k.amp * 0.3f, 0.02f);  // the deck's thump
    }
    taper(s, 0.0005f, 0.2f);
    normalise(s);
    return s;
}

// The pinsetter: its motor winds up, the sweep rattles across, ten pins are set down in quick
// succession with wooden clicks, and the table lifts away with a final clunk.
Samples roundReset() {
    const double seconds = 2.4;
    Samples s = silence(seconds);
    Noise rnd(31);
    Biquad motor = Biquad::lowPass(320, 1.5f), rattle = Biquad::bandPass(1400, 1.0f);
    for (std::size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) * kDt;
        float run = std::min(1.0f, t / 0.3f) * std::min(1.0f, std::max(0.0f, (2.2f - t) / 0.4f));
        float hz = 48 + 12 * std::min(1.0f, t / 0.5f);
        float saw = std::fmod(t * hz, 1.0f) * 2 - 1;
        float sweep = (t > 0.25f && t < 0.85f) ? std::sin(kPi * (t - 0.25f) / 0.6f) : 0.0f;
        s[i] = 0.35f * run * motor(saw) +
               0.12f * sweep * rattle(rnd.next()) * (0.6f + 0.4f * std::sin(2 * kPi * 23 * t));
    }
    for (int k = 0; k < 10; ++k) {
        double when = 0.95 + 0.055 * k + rnd.uniform(-0.01f, 0.01f);
        mode(s, when, rnd.uniform(900, 1300), 0.35f, 0.025f);
        mode(s, when, rnd.uniform(400, 520), 0.2f, 0.03f);
    }
    mode(s, 1.75, 95, 0.9f, 0.08f, 60);
    burst(s, rnd, 1.75, 0.1f, 0.4f, Biquad::bandPass(600, 1.0f), 0.02f);
    taper(s, 0.01f, 0.15f);
    normalise(s, 0.8f);
    return s;
}

// ---------------------------------------------------------------- [SECTION] the cheer

// A small crowd: voices singing out "hey!" and "whoo" on their own pitches through vowel
// formants, with a patter of claps, swelling and fading.
Samples cheer() {
    const double seconds = 2.6;
    Samples s = silence(seconds);
    Noise rnd(47);
    for (int v = 0; v < 18; ++v) {
        float f0 = rnd.uniform(170, 420);
        double start = rnd.uniform(0.0f, 0.35f);
        float length = rnd.uniform(1.0f, 1.9f);
        float glide = rnd.uniform(-0.25f, 0.35f);  // "whoo" rises, "hey" falls
        Biquad f1 = Biquad::bandPass(rnd.uniform(650, 850), 4.0f),
               f2 = Biquad::bandPass(rnd.uniform(1100, 1500), 5.0f);
        Biquad air = Biquad::bandPass(2600, 1.5f);
        float phase = 0, vib = rnd.uniform(4.5f, 6.5f);
        std::size_t i0 = at(start), n = at(length);
        for (std::size_t i = 0; i < n && i0 + i < s.size(); ++i) {
            float t = static_cast<float>(i) * kDt, u = t / length;
            float f = f0 * (1 + glide * std::sin(kPi * 0.5f * std::min(1.0f, u * 2))) *
                      (1 + 0.012f * std::sin(2 * kPi * vib * t));
            phase += f * kDt;
            float saw = std::fmod(phase, 1.0f) * 2 - 1;
            float env = std::min(1.0f, u * 8) * (1 - u) * (1 - u);
            float breath = rnd.next();
            s[i0 + i] += 0.12f * env * (f1(saw) * 1.6f + f2(saw) + 0.25f * air(breath));
        }
    }
    // Claps: short bright bursts, thickest in the middle.
    for (int c = 0; c < 70; ++c) {
        double when = 0.1 + 2.2 * std::pow(rnd.uniform(0, 1), 1.3f);
        burst(s, rnd, when, 0.03f, 0.5f * rnd.uniform(0.4f, 1.0f),
              Biquad::bandPass(rnd.uniform(1200, 2200), 1.2f), 0.006f);
    }
    taper(s, 0.02f, 0.5f);
    normalise(s, 0.8f);
    return s;
}

// ---------------------------------------------------------------- [SECTION] the music

// Eight bars of easy lounge funk at 104 beats a minute, Cmaj7 - Am7 - Dm7 - G7: kick, snare,
// hats, a round bass, soft electric-piano chords and a little melody. Notes that ring past the
// end wrap round to the start, so the loop has no seam.
Samples music() {
    const float bpm = 104, beat = 60.0f / bpm;
    const int bars = 8;
    const double seconds = bars * 4 * beat;
    Samples s = silence(seconds);
    const std::size_t len = s.size();
    Samples tail(len, 0.0f);  // what rings past the end, added to the start
    Noise rnd(59);
    auto put = [&](std::size_t i, float v) {
        if (i < len)
            s[i] += v;
        else if (i - len < len)
            tail[i - len] += v;
    };
    auto note = [](float semis) { return 261.63f * std::pow(2.0f, semis / 12.0f); };
    // Electric piano: a sine with a bell partial, fading over the note.
    auto keys = [&](double start, float hz, float amp, float length) {
        std::size_t i0 = at(start), n = at(length);
        for (std::size_t i = 0; i < n; ++i) {
            float t = static_cast<float>(i) * kDt;
            float env = std::min(1.0f, t * 300) * std::exp(-t * 2.2f) * std::min(1.0f, (length - t) * 20);
            float mod = std::sin(2 * kPi * hz * 2 * t) * 0.8f * std::exp(-t * 6);
            put(i0 + i, amp * env * std::sin(2 * kPi * hz * t + mod));
        }
    };
    auto bass = [&](double start, float hz, float length) {
        std::size_t i0 = at(start), n = at(length);
        for (std::size_t i = 0; i < n; ++i) {
            float t = static_cast<float>(i) * kDt;
            float env = std::min(1.0f, t * 200) * std::exp(-t * 3.0f) * std::min(1.0f, (length - t) * 40);
            float v = std::sin(2 * kPi * hz * t) + 0.3f * std::sin(2 * kPi * hz * 2 * t);
            put(i0 + i, 0.28f * env * v);
        }
    };
    auto kick = [&](double start) {
        float phase = 0;
        for (std::size_t i = 0; i < at(0.35); ++i) {
            float t = static_cast<float>(i) * kDt;
            phase += 2 * kPi * (45 + 90 * std::exp(-t * 30)) * kDt;
            put(at(start) + i, 0.5f * std::exp(-t * 9) * std::sin(phase));
        }
    };
    auto snare = [&](double start, float amp) {
        Biquad f = Biquad::bandPass(1800, 0.7f);
        for (std::size_t i = 0; i < at(0.25); ++i) {
            float t = static_cast<float>(i) * kDt;
            put(at(start) + i, amp * (std::exp(-t * 18) * f(rnd.next()) * 1.4f +
                                      0.3f * std::exp(-t * 30) * std::sin(2 * kPi * 190 * t)));
        }
    };
    auto hat = [&](double start, float amp) {
        Biquad f = Biquad::highPass(7000);
        for (std::size_t i = 0; i < at(0.06); ++i) {
            float t = static_cast<float>(i) * kDt;
            put(at(start) + i, amp * std::exp(-t * 70) * f(rnd.next()));
        }
    };
    // Chords as semitones from middle C, and each bar's bass root.
    const float chords[4][4] = {{-12, 4, 7, 11}, {-3, 0, 4, 7}, {2, 5, 9, 12}, {-5, 2, 5, 11}};
    const float roots[4] = {-24, -15, -22, -17};
    const float melody[16] = {16, 14, 11, 7, 12, 11, 7, 4, 9, 7, 5, 2, 7, 5, 2, -1};
    for (int bar = 0; bar < bars; ++bar) {
        const int c = (bar / 2) % 4;
        const double t0 = bar * 4 * beat;
        for (int b = 0; b < 4; ++b) {
            double tb = t0 + b * beat;
            if (b == 0 || b == 2) kick(tb);
            if (b == 2 && bar % 2 == 1) kick(tb + beat * 0.5);
            if (b == 1 || b == 3) snare(tb, 0.22f);
            for (int h = 0; h < 2; ++h)
                hat(tb + h * beat * 0.5, h ? 0.05f : 0.09f);
        }
        // Bass: root on one, fifth on the "and" of two, octave pickup.
        bass(t0, note(roots[c]), beat * 1.4f);
        bass(t0 + beat * 1.5, note(roots[c] + 7), beat * 0.9f);
        bass(t0 + beat * 2.5, note(roots[c] + 12), beat * 0.45f);
        bass(t0 + beat * 3, note(roots[c]), beat * 0.9f);
        // Chords on one and on the "and" of three.
        for (float off : {0.0f, 2.5f})
            for (float semi : chords[c])
                keys(t0 + beat * off, note(semi), 0.07f, beat * 1.6f);
        // A melody on the second and fourth bar of each chord pair.
        if (bar % 2 == 1)
            for (int k = 0; k < 4; ++k)
                keys(t0 + beat * (k + 0.5), note(melody[(bar / 2 % 4) * 4 + k]), 0.10f, beat * 0.8f);
    }
    for (std::size_t i = 0; i < len; ++i)
        s[i] += tail[i];
    normalise(s, 0.6f);
    return s;
}

// ---------------------------------------------------------------- [SECTION] the cache

ClipRef synthesise(const std::string& name) {
    if (name == kRoundReset) return make(name, roundReset());
    if (name == kBallRelease) return make(name, ballRelease());
    if (name == kBallRolling) return make(name, ballRolling());
    if (name == kPinHit) return make(name, pinHit());
    if (name == kCheer) return make(name, cheer());
    if (name == kMusic) return make(name, music());
    return make(name, silence(0.1));
}

}  // namespace

ClipRef clip(const std::string& name) {
    return scenes::generated<AudioClip>(name, [&] { return synthesise(name); });
}

}  // namespace rv::sounds
