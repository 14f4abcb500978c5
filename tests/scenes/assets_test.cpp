// The generated looks measured against what they stand for.
#include "scenes/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "platform/render/etc2.h"
#include "platform/render/mesh.h"
#include "scenes/generated_cache.h"
#include "scenes/lane_layout.h"
#include "scenes/lane_scenery.h"
#include "support/etc2_decode.h"

namespace rv {
namespace {

constexpr float kInch = 0.0254f;

float radiusAt(const Mesh& m, float height, float band = 0.004f) {
    float r = 0;
    for (Vec3 v : m.positions)
        if (std::abs(v.y - height) < band) r = std::max(r, std::sqrt(v.x * v.x + v.z * v.z));
    return r;
}

TEST(Assets, ThePinHasTheRegulationShape) {
    MeshRef pin = assets::pinMesh();
    procedural::Bounds b = procedural::bounds(*pin);
    EXPECT_NEAR(b.min.y, 0, 1e-6);
    EXPECT_NEAR(b.max.y, 15 * kInch, 1e-4);                                  // 15 in tall
    EXPECT_NEAR(b.max.x, 4.766f / 2 * kInch, 0.0008f);                       // widest 4.766 in
    EXPECT_NEAR(radiusAt(*pin, 4.5f * kInch), 4.766f / 2 * kInch, 0.0008f);  // at 4.5 in
    EXPECT_NEAR(radiusAt(*pin, 0, 1e-5f), 2.031f / 2 * kInch, 1e-4);         // its base
    EXPECT_NEAR(radiusAt(*pin, 10 * kInch), 1.797f / 2 * kInch, 0.0008f);    // the neck
    // Rows of the pin's texture run from the crown down: red at the neck stripes, white elsewhere.
    TextureRef t = assets::pinTexture();
    auto red = [&](float inches) {
        int y = static_cast<int>((1 - inches / 15) * static_cast<float>(t->height));
        const std::uint8_t* px = &t->rgba[static_cast<std::size_t>(y * t->width) * 4];
        return px[0] > 150 && px[1] < 60;
    };
    EXPECT_TRUE(red(9.25f));
    EXPECT_TRUE(red(10.05f));
    EXPECT_FALSE(red(9.65f));
    EXPECT_FALSE(red(6.0f));
    EXPECT_FALSE(red(13.0f));
}

TEST(Assets, BallSkinsLookLikeTheirNames) {
    EXPECT_NEAR(procedural::bounds(*assets::ballMesh()).max.y, layout::kBallRadius, 1e-5);
    struct Mean {
        double r = 0, g = 0, b = 0;
    };
    auto mean = [](const TextureRef& t) {
        Mean m;
        const std::size_t n = t->rgba.size() / 4;
        for (std::size_t i = 0; i < n; ++i) {
            m.r += t->rgba[i * 4];
            m.g += t->rgba[i * 4 + 1];
            m.b += t->rgba[i * 4 + 2];
        }
        m.r /= static_cast<double>(n), m.g /= static_cast<double>(n), m.b /= static_cast<double>(n);
        return m;
    };
    Mean y = mean(assets::ballSkinTexture(assets::BallSkin::Yellow));
    Mean g = mean(assets::ballSkinTexture(assets::BallSkin::Green));
    Mean b = mean(assets::ballSkinTexture(assets::BallSkin::Blue));
    Mean k = mean(assets::ballSkinTexture(assets::BallSkin::Black));
    EXPECT_TRUE(y.r > y.b + 80 && y.g > y.b + 40);
    EXPECT_TRUE(g.g > g.r + 40 && g.g > g.b + 20);
    EXPECT_TRUE(b.b > b.r + 80);
    EXPECT_LT(k.r + k.g + k.b, 3 * 40);
    // Each device has its own skins; within one device a skin is always the same material.
    Engine e1, e2;
    EXPECT_EQ(assets::ballMaterial(e1, assets::BallSkin::Green),
              assets::ballMaterial(e1, assets::BallSkin::Green));
    EXPECT_NE(assets::ballMaterial(e1, assets::BallSkin::Green),
              assets::ballMaterial(e2, assets::BallSkin::Green));
}

// Many objects, few (mesh, material) pairs: what makes the alley cheap to draw.
TEST(Assets, TheAlleyIsManyObjectsOfFewMeshAndMaterialPairs) {
    Engine e;
    scenes::buildLaneScenery(e);
    std::set<std::pair<const Mesh*, const Material*>> pairs;
    int renderers = 0;
    for (MeshRenderer* r : e.findObjectsOfType<MeshRenderer>()) {
        ASSERT_TRUE(r->mesh && r->material) << r->gameObject().name;
        ++renderers;
        pairs.insert({r->mesh.get(), r->material.get()});
    }
    EXPECT_GT(renderers, 60);
    EXPECT_LE(pairs.size(), 20u);
    // The player's lane surface is where the lane physics has it.
    GameObject* boards = e.findByName("Lane0")->findChild("Boards");
    procedural::Bounds b = procedural::bounds(*boards->getComponent<MeshRenderer>()->mesh);
    EXPECT_NEAR(b.max.y, layout::kLaneTopY, 1e-5);
    EXPECT_NEAR(b.min.x, layout::kFoulLineX, 1e-5);
    EXPECT_NEAR(b.max.x, layout::kHeadPinDistance + 0.868f, 1e-3);
    EXPECT_NEAR(b.max.z - b.min.z, 1.054f, 1e-4);
    EXPECT_NEAR(boards->position().z, layout::kLaneCentreZ, 1e-5);
}

// Sized for a phone: every texture a lane draws fits the 2048 texels a side that every GL ES 3
// device takes.
TEST(Assets, EveryTextureOfTheLaneIsSizedForAPhone) {
    Engine e;
    scenes::buildLaneScenery(e);
    assets::addPinLook(e, e.createObject("Pin"));
    assets::addBallLook(e, e.createObject("Ball"));
    std::set<const Texture*> seen;
    for (MeshRenderer* r : e.findObjectsOfType<MeshRenderer>())
        if (const Texture* t = r->material->texture.get()) seen.insert(t);
    EXPECT_GE(seen.size(), 5u);
    for (const Texture* t : seen) {
        EXPECT_LE(std::max(t->width, t->height), 2048) << t->name;
    }
}

// Every texture the lane draws, in every mip level, compressed the way the renderer uploads it:
// the picture that comes back stays close to the painted one (PSNR of the colour channels).
TEST(Assets, EveryTextureOfTheLaneSurvivesCompressionInEveryMipLevel) {
    Engine e;
    scenes::buildLaneScenery(e);
    assets::addPinLook(e, e.createObject("Pin"));
    std::set<const Texture*> seen;
    std::vector<TextureRef> held;
    for (MeshRenderer* r : e.findObjectsOfType<MeshRenderer>())
        if (r->material->texture && seen.insert(r->material->texture.get()).second)
            held.push_back(r->material->texture);
    for (assets::BallSkin s : assets::kBallSkins)
        if (TextureRef t = assets::ballSkinTexture(s); seen.insert(t.get()).second) held.push_back(t);
    ASSERT_GE(held.size(), 8u);
    for (const TextureRef& t : held) {
        const etc2::Format f =
            etc2::needsAlpha(t->rgba.data(), t->width, t->height) ? etc2::Format::Rgba8 : etc2::Format::Rgb8;
        etc2::Image level{t->width, t->height, t->rgba};
        double worst = 99;
        std::string worstLevel;
        for (int i = 0; i < etc2::mipLevels(t->width, t->height); ++i) {
            if (i > 0) level = etc2::halve(level.rgba.data(), level.width, level.height, t->srgb);
            const auto blocks = etc2::encode(level.rgba.data(), level.width, level.height, f);
            const double db = test::psnr(level.rgba, test::decodeEtc2(blocks, level.width, level.height, f),
                                         f == etc2::Format::Rgba8);
            if (i == 0)
                std::printf("%-12s %4dx%-4d %s level 0: %.1f dB\n", t->name.c_str(), t->width, t->height,
                            f == etc2::Format::Rgb8 ? "RGB8" : "RGBA8", db);
            // The smallest levels are a few blocks of averaged colour; the bound holds for all.
            if (db < worst)
                worst = db, worstLevel = std::to_string(level.width) + "x" + std::to_string(level.height);
        }
        // Small levels average detail into a few blocks of many colours, where ETC2 has least room.
        EXPECT_GT(worst, 24.0) << t->name << " at " << worstLevel;
        EXPECT_EQ(level.width * level.height, 1) << t->name;
    }
}

TEST(Assets, LowMemoryDropsOnlyTheGeneratedLooksNoSceneHolds) {
    TextureRef held = assets::pinTexture();
    std::weak_ptr<const Texture> boards = assets::laneBoardsTexture();  // made, then let go
    const std::vector<std::uint8_t> pixels = assets::laneBoardsTexture()->rgba;
    EXPECT_GE(scenes::dropUnusedGenerated(), 1u);
    EXPECT_EQ(assets::pinTexture(), held) << "a texture in use stays";
    EXPECT_TRUE(boards.expired()) << "one nobody holds is dropped";
    EXPECT_EQ(assets::laneBoardsTexture()->rgba, pixels) << "and made anew, the same, when asked for";
}

}  // namespace
}  // namespace rv
