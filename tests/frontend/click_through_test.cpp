// The whole way a new player goes, by taps only: consent, name, avatar, skin, sound off and on,
// a single-player lane, back to the menu, and the computer match.
#include <gtest/gtest.h>

#include "frontend/avatars.h"
#include "frontend/ball_skin_store.h"
#include "frontend/main_menu_manager.h"
#include "frontend/sound_setting.h"
#include "lane/game_manager.h"
#include "menu_driver.h"
#include "scenes/avatars.h"
#include "scenes/ball_skins.h"
#include "scenes/sound_bank.h"

namespace rv {
namespace {

using namespace test;

TEST(ClickThrough, FromAFreshInstallToALaneAndBack) {
    DeviceOptions o;
    o.soundOn = false;
    Device d(o);
    const auto& pictures = scenes::avatarPictures();

    // Consent.
    d.load(scenes::kConsentScene);
    ASSERT_NE(onScreen(d, "GdprPanel"), nullptr);
    ASSERT_TRUE(tap(d, "NonPersonalisedAdsButton"));

    // The menu, with the name panel over it.
    ASSERT_EQ(d->activeScene(), scenes::kMainMenuScene);
    ASSERT_NE(onScreen(d, "SetPlayerNickNamePanel"), nullptr);
    EXPECT_EQ(textOf(d, "SoundButtonLabel"), "Sound : OFF");
    onScreen(d, "PlayerNameField")->getComponent<InputField>()->type("Ada");
    ASSERT_TRUE(tap(d, "SetNameButton"));
    EXPECT_EQ(onScreen(d, "SetPlayerNickNamePanel"), nullptr);

    // Avatar 4.
    ASSERT_TRUE(tap(d, "ChangeAvatarButton"));
    ASSERT_TRUE(tap(d, "AvatarButton4"));
    d.run(0.5);
    EXPECT_EQ(onScreen(d, "PlayerAvatar")->getComponent<Image>()->sprite, pictures[3]);

    // The blue ball.
    ASSERT_TRUE(tap(d, "StoreButton"));
    ASSERT_TRUE(tap(d, "SelectButton3"));
    ASSERT_TRUE(tap(d, "StoreCloseButton"));
    EXPECT_EQ(onScreen(d, "DisplayBall")->getComponent<MeshRenderer>()->material,
              scenes::ballSkinMaterials(d.engine()).blue);

    // Sound off and on again: the music stops and starts.
    ASSERT_TRUE(tap(d, "SoundButton"));
    EXPECT_EQ(textOf(d, "SoundButtonLabel"), "Sound : ON");
    EXPECT_FALSE(onScreen(d, "Music")->getComponent<AudioSource>()->isPlaying());
    ASSERT_TRUE(tap(d, "SoundButton"));
    EXPECT_EQ(textOf(d, "SoundButtonLabel"), "Sound : OFF");
    EXPECT_TRUE(onScreen(d, "Music")->getComponent<AudioSource>()->isPlaying());
    d.run(5);  // long enough for the next interstitial to load

    // Single player: the sheet with the player's avatar beside it.
    ASSERT_TRUE(tap(d, "SinglePlayerButton"));
    ASSERT_EQ(d->activeScene(), scenes::kSinglePlayerLaneScene);
    ASSERT_NE(GameManager::instance(d.engine()), nullptr);
    auto* laneAvatar = d->findObjectOfType<GamePlayAvatar_SP>();
    ASSERT_NE(laneAvatar, nullptr);
    EXPECT_EQ(laneAvatar->img->sprite, pictures[3]);
    d.run(3);
    ASSERT_TRUE(tap(d, "MenuButton"));
    d.step();

    // Back in the menu: an interstitial over it, which the player closes; then the name shows.
    ASSERT_EQ(d->activeScene(), scenes::kMainMenuScene);
    ASSERT_NE(adsOf(d).interstitialOverlay(), nullptr);
    closeAd(d);
    EXPECT_EQ(adsOf(d).interstitialOverlay(), nullptr);
    EXPECT_EQ(textOf(d, "PlayerNameText"), "Ada");
    EXPECT_EQ(onScreen(d, "SetPlayerNickNamePanel"), nullptr);
    EXPECT_EQ(onScreen(d, "PlayerAvatar")->getComponent<Image>()->sprite, pictures[3]);
    EXPECT_EQ(onScreen(d, "DisplayBall")->getComponent<MeshRenderer>()->material,
              scenes::ballSkinMaterials(d.engine()).blue);

    // The computer match: the player's avatar beside the player's sheet, any picture beside the
    // computer's.
    ASSERT_TRUE(tap(d, "PlayWithAIButton"));
    ASSERT_EQ(d->activeScene(), scenes::kComputerLaneScene);
    auto laneAvatars = d->findObjectsOfType<GamePlayAvatar_SP>();
    ASSERT_EQ(laneAvatars.size(), 2u);
    for (GamePlayAvatar_SP* a : laneAvatars) {
        auto* sheet = a->gameObject().getComponentInParent<PlayerScoreTable>();
        ASSERT_NE(sheet, nullptr);
        if (a->IsAI) {
            EXPECT_EQ(sheet->gameObject().name, "AI_ScoreTable");
            EXPECT_EQ(a->img->sprite, pictures[static_cast<std::size_t>(a->SelectedAvatar)]);
        } else {
            EXPECT_EQ(sheet->gameObject().name, "Player_1_ScoreTable");
            EXPECT_EQ(a->img->sprite, pictures[3]);
        }
    }

    EXPECT_EQ(d->prefs().getString(kPlayerNickNameKey), "Ada");
    EXPECT_EQ(d->prefs().getInt(kSelectedAvatarKey), 4);
    EXPECT_EQ(d->prefs().getInt(kSelectedBallKey), 3);
    EXPECT_EQ(d->prefs().getInt(kSoundVolumeKey), 1);
}

}  // namespace
}  // namespace rv
