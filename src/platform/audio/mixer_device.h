// The sound card, through SDL2_mixer: every voice is a mixer channel playing the clip converted
// once to the card's format. A source's own clip, looping or not, and any number of one-shots
// sound together; the oldest one-shot gives way when every channel is busy.
//
// openAudioDevice is what an application calls: it returns this device, or the silent one (with
// one line in the log saying why) when no sound card opens. SDL2_mixer is one per process, so a
// second device in the same process is silent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/audio/audio.h"

struct Mix_Chunk;

namespace rv {

class Log;

struct AudioDeviceOptions {
    std::string driver;  // an SDL audio driver ("pulseaudio", "alsa", "dummy", "disk"); empty: SDL's choice
    int frequency = 44100;
    int channels = 32;  // voices that can sound at once
};

class MixerAudioDevice : public AudioDevice {
  public:
    static std::unique_ptr<MixerAudioDevice> open(const AudioDeviceOptions& options, std::string& error);
    ~MixerAudioDevice() override;

    void play(std::uint64_t voice, const ClipRef& clip, bool loop, float volume) override;
    void stop(std::uint64_t voice) override;
    void setPaused(bool paused) override;
    const char* name() const override { return "SDL2_mixer"; }

    // Voices sounding right now.
    int sounding() const;
    bool isSounding(std::uint64_t voice) const;
    // Voices held by setPaused.
    int held() const;
    const std::string& driver() const { return driver_; }

  private:
    MixerAudioDevice() = default;
    struct Converted {
        ClipRef clip;  // held so the chunk's clip outlives every channel playing it
        std::vector<std::int16_t> pcm;
        Mix_Chunk* chunk = nullptr;
    };
    Mix_Chunk* chunkFor(const ClipRef& clip);
    int freeChannel();
    void forgetUnused();

    int frequency_ = 44100;
    int outChannels_ = 2;
    std::string driver_;
    std::unordered_map<const AudioClip*, std::unique_ptr<Converted>> chunks_;
    struct Channel {
        std::uint64_t voice = 0;
        bool loop = false;
        std::uint64_t started = 0;  // order of starting, to find the oldest
        const AudioClip* clip = nullptr;
    };
    std::vector<Channel> channels_;
    std::uint64_t starts_ = 0;
    bool paused_ = false;
};

// The sound card, or the silent device with one log line when it does not open.
std::unique_ptr<AudioDevice> openAudioDevice(Log& log, const AudioDeviceOptions& options = {});

}  // namespace rv
