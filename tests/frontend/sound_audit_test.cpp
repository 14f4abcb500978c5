// The sound switch: the menu music follows "Sound_Volume" within a frame, and no sound of the
// game starts while the value is anything but 1. The audit walks every sound site that exists:
// the menu music (BGM), the pin reset of the single-player and computer lanes, and any other clip
// of the sound bank that the scenes on the way play.
#include <gtest/gtest.h>

#include <set>

#include "computer_match/ai_multiplayer.h"
#include "frontend/bgm.h"
#include "frontend/sound_setting.h"
#include "lane/game_manager.h"
#include "menu_driver.h"
#include "scenes/sound_bank.h"
#include "support/scripted_lane.h"

namespace rv {
namespace {

using namespace test;

std::vector<SoundEvent> startsSince(Device& d, std::int64_t frame) {
    std::vector<SoundEvent> out;
    for (const SoundEvent& e : d.audio().history())
        if (e.kind != SoundEvent::Stop && e.frame > frame) out.push_back(e);
    return out;
}

std::string describe(const std::vector<SoundEvent>& events) {
    std::string s;
    for (const SoundEvent& e : events)
        s += e.clip + " on " + e.source + " at frame " + std::to_string(e.frame) + "\n";
    return s;
}

// Bowls `throws` on the lane scene's controller the way the lane reports them.
template <class Controller>
void bowlOn(Device& d, Controller* c, std::initializer_list<int> throws) {
    ASSERT_NE(c, nullptr);
    ScriptedLane lane(
        d,
        [c](int n) {
            for (int i = 0; i < n; ++i)
                c->DownPins(1);
        },
        [c] { c->RoundPlayed(); }, [c] { c->ResetRound(); });
    for (int pins : throws) {
        ASSERT_TRUE(lane.bowl(pins));
        d.run(1.1);  // past the scoring step
    }
    lane.settle();
}

// The player's way through everything that makes sound today: the menu and its panels, throws
// that end rounds (strike, spare) in the single-player and the computer lanes, and back to the
// menu each time.
void playThrough(Device& d) {
    d.run(2);
    closeAd(d);
    ASSERT_TRUE(tap(d, "StoreButton"));
    ASSERT_TRUE(tap(d, "SelectButton2"));
    ASSERT_TRUE(tap(d, "StoreCloseButton"));
    ASSERT_TRUE(tap(d, "ChangeAvatarButton"));
    ASSERT_TRUE(tap(d, "AvatarButton3"));
    ASSERT_TRUE(tap(d, "SinglePlayerButton"));
    bowlOn(d, GameManager::instance(d.engine()).get(), {10, 7, 3, 10, 4, 2});
    ASSERT_TRUE(tap(d, "MenuButton"));
    d.run(2);
    closeAd(d);
    ASSERT_TRUE(tap(d, "PlayWithAIButton"));
    bowlOn(d, AI_Multiplayer::instance(d.engine()).get(), {10, 10, 6, 4, 3, 7});
    ASSERT_TRUE(tap(d, "MenuButton"));
    d.run(2);
}

TEST(SoundAudit, WithTheSettingOnTheAuditSeesTheMusicAndTheResetSound) {
    Device d;
    startAtMenu(d);
    playThrough(d);
    EXPECT_GE(d.audio().countStarted(sounds::kMusic), 3u);  // once per visit of the menu
    EXPECT_GE(d.audio().countStarted(sounds::kRoundReset), 4u);
    std::set<std::string> resetSources;
    for (const SoundEvent& e : d.audio().history())
        if (e.clip == sounds::kRoundReset) resetSources.insert(e.source);
    EXPECT_EQ(resetSources, (std::set<std::string>{"GameManager", "AI_Multiplayer"}));
}

TEST(SoundAudit, NoSoundStartsWhileTheSettingIsNotExactlyOne) {
    for (int value : {0, 2, -1}) {
        SCOPED_TRACE(value);
        Device d;
        d->prefs().setInt(kSoundVolumeKey, value);
        startAtMenu(d);
        playThrough(d);
        auto heard = startsSince(d, 0);
        EXPECT_TRUE(heard.empty()) << describe(heard);
    }
}

TEST(SoundAudit, TheConsentSceneOfAFreshInstallIsSilent) {
    DeviceOptions o;
    o.soundOn = false;
    Device d(o);
    d.load(scenes::kConsentScene);
    d.run(3);
    EXPECT_TRUE(d.audio().history().empty());
}

TEST(SoundAudit, SoundOffInTheMenuSilencesTheMusicAtOnceAndTheLaneAfterwards) {
    Device d;
    startAtMenu(d);
    d.run(1);
    auto* music = onScreen(d, "Music")->getComponent<AudioSource>();
    EXPECT_TRUE(music->isPlaying());

    ASSERT_TRUE(tap(d, "SoundButton"));  // the tap's frame
    const std::int64_t off = d->time().frameCount;
    EXPECT_FALSE(music->isActiveAndEnabled());
    EXPECT_FALSE(music->isPlaying());
    ASSERT_FALSE(d.audio().history().empty());
    EXPECT_EQ(d.audio().history().back().kind, SoundEvent::Stop);
    EXPECT_EQ(d.audio().history().back().frame, off);

    ASSERT_TRUE(tap(d, "SoundButton"));
    EXPECT_TRUE(music->isPlaying());
    EXPECT_EQ(d.audio().countStarted(sounds::kMusic), 2u);

    ASSERT_TRUE(tap(d, "SoundButton"));
    const std::int64_t offAgain = d->time().frameCount;
    ASSERT_TRUE(tap(d, "SinglePlayerButton"));
    bowlOn(d, GameManager::instance(d.engine()).get(), {10, 10});
    auto heard = startsSince(d, offAgain);
    EXPECT_TRUE(heard.empty()) << describe(heard);
}

}  // namespace
}  // namespace rv
