// Ball skins: the store's first start, the number-to-material mapping, the selected look, and
// lane balls that take the skin once.
#include <gtest/gtest.h>

#include "frontend/ball_skin_store.h"
#include "menu_driver.h"
#include "scenes/ball_skins.h"
#include "scenes/lane_templates.h"

namespace rv {
namespace {

using namespace test;

Color averageColor(const Texture& t) {
    double sum[3] = {0, 0, 0};
    for (std::size_t i = 0; i + 3 < t.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            sum[c] += t.rgba[i + static_cast<std::size_t>(c)];
    const double n = static_cast<double>(t.rgba.size() / 4) * 255.0;
    return {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n),
            1};
}

MaterialRef displayBallMaterial(Device& d) {
    return onScreen(d, "DisplayBall")->getComponent<MeshRenderer>()->material;
}

// Which store entries' controls show the selected picture.
std::vector<int> selectedEntries(Device& d) {
    std::vector<int> out;
    for (SelectStoreItem* s : d->findObjectsOfType<SelectStoreItem>())
        if (s->ThisButtonImage->sprite == scenes::storeSelectedSprite())
            out.push_back(s->storeitem->BallNumber);
    return out;
}

// With no skin chosen, the menu's ball, the store and the lane's ball all show the store's first
// skin, and opening the store changes nothing on screen.
TEST(BallStore, WithNoChoiceTheMenuTheStoreAndTheLaneShowTheSameSkin) {
    Device d;
    startAtMenu(d);
    closeAd(d);
    d.run(1);
    const MaterialRef yellow = scenes::ballSkinMaterials(d.engine()).yellow;
    EXPECT_FALSE(d->prefs().hasKey(kSelectedBallKey));
    EXPECT_EQ(displayBallMaterial(d), yellow);

    ASSERT_TRUE(tap(d, "StoreButton"));
    EXPECT_EQ(displayBallMaterial(d), yellow);
    EXPECT_EQ(selectedEntries(d), (std::vector<int>{1}));
    ASSERT_TRUE(tap(d, "StoreCloseButton"));

    Device fresh;
    fresh.load(scenes::kSinglePlayerLaneScene);
    ASSERT_TRUE(fresh.runUntil([&] { return fresh->findWithTag("Ball") != nullptr; }, 4));
    EXPECT_EQ(fresh->findWithTag("Ball")->getComponentInChildren<MeshRenderer>()->material,
              scenes::ballSkinMaterials(fresh.engine()).yellow);
}

TEST(BallStore, EachEntrySelectsItsSkinAndTheSelectedLookMovesWithIt) {
    struct Case {
        int number;
        MaterialRef scenes::BallSkinMaterials::*material;
    };
    const Case cases[] = {
        {3, &scenes::BallSkinMaterials::blue},
        {2, &scenes::BallSkinMaterials::green},
        {4, &scenes::BallSkinMaterials::black},
        {1, &scenes::BallSkinMaterials::yellow},
    };
    Device d;
    startAtMenu(d);
    closeAd(d);
    ASSERT_TRUE(tap(d, "StoreButton"));
    const auto& m = scenes::ballSkinMaterials(d.engine());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        onScreen(d, "SelectButton" + std::to_string(c.number))->getComponent<Button>()->click();
        EXPECT_EQ(d->prefs().getInt(kSelectedBallKey), c.number);
        d.step();
        EXPECT_EQ(displayBallMaterial(d), m.*(c.material));
        EXPECT_EQ(selectedEntries(d), (std::vector<int>{c.number}));
    }
    // What the ball shows is its texture: 3 is mostly blue, 2 mostly green.
    const Color blue = averageColor(*m.blue->texture), green = averageColor(*m.green->texture);
    EXPECT_GT(blue.b, blue.g);
    EXPECT_GT(blue.b, blue.r);
    EXPECT_GT(green.g, green.b);
    EXPECT_GT(green.g, green.r);
}

TEST(BallStore, AStoredNumberOutsideOneToFourSelectsNothingAndChangesNoBall) {
    Device d;
    d->prefs().setInt(kSelectedBallKey, 9);
    startAtMenu(d);
    closeAd(d);
    const MaterialRef authored = displayBallMaterial(d);
    ASSERT_TRUE(tap(d, "StoreButton"));
    d.step();
    EXPECT_TRUE(selectedEntries(d).empty());
    EXPECT_EQ(displayBallMaterial(d), authored);
    EXPECT_EQ(d->prefs().getInt(kSelectedBallKey), 9);
}

TEST(BallSkin, ALaneBallTakesTheSkinOnceWhenCreatedAndSharesTheMaterial) {
    Device d;
    d->prefs().setInt(kSelectedBallKey, 3);
    d.load(scenes::kSinglePlayerLaneScene);
    // The lane's ball template carries the applier and does not follow later choices.
    GameObject* templ = d->instantiate(*d->findTemplate(scenes::kBallTemplate));
    auto* applier = templ->getComponent<ApplyBallSkin>();
    ASSERT_NE(applier, nullptr);
    EXPECT_FALSE(applier->IsMaenuBall);

    auto makeBall = [&](const char* name) {
        Engine::BuildBatch batch(d.engine());
        GameObject* ball = d->createObject(name);
        ball->addComponent<MeshRenderer>();
        scenes::addBallSkin(d.engine(), ball, false);
        return ball->getComponent<MeshRenderer>();
    };
    MeshRenderer* first = makeBall("BallA");
    d.step();
    const auto& m = scenes::ballSkinMaterials(d.engine());
    EXPECT_EQ(first->material, m.blue);
    d->prefs().setInt(kSelectedBallKey, 4);
    d.run(0.5);
    EXPECT_EQ(first->material, m.blue);
    MeshRenderer* second = makeBall("BallB");
    d.step();
    EXPECT_EQ(second->material, m.black);
    EXPECT_EQ(second->material.get(), m.black.get());  // the shared material, not a copy

    Device other;
    EXPECT_NE(scenes::ballSkinMaterials(other.engine()).blue, m.blue);  // one set per device
}

}  // namespace
}  // namespace rv
