/*
 * Plays voices on SDL2_mixer channels. A start converts the clip to the card's format or finds it
 * in the cache, picks a channel and notes the voice id in the entry of channels_ with the same
 * index, which is how a later stop finds it. Cached samples are read by the mixer while they
 * sound, so a chunk may be freed only when no channel plays it. One process-wide flag, claimed in
 * open and released in the destructor, keeps a second device from opening.
 */
#include "platform/audio/mixer_device.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/core/log.h"

namespace rv {

namespace {
std::atomic<bool> mixerInUse{false};  // SDL2_mixer has one output per process
}  // namespace

std::unique_ptr<MixerAudioDevice> MixerAudioDevice::open(const AudioDeviceOptions& o, std::string& error) {
    // exchange claims the flag and tests it in one step, so two threads cannot both get through.
    // Each failure below must release it, or no later open could succeed.
    if (mixerInUse.exchange(true)) {
        error = "the sound card is already in use by another device of this process";
        return nullptr;
    }
    // The driver is picked when the audio subsystem starts, so the hint has to come first;
    // override priority makes it win over an environment variable.
    if (!o.driver.empty()) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, o.driver.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        mixerInUse = false;
        return nullptr;
    }
    // With no format changes allowed, SDL converts for the hardware itself, so the 16-bit samples
    // made in chunkFor always fit.
    if (Mix_OpenAudioDevice(o.frequency, AUDIO_S16SYS, 2, 1024, nullptr, 0) != 0) {
        error = Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        mixerInUse = false;
        return nullptr;
    }
    std::unique_ptr<MixerAudioDevice> d(new MixerAudioDevice());
    int freq = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&freq, &format, &channels);
    d->frequency_ = freq > 0 ? freq : o.frequency;
    d->outChannels_ = channels > 0 ? channels : 2;
    const char* drv = SDL_GetCurrentAudioDriver();
    d->driver_ = drv ? drv : "";
    // Sized by what the mixer really allocated, since indexes into channels_ are used as mixer
    // channel numbers.
    d->channels_.resize(static_cast<std::size_t>(Mix_AllocateChannels(std::max(1, o.channels))));
    return d;
}

MixerAudioDevice::~MixerAudioDevice() {
    // Channels stop before their chunks are freed, and chunks go before the mixer closes. The flag
    // is released last, so a new device cannot open halfway through.
    Mix_HaltChannel(-1);
    for (auto& [k, c] : chunks_)
        Mix_FreeChunk(c->chunk);
    chunks_.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    mixerInUse = false;
}

// The cache is keyed by address. Each entry holds its clip, so the address cannot pass to another
// clip while the entry lives. Gives null for a clip without samples or with no valid rate.
Mix_Chunk* MixerAudioDevice::chunkFor(const ClipRef& clip) {
    auto it = chunks_.find(clip.get());
    if (it != chunks_.end()) return it->second->chunk;
    if (clip->samples.empty() || clip->sampleRate <= 0) return nullptr;
    auto c = std::make_unique<Converted>();
    c->clip = clip;
    // Mono floats at the clip's rate to the card's rate and channel count, by linear steps.
    const double step = static_cast<double>(clip->sampleRate) / frequency_;
    const std::size_t frames =
        std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(clip->samples.size()) / step));
    c->pcm.resize(frames * static_cast<std::size_t>(outChannels_));
    const std::size_t last = clip->samples.size() - 1;
    for (std::size_t f = 0; f < frames; ++f) {
        // A clip at 22050 on a 44100 card has step 0.5, so 100 samples become 200 frames. Frame 3
        // falls at 1.5, halfway between samples 1 and 2; frame 199 falls at 99.5, where both
        // indexes are held at 99 and the last sample repeats.
        double pos = static_cast<double>(f) * step;
        std::size_t i = std::min(static_cast<std::size_t>(pos), last);
        float t = static_cast<float>(pos - static_cast<double>(i));
        float s = clip->samples[i] * (1 - t) + clip->samples[std::min(i + 1, last)] * t;
        // Clamping first keeps samples outside -1..1 from overflowing 16 bits.
        auto v = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        for (int ch = 0; ch < outChannels_; ++ch)
            c->pcm[f * static_cast<std::size_t>(outChannels_) + static_cast<std::size_t>(ch)] = v;
    }
    // The mixer reads pcm in place without copying it, so the buffer must stay unchanged for as
    // long as the chunk exists.
    c->chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(c->pcm.data()),
                                 static_cast<Uint32>(c->pcm.size() * sizeof(std::int16_t)));
    Mix_Chunk* chunk = c->chunk;
    if (chunk) chunks_[clip.get()] = std::move(c);
    return chunk;
}

