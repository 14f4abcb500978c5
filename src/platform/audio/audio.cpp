/*
 * Starts and stops voices for audio sources and keeps a log of them. A source decides when to
 * play; the system hands out a voice id, writes the log entry and passes the clip to the device,
 * and the source keeps the id to stop that voice later. The entry is written whether or not the
 * device makes a sound, so a silent run can still be examined.
 */
#include "platform/audio/audio.h"

#include <algorithm>

#include "platform/core/engine.h"

namespace rv {

AudioSystem::AudioSystem(std::unique_ptr<AudioDevice> device) : device_(std::move(device)) {}

void AudioSystem::renderPhase(Engine&) {}

void AudioSystem::enterBackground(Engine&) {
    paused_ = true;
    device_->setPaused(true);
}

void AudioSystem::enterForeground(Engine&) {
    paused_ = false;
    device_->setPaused(false);
}

// Real time, so the time scale does not affect how long a sound counts as playing; 0 until
// attached has set the engine.
double AudioSystem::now() const {
    return engine_ ? engine_->time().unscaledTime : 0.0;
}

void AudioSystem::record(SoundEvent::Kind k, const std::string& clip, const AudioSource& src) {
    SoundEvent ev{k,
                  clip,
                  src.gameObject().name,
                  engine_ ? engine_->time().time : 0.0,
                  now(),
                  engine_ ? engine_->time().frameCount : 0};
    history_.push_back(std::move(ev));
}

// Ids count up from 1 and are not reused. A null clip still gets an id and an entry with an empty
// name, but nothing reaches the device.
std::uint64_t AudioSystem::startVoice(AudioSource& src, const ClipRef& clip, bool loop, float volume,
                                      bool oneShot) {
    std::uint64_t v = nextVoice_++;
    record(oneShot ? SoundEvent::OneShot : SoundEvent::Play, clip ? clip->name : std::string(), src);
    if (clip) device_->play(v, clip, loop, volume);
    return v;
}

void AudioSystem::stopVoice(AudioSource& src, std::uint64_t voice) {
    record(SoundEvent::Stop, src.clip ? src.clip->name : std::string(), src);
    device_->stop(voice);
}

std::size_t AudioSystem::countStarted(const std::string& clip, double sinceTime) const {
    return static_cast<std::size_t>(std::count_if(history_.begin(), history_.end(), [&](const SoundEvent& e) {
        return e.kind != SoundEvent::Stop && e.clip == clip && e.time >= sinceTime;
    }));
}

AudioSystem* AudioSource::system() const {
    return engine().system<AudioSystem>();
}

void AudioSource::play() {
    AudioSystem* sys = system();
    if (!sys || !isActiveAndEnabled()) return;
    // Goes straight to the device, so a restart adds no Stop entry to the history.
    if (playing_) sys->device().stop(voice_);
    voice_ = sys->startVoice(*this, clip, loop, volume, false);
    startedAt_ = sys->now();
    playing_ = true;
}

void AudioSource::stop() {
    AudioSystem* sys = system();
    if (!sys || !playing_) return;
    sys->stopVoice(*this, voice_);
    playing_ = false;
}

void AudioSource::playOneShot(const ClipRef& c, float volumeScale) {
    AudioSystem* sys = system();
    if (!sys || !c || !isActiveAndEnabled()) return;
    oneShots_.push_back(sys->startVoice(*this, c, false, volume * volumeScale, true));
    // Finished one-shots are not taken out one by one, so this cap keeps the list short; the
    // oldest id goes first.
    if (oneShots_.size() > 32) oneShots_.erase(oneShots_.begin());
}

bool AudioSource::isPlaying() const {
    // playing_ stays true after the clip runs out, so a sound that does not loop is judged by the
    // time since its start.
    if (!playing_) return false;
    if (loop) return true;
    AudioSystem* sys = system();
    double len = clip ? clip->lengthSeconds() : 0.0;
    return sys && sys->now() - startedAt_ < len;
}

void AudioSource::onEnable() {
    if (playOnEnable) play();
}

void AudioSource::onDisable() {
    stop();
    if (AudioSystem* sys = system())
        for (auto v : oneShots_)
            sys->device().stop(v);
    oneShots_.clear();
}

void AudioSource::onDestroy() {
    // After an earlier onDisable, playing_ is false and the list is empty, so this repeats
    // nothing.
    onDisable();
}

}  // namespace rv
