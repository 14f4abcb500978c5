/*
 * Supplies everything that shows a ball skin: the materials, the store's sprites and previews, and
 * the components that dress a ball. Skins are numbered 1 to 4, and a number n reads entry n - 1 of
 * the parallel tables. Materials are made once per device around textures cached for the process,
 * while the sprites and the ring's mesh and material are process-wide statics. Adding a skin
 * component to a ball fetches the device's material set, creating it if needed, and hands over all
 * four.
 */
#include "scenes/ball_skins.h"

#include <array>
#include <string>

#include "platform/render/procedural.h"
#include "scenes/assets.h"
#include "scenes/lane_layout.h"
#include "scenes/sprite_painter.h"

namespace rv::scenes {

namespace {

constexpr std::array<Color, 4> kSkinColors = {{
    {1.0f, 0.80f, 0.08f, 1},   // 1 yellow
    {0.12f, 0.68f, 0.28f, 1},  // 2 green
    {0.14f, 0.34f, 0.90f, 1},  // 3 blue
    {0.07f, 0.07f, 0.08f, 1},  // 4 black
}};
// Must keep the order of kSkinColors and kSkinTextures, since one index serves all three; a swap
// here would mislabel a skin.
constexpr std::array<const char*, 4> kSkinNames = {{"Yellow", "Green", "Blue", "Black"}};
constexpr float kBallShininess = 110.0f;
constexpr float kBallSpecular = 0.9f;
constexpr std::array<assets::BallSkin, 4> kSkinTextures = {
    {assets::BallSkin::Yellow, assets::BallSkin::Green, assets::BallSkin::Blue, assets::BallSkin::Black}};
constexpr int kControlWidth = 192;
constexpr int kControlHeight = 72;
constexpr int kPreviewSize = 128;
// The ring around player 2's ball when both balls wear the same skin: a glowing band just
// outside the ball's equator, kept level as the ball rolls under it.
constexpr float kRingRadius = layout::kBallRadius * 1.12f;
constexpr float kRingHeight = layout::kBallRadius * 0.35f;
constexpr Color kRingColor{1.0f, 0.35f, 0.85f, 1};

// Does not check the number, which must be 1 to 4; the lookups further down check theirs because
// they can be called from outside.
MaterialRef makeMaterial(int ballNumber) {
    auto m = std::make_shared<Material>();
    m->name = std::string(kSkinNames[static_cast<std::size_t>(ballNumber - 1)]) + "BallMaterial";
    // The marbled texture carries the skin's colours (and the finger holes); no tint on top.
    m->texture = assets::ballSkinTexture(kSkinTextures[static_cast<std::size_t>(ballNumber - 1)]);
    m->color = {1, 1, 1, 1};
    m->shininess = kBallShininess;
    m->specular = kBallSpecular;
    return m;
}

}  // namespace

const BallSkinMaterials& ballSkinMaterials(Engine& e) {
    auto& set = e.deviceValue<BallSkinMaterials>();
    // The four are always filled together, so testing one is enough. Later calls return the same
    // objects, which lets balls on one device share them.
    if (!set.yellow) {
        set.yellow = makeMaterial(1);
        set.green = makeMaterial(2);
        set.blue = makeMaterial(3);
        set.black = makeMaterial(4);
    }
    return set;
}

Color ballSkinColor(int ballNumber) {
    // Outside 1 to 4 the answer is plain white, so a caller never indexes past the table.
    if (ballNumber < 1 || ballNumber > 4) return {1, 1, 1, 1};
    return kSkinColors[static_cast<std::size_t>(ballNumber - 1)];
}

const char* ballSkinName(int ballNumber) {
    if (ballNumber < 1 || ballNumber > 4) return "";
    return kSkinNames[static_cast<std::size_t>(ballNumber - 1)];
}

SpriteRef storeSelectedSprite() {
    static const SpriteRef s = [] {
        constexpr float w = kControlWidth, h = kControlHeight;
        SpritePainter p("StoreSelected", kControlWidth, kControlHeight);
        p.roundedRect({0, 0}, {w, h}, 16, {0.16f, 0.7f, 0.32f, 1});
        // A check mark.
        p.line({w / 2 - 22, h / 2}, {w / 2 - 6, h / 2 + 16}, 9, {1, 1, 1, 1});
        // Starts where the first stroke ends, at (90, 52), so the two join into one tick.
        p.line({w / 2 - 6, h / 2 + 16}, {w / 2 + 26, h / 2 - 18}, 9, {1, 1, 1, 1});
        return p.finish();
    }();
    return s;
}

SpriteRef storeUnselectedSprite() {
    static const SpriteRef s = [] {
        constexpr float w = kControlWidth, h = kControlHeight;
        SpritePainter p("StoreUnselected", kControlWidth, kControlHeight);
        p.roundedRect({0, 0}, {w, h}, 16, {0.55f, 0.57f, 0.62f, 1});
        // Inset by 6 on every side, which leaves the lighter rectangle visible as a border.
        p.roundedRect({6, 6}, {w - 6, h - 6}, 12, {0.28f, 0.3f, 0.35f, 1});
        return p.finish();
    }();
    return s;
}

SpriteRef ballPreviewSprite(int ballNumber) {
    // The first call paints all four previews, whatever number it asks for; the range check comes
    // after that.
    static const std::array<SpriteRef, 4> previews = [] {
        std::array<SpriteRef, 4> out;
        constexpr float s = kPreviewSize;
        for (int n = 1; n <= 4; ++n) {
            const std::string name = std::string(kSkinNames[static_cast<std::size_t>(n - 1)]) + "BallPreview";
            SpritePainter p(name, kPreviewSize, kPreviewSize);
            // Radius 60 in a 128 picture leaves a margin of 4 around the ball.
            p.circle({s / 2, s / 2}, s / 2 - 4, ballSkinColor(n));
            // Finger holes and a highlight.
            const Color hole{0.02f, 0.02f, 0.03f, 0.85f};
            p.circle({s / 2 - 14, s / 2 - 18}, 7, hole).circle({s / 2 + 8, s / 2 - 22}, 7, hole);
            p.circle({s / 2 - 2, s / 2 + 2}, 8, hole);
            // Painted last and mostly transparent, so it brightens the ball's colour instead of
            // hiding it.
            p.ellipse({s / 2 + 22, s / 2 - 30}, {14, 9}, {1, 1, 1, 0.35f});
            out[static_cast<std::size_t>(n - 1)] = p.finish();
        }
        return out;
    }();
    if (ballNumber < 1 || ballNumber > 4) return nullptr;
    return previews[static_cast<std::size_t>(ballNumber - 1)];
}

namespace {
// A skin applier of either kind on `ball`, holding the device's four skin materials.
template <class Applier>
Applier* addApplier(Engine& e, GameObject* ball) {
    // Works for both component types because they name their four material fields alike; a further
    // type would need the same names.
    const BallSkinMaterials& m = ballSkinMaterials(e);
    auto* skin = ball->addComponent<Applier>();
    skin->YellowBallMaterial = m.yellow;
    skin->BlueBallMaterial = m.blue;
    skin->GreenBallMaterial = m.green;
    skin->BlackBallMaterial = m.black;
    return skin;
}
}  // namespace

ApplyBallSkin* addBallSkin(Engine& e, GameObject* ball, bool menuBall) {
    auto* skin = addApplier<ApplyBallSkin>(e, ball);
    skin->IsMaenuBall = menuBall;
    return skin;
}

OnlineBallSkin* addOnlineBallSkin(Engine& e, GameObject* ball, bool isPlayer1) {
    auto* skin = addApplier<OnlineBallSkin>(e, ball);
    skin->IsPlayer_1 = isPlayer1;
    // Only player 2's ball carries the ring, so when the skins match exactly one ball is marked.
    // Player 1's component gets no SameSkinMark from here.
    if (!isPlayer1) {
        static const MeshRef ring =
            std::make_shared<Mesh>(procedural::cylinder(kRingRadius, kRingHeight, 48, true));
        // One glow material serves every device, unlike the skin materials, so changing it at run
        // time would show on all of them.
        static const MaterialRef glow = [] {
            auto g = std::make_shared<Material>();
            g->name = "SameSkinRingMaterial";
            g->color = kRingColor;
            g->emissive = 1;
            return g;
        }();
        GameObject* mark = e.createObject("SameSkinRing", ball);
        auto* r = mark->addComponent<MeshRenderer>();
        r->mesh = ring;
        r->material = glow;
        r->castShadows = false;
        // Starts hidden; the component receives the object and can switch it on once both skins
        // are known to match.
        mark->setActive(false);
        skin->SameSkinMark = mark;
    }
    return skin;
}

}  // namespace rv::scenes
