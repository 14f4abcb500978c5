// Sound: clips, audio sources on objects, one-shot playback over whatever a source plays.
//
// A source has a clip of its own (play() restarts it from the beginning; stop() ends it) and plays
// one-shots of other clips on top. Switching a source's component off stops what it plays;
// switching it on with playOnEnable starts its clip again. The audio system keeps the history of
// every sound started, with the scaled and real time, so tests can ask what was played and when;
// a device (SDL2_mixer, or none) turns them into sound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/engine_system.h"

namespace rv {

struct AudioClip {
    std::string name;
    int sampleRate = 44100;
    std::vector<float> samples;  // mono, -1..1
    double lengthSeconds() const {
        return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0.0;
    }
};
using ClipRef = std::shared_ptr<const AudioClip>;

// What turns voices into sound. Voice ids are unique per device.
class AudioDevice {
  public:
    virtual ~AudioDevice() = default;
    virtual void play(std::uint64_t voice, const ClipRef& clip, bool loop, float volume) = 0;
    virtual void stop(std::uint64_t voice) = 0;
    // Holds every voice where it is (and those started while paused), or lets them go on.
    virtual void setPaused(bool paused) = 0;
    virtual const char* name() const = 0;
};

// The device used when no sound card opens, and in headless runs: plays nothing.
class SilentAudioDevice : public AudioDevice {
  public:
    void play(std::uint64_t, const ClipRef&, bool, float) override {}
    void stop(std::uint64_t) override {}
    void setPaused(bool paused) override { paused_ = paused; }
    const char* name() const override { return "silent"; }
    bool paused() const { return paused_; }

  private:
    bool paused_ = false;
};

struct SoundEvent {
    enum Kind { Play, OneShot, Stop };
    Kind kind;
    std::string clip;    // clip name
    std::string source;  // name of the source's object
    double time;         // scaled time
    double realTime;
    std::int64_t frame;
};

class AudioSource;

class AudioSystem : public EngineSystem {
  public:
    explicit AudioSystem(std::unique_ptr<AudioDevice> device = std::make_unique<SilentAudioDevice>());
    void attached(Engine& e) override { engine_ = &e; }
    void renderPhase(Engine&) override;
    // In the background nothing sounds: music and sounds are held and go on when the device
    // comes back.
    void enterBackground(Engine&) override;
    void enterForeground(Engine&) override;
    bool paused() const { return paused_; }

    AudioDevice& device() { return *device_; }
    void setDevice(std::unique_ptr<AudioDevice> d) { device_ = std::move(d); }

    const std::vector<SoundEvent>& history() const { return history_; }
    // Sounds of this clip started (played or one-shot), optionally only since `sinceTime`.
    std::size_t countStarted(const std::string& clip, double sinceTime = -1) const;
    void clearHistory() { history_.clear(); }

    // Used by AudioSource.
    std::uint64_t startVoice(AudioSource& src, const ClipRef& clip, bool loop, float volume, bool oneShot);
    void stopVoice(AudioSource& src, std::uint64_t voice);
    double now() const;

  private:
    void record(SoundEvent::Kind k, const std::string& clip, const AudioSource& src);

    Engine* engine_ = nullptr;
    std::unique_ptr<AudioDevice> device_;
    std::vector<SoundEvent> history_;
    std::uint64_t nextVoice_ = 1;
    bool paused_ = false;
};

class AudioSource : public Component {
  public:
    ClipRef clip;
    bool loop = false;
    bool playOnEnable = false;
    float volume = 1.0f;

    // Restarts the source's own clip from the beginning.
    void play();
    void stop();
    // Plays `c` once, over whatever the source plays.
    void playOneShot(const ClipRef& c, float volumeScale = 1.0f);
    // The source's own clip is sounding (looping, or started less than its length ago).
    bool isPlaying() const;

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

  private:
    AudioSystem* system() const;
    std::uint64_t voice_ = 0;
    double startedAt_ = 0;
    bool playing_ = false;
    std::vector<std::uint64_t> oneShots_;
};

}  // namespace rv
