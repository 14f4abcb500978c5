// The SDL2_mixer device on SDL's stand-in drivers: "dummy" plays into nothing, "disk" writes the
// mixed output to a file.
#include "platform/audio/mixer_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/core/engine.h"

namespace rv {
namespace {

ClipRef tone(const std::string& name, double seconds, float amplitude = 0.5f) {
    auto c = std::make_shared<AudioClip>();
    c->name = name;
    c->sampleRate = 22050;  // not the card's rate: the device converts
    c->samples.resize(static_cast<std::size_t>(seconds * c->sampleRate));
    for (std::size_t i = 0; i < c->samples.size(); ++i)
        c->samples[i] = amplitude * std::sin(2.0f * kPi * 440.0f * static_cast<float>(i) / 22050.0f);
    return c;
}

void waitReal(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// A device whose audio system plays through SDL's "dummy" driver; `mixer` is null when it does
// not open.
struct DummyCard {
    Engine e;
    MixerAudioDevice* mixer = nullptr;
    AudioSystem* audio = nullptr;
    DummyCard() {
        AudioDeviceOptions o;
        o.driver = "dummy";
        auto device = openAudioDevice(e.log(), o);
        if (std::string(device->name()) == "SDL2_mixer") mixer = static_cast<MixerAudioDevice*>(device.get());
        audio = &e.addSystem<AudioSystem>(std::move(device));
    }
    std::string why() { return e.log().lines().empty() ? "" : e.log().lines().back(); }
};

TEST(MixerDevice, SourcesRestartLoopAndStopWhileOneShotsPlayOver) {
    DummyCard card;
    ASSERT_NE(card.mixer, nullptr) << card.why();
    Engine& e = card.e;
    MixerAudioDevice* mixer = card.mixer;
    AudioSystem& audio = *card.audio;
    GameObject* o1 = e.createObject("Ball");
    auto* src = o1->addComponent<AudioSource>();
    src->clip = tone("roll", 0.5);
    src->loop = true;

    src->play();
    src->play();  // restarts its own clip: still one voice
    EXPECT_EQ(mixer->sounding(), 1);
    src->playOneShot(tone("hit", 0.05));
    src->playOneShot(tone("hit", 0.05));
    EXPECT_EQ(mixer->sounding(), 3);
    src->stop();  // ends the source's own clip, not the one-shots
    EXPECT_EQ(mixer->sounding(), 2);
    src->play();
    waitReal(0.6);  // the one-shots have ended; the loop goes on past its clip's length
    EXPECT_EQ(mixer->sounding(), 1);
    src->setEnabled(false);
    EXPECT_EQ(mixer->sounding(), 0);
    EXPECT_EQ(audio.countStarted("roll"), 3u);
    EXPECT_EQ(audio.countStarted("hit"), 2u);
}

TEST(MixerDevice, WritesTheMixToTheDiskDriversFile) {
    const std::string path = ::testing::TempDir() + "rollvane_disk_audio.raw";
    std::remove(path.c_str());
    ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    {
        Engine e;
        AudioDeviceOptions o;
        o.driver = "disk";
        auto device = openAudioDevice(e.log(), o);
        ASSERT_STREQ(device->name(), "SDL2_mixer");
        e.addSystem<AudioSystem>(std::move(device));
        auto* src = e.createObject("Speaker")->addComponent<AudioSource>();
        src->playOneShot(tone("beep", 0.3, 0.8f));
        waitReal(0.4);
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 4096u);
    const auto* s = reinterpret_cast<const std::int16_t*>(bytes.data());
    int peak = 0;
    for (std::size_t i = 0; i < bytes.size() / 2; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    EXPECT_GT(peak, 32767 * 0.6);  // the beep came out near its own loudness
    EXPECT_LE(peak, 32767);
    std::remove(path.c_str());
}

TEST(MixerDevice, NoSoundCardMeansTheSilentDeviceAndOneLogLine) {
    Engine e;
    AudioDeviceOptions o;
    o.driver = "no-such-driver";
    auto device = openAudioDevice(e.log(), o);
    EXPECT_STREQ(device->name(), "silent");
    EXPECT_EQ(e.log().countContaining("playing silently"), 1u);
    // The game goes on: sounds are still recorded for whoever asks.
    auto& audio = e.addSystem<AudioSystem>(std::move(device));
    e.createObject("Speaker")->addComponent<AudioSource>()->playOneShot(tone("beep", 0.1));
    EXPECT_EQ(audio.countStarted("beep"), 1u);
}

TEST(MixerDevice, OneSoundCardPerProcess) {
    Engine a, b;
    AudioDeviceOptions o;
    o.driver = "dummy";
    auto first = openAudioDevice(a.log(), o);
    auto second = openAudioDevice(b.log(), o);
    EXPECT_STREQ(first->name(), "SDL2_mixer");
    EXPECT_STREQ(second->name(), "silent");
    first.reset();
    EXPECT_STREQ(openAudioDevice(b.log(), o)->name(), "SDL2_mixer");  // free again once closed
}

TEST(MixerDevice, TheBackgroundHoldsEveryVoiceAndTheReturnLetsThemGoOn) {
    DummyCard card;
    ASSERT_NE(card.mixer, nullptr) << card.why();
    Engine& e = card.e;
    MixerAudioDevice* mixer = card.mixer;
    auto* music = e.createObject("Music")->addComponent<AudioSource>();
    music->clip = tone("music", 0.5);
    music->loop = true;
    music->play();
    EXPECT_EQ(mixer->held(), 0);
    waitReal(0.01);  // SDL_mixer marks a pause with SDL's tick count, which is 0 in the first millisecond

    e.enterBackground();
    EXPECT_EQ(mixer->held(), 1);
    music->playOneShot(tone("late", 0.5));  // a sound asked for after the pause is held too
    EXPECT_EQ(mixer->held(), 2);
    waitReal(0.6);
    EXPECT_EQ(mixer->sounding(), 2) << "held voices are not used up";

    e.enterForeground();
    EXPECT_EQ(mixer->held(), 0);
    EXPECT_EQ(mixer->sounding(), 2);
}

}  // namespace
}  // namespace rv
