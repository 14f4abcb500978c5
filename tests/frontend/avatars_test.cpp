// Avatars: the random first choice, the chooser and the half-second refresh, stored IDs out of
// range, and the lane images beside the score sheets.
#include <gtest/gtest.h>

#include <set>

#include "frontend/avatars.h"
#include "lane/game_manager.h"
#include "menu_driver.h"
#include "scenes/avatars.h"
#include "scenes/lane_ui.h"
#include "scenes/ui_builder.h"

namespace rv {
namespace {

using namespace test;

// Stored IDs count from 1, while this list and SelectedAvatar count from 0. The tests therefore
// look up stored ID n at index n - 1: ID 8 is pictures()[7], and a SelectedAvatar of 4 stands for
// ID 5.
const std::vector<SpriteRef>& pictures() {
    return scenes::avatarPictures();
}

// The menu must be up with its avatar on screen, because the found object is dereferenced without
// a check.
SpriteRef menuPicture(Device& d) {
    return onScreen(d, "PlayerAvatar")->getComponent<Image>()->sprite;
}

TEST(AvatarPictures, EightDistinctSquarePictures) {
    ASSERT_EQ(pictures().size(), 8u);
    for (std::size_t i = 0; i < pictures().size(); ++i) {
        const Sprite& a = *pictures()[i];
        EXPECT_EQ(a.width, scenes::kAvatarPictureSize);
        EXPECT_EQ(a.rgba.size(), static_cast<std::size_t>(a.width * a.height * 4));
        // Each pair is compared once, by pixel bytes, so two separate sprites holding the same
        // image would fail as well.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(a.rgba, pictures()[j]->rgba) << i << " and " << j;
    }
}

TEST(AvatarManager, FirstStartStoresARandomIdThatIsNeverTheLastAndShowsItAtOnce) {
    std::set<int> seen;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        DeviceOptions o;
        o.seed = seed;
        Device d(o);
        startAtMenu(d);
        const int id = d->prefs().getInt(kSelectedAvatarKey);
        ASSERT_GE(id, 1);
        ASSERT_LE(id, 7);
        EXPECT_EQ(menuPicture(d), pictures()[static_cast<std::size_t>(id - 1)]);
        seen.insert(id);
    }
    // The IDs were held to 1 to 7 above, so seven distinct values mean that each of them turned up
    // and 8 never did.
    EXPECT_EQ(seen.size(), 7u);
}

TEST(AvatarManager, TheChooserClosesAtOnceAndThePictureFollowsWithinHalfASecond) {
    Device d;
    d->prefs().setInt(kSelectedAvatarKey, 2);
    startAtMenu(d);
    closeAd(d);
    d.run(0.2);  // somewhere between two refreshes
    ASSERT_TRUE(tap(d, "ChangeAvatarButton"));
    ASSERT_NE(onScreen(d, "SelectAvatar_Panel"), nullptr);

    // The click goes straight to the button and no frame is stepped before the next checks. They
    // see the panel closed and the new ID stored while the picture is still that of ID 2.
    onScreen(d, "AvatarButton8")->getComponent<Button>()->click();
    EXPECT_EQ(onScreen(d, "SelectAvatar_Panel"), nullptr);
    EXPECT_EQ(d->prefs().getInt(kSelectedAvatarKey), 8);
    EXPECT_EQ(menuPicture(d), pictures()[1]);
    const double clicked = d.now();
    // The one-second limit only stops a refresh that never comes; the real bound is the refresh
    // interval checked next.
    ASSERT_TRUE(d.runUntil([&] { return menuPicture(d) == pictures()[7]; }, 1.0));
    EXPECT_LE(d.now() - clicked, AvatarManager::kRefreshSeconds + 1e-9);
    EXPECT_EQ(d->findObjectOfType<AvatarManager>()->SelectedAvatar, 7);
}

TEST(AvatarManager, AStoredIdOutOfRangeLeavesThePictureAndIsNotRepaired) {
    // The values sit just below, just above and well outside the valid IDs 1 to 8.
    for (int id : {0, 9, 99, -3}) {
        SCOPED_TRACE(id);
        Device d;
        d->prefs().setInt(kSelectedAvatarKey, 3);
        startAtMenu(d);
        // The bad ID is written only after the menu shows ID 3, so the periodic refresh meets it
        // and there is a good picture to keep.
        d->prefs().setInt(kSelectedAvatarKey, id);
        d.run(1);
        EXPECT_EQ(menuPicture(d), pictures()[2]);
        // The index follows the stored value even when it fits no picture: ID 9 gives 8, one past
        // the last entry. Code that indexes with SelectedAvatar has to check its range first.
        EXPECT_EQ(d->findObjectOfType<AvatarManager>()->SelectedAvatar, id - 1);
        EXPECT_EQ(d->prefs().getInt(kSelectedAvatarKey), id);
    }
}

TEST(LaneAvatar, ThePlayersImageShowsTheStoredAvatarBesideTheSheet) {
    Device d;
    d->prefs().setInt(kSelectedAvatarKey, 5);
    d.load(scenes::kSinglePlayerLaneScene);
    auto* avatar = d->findObjectOfType<GamePlayAvatar_SP>();
    ASSERT_NE(avatar, nullptr);
    EXPECT_FALSE(avatar->IsAI);
    EXPECT_EQ(avatar->SelectedAvatar, 4);
    EXPECT_EQ(avatar->img->sprite, pictures()[4]);
    EXPECT_NE(avatar->gameObject().getComponentInParent<PlayerScoreTable>(), nullptr);

    Device unset;  // no stored avatar: the image keeps its authored picture
    unset.load(scenes::kSinglePlayerLaneScene);
    EXPECT_EQ(unset->findObjectOfType<GamePlayAvatar_SP>()->img->sprite, nullptr);
}

// Unlike the first-start draw, which stops at ID 7, the computer's draw covers the whole list, so
// indices 0 to 7 must all turn up across the 80 seeds.
TEST(LaneAvatar, TheComputersImageIsAnyPictureWhateverThePlayerChose) {
    constexpr int kSheetScene = 11;
    std::set<int> seen;
    for (std::uint64_t seed = 1; seed <= 80; ++seed) {
        DeviceOptions o;
        o.seed = seed;
        Device d(o);
        d->prefs().setInt(kSelectedAvatarKey, 8);
        d->scenes().add(kSheetScene, "Sheets", [](Engine& e) {
            GameObject* canvas = ui::canvas(e, "Canvas");
            auto* sheet = scenes::buildScoreSheet(e, canvas, "AIScoreTable", "Computer", 40);
            scenes::addLaneAvatar(e, sheet, true);
        });
        d.load(kSheetScene);
        auto* avatar = d->findObjectOfType<GamePlayAvatar_SP>();
        ASSERT_GE(avatar->SelectedAvatar, 0);
        ASSERT_LE(avatar->SelectedAvatar, 7);
        EXPECT_EQ(avatar->img->sprite, pictures()[static_cast<std::size_t>(avatar->SelectedAvatar)]);
        seen.insert(avatar->SelectedAvatar);
    }
    EXPECT_EQ(seen.size(), 8u);  // the player's own picture (the last) included
}

}  // namespace
}  // namespace rv