// Returns -1 when every channel is looping. Any sound that does not loop can be cut off, including
// a source's own clip.
int MixerAudioDevice::freeChannel() {
    for (std::size_t i = 0; i < channels_.size(); ++i)
        if (!Mix_Playing(static_cast<int>(i))) return static_cast<int>(i);
    // Every channel busy: the oldest one-shot gives way.
    int oldest = -1;
    for (std::size_t i = 0; i < channels_.size(); ++i)
        if (!channels_[i].loop &&
            (oldest < 0 || channels_[i].started < channels_[static_cast<std::size_t>(oldest)].started))
            oldest = static_cast<int>(i);
    if (oldest >= 0) Mix_HaltChannel(oldest);
    return oldest;
}

// Freeing a chunk that still plays would cut its sound short, so both tests are needed: a clip may
// have lost its last outside owner while a channel is still playing it.
void MixerAudioDevice::forgetUnused() {
    for (auto it = chunks_.begin(); it != chunks_.end();) {
        bool playing = false;
        for (std::size_t i = 0; i < channels_.size(); ++i)
            playing = playing || (channels_[i].clip == it->first && Mix_Playing(static_cast<int>(i)));
        // Only this cache still holds the clip, and nothing plays it: nobody can ask for it again.
        if (!playing && it->second->clip.use_count() == 1) {
            Mix_FreeChunk(it->second->chunk);
            it = chunks_.erase(it);
        } else {
            ++it;
        }
    }
}

void MixerAudioDevice::play(std::uint64_t voice, const ClipRef& clip, bool loop, float volume) {
    if (!clip) return;
    // The sweep runs on every 64th start, before chunkFor, so it cannot free the chunk about to be
    // played.
    if (++starts_ % 64 == 0) forgetUnused();
    Mix_Chunk* chunk = chunkFor(clip);
    if (!chunk) return;
    int ch = freeChannel();
    if (ch < 0) return;  // every channel holds a looping sound
    // A channel keeps its volume from the sound before, so it is set before playback starts. A
    // volume of 0.5 becomes 64 out of 128.
    Mix_Volume(ch, static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
    if (Mix_PlayChannel(ch, chunk, loop ? -1 : 0) < 0) return;
    // setPaused reaches only channels already playing at that moment, so one started during a
    // pause is held here.
    if (paused_) Mix_Pause(ch);
    // Overwriting the entry drops the previous voice id, so a late stop for that voice cannot halt
    // the new sound.
    channels_[static_cast<std::size_t>(ch)] = Channel{voice, loop, starts_, clip.get()};
}

void MixerAudioDevice::setPaused(bool paused) {
    paused_ = paused;
    if (paused)
        Mix_Pause(-1);
    else
        Mix_Resume(-1);
}

int MixerAudioDevice::held() const {
    return Mix_Paused(-1);
}

void MixerAudioDevice::stop(std::uint64_t voice) {
    for (std::size_t i = 0; i < channels_.size(); ++i)
        if (channels_[i].voice == voice) {
            Mix_HaltChannel(static_cast<int>(i));
            // AudioSystem counts ids from 1, so 0 marks a channel that belongs to no voice.
            channels_[i].voice = 0;
        }
}

int MixerAudioDevice::sounding() const {
    // The mixer counts a paused channel as playing, so held voices are included.
    return Mix_Playing(-1);
}

bool MixerAudioDevice::isSounding(std::uint64_t voice) const {
    for (std::size_t i = 0; i < channels_.size(); ++i)
        if (channels_[i].voice == voice && Mix_Playing(static_cast<int>(i))) return true;
    return false;
}

// The result is never null, so callers need no check of their own.
std::unique_ptr<AudioDevice> openAudioDevice(Log& log, const AudioDeviceOptions& options) {
    std::string error;
    if (auto d = MixerAudioDevice::open(options, error)) return d;
    log.write("No sound device (" + error + "); playing silently");
    return std::make_unique<SilentAudioDevice>();
}

}  // namespace rv
