/*
 * Draws eight avatar faces in code and puts an avatar image into a lane's score sheet. The faces
 * are painted on the first request and kept for the life of the process. Both public builders
 * share one layout step, which moves the sheet's name label into a strip at the bottom and places
 * a square image above it; they then add their own component, hand it the pictures and set the
 * flag that tells whose avatar it shows. The sheet needs its RectTransform, final height and name
 * label in place beforehand, because the layout is computed once from them.
 */
#include "scenes/avatars.h"

#include <algorithm>

#include "scenes/sprite_painter.h"
#include "scenes/ui_builder.h"

namespace rv::scenes {

namespace {

constexpr float S = kAvatarPictureSize;
constexpr Color kBlack{0.08f, 0.08f, 0.1f, 1};
constexpr Color kWhite{1, 1, 1, 1};

// Shapes added to the returned painter cover this background, and each later shape covers the
// earlier ones, so the call order in draw() is the stacking order.
SpritePainter ground(const char* name, Color c) {
    SpritePainter p(name, kAvatarPictureSize, kAvatarPictureSize);
    p.roundedRect({0, 0}, {S, S}, 20, c);
    return p;
}

// The pair is mirrored about the middle: with apart 16 the centres are at x 48 and 80.
void eyes(SpritePainter& p, float y, float apart, float r, Color c = kBlack) {
    p.circle({S / 2 - apart, y}, r, c).circle({S / 2 + apart, y}, r, c);
}

// The position in this list is what an avatar ID selects, so reordering or inserting a block would
// change the faces of IDs already in use.
std::vector<SpriteRef> draw() {
    std::vector<SpriteRef> out;
    {  // 1: sunny round face
        auto p = ground("Avatar1", {0.86f, 0.24f, 0.24f, 1});
        p.circle({S / 2, S / 2}, 46, {1.0f, 0.84f, 0.2f, 1});
        eyes(p, 54, 16, 6);
        p.arc({S / 2, 70}, 20, 6, kBlack);
        out.push_back(p.finish());
    }
    {  // 2: square face with a flat mouth
        auto p = ground("Avatar2", {0.2f, 0.42f, 0.86f, 1});
        p.roundedRect({24, 24}, {104, 104}, 14, {1.0f, 0.6f, 0.25f, 1});
        eyes(p, 54, 18, 7);
        p.line({46, 84}, {82, 84}, 6, kBlack);
        out.push_back(p.finish());
    }
    {  // 3: party hat
        auto p = ground("Avatar3", {0.22f, 0.68f, 0.32f, 1});
        p.circle({S / 2, 76}, 38, {0.98f, 0.86f, 0.74f, 1});
        // Drawn after the head, whose top is at y 38, so the brim at y 46 sits over the forehead.
        // Y grows downwards.
        p.triangle({S / 2, 6}, {38, 46}, {90, 46}, {0.62f, 0.2f, 0.86f, 1});
        p.circle({S / 2, 8}, 7, {1, 0.9f, 0.2f, 1});
        eyes(p, 74, 14, 5);
        p.arc({S / 2, 88}, 14, 5, kBlack);
        out.push_back(p.finish());
    }
    {  // 4: ghost with big eyes
        auto p = ground("Avatar4", {0.45f, 0.26f, 0.66f, 1});
        p.ellipse({S / 2, 60}, {40, 44}, kWhite);
        // Spans the same x range as the ellipse, 24 to 104, and starts at its centre line, so the
        // round head runs into straight sides.
        p.roundedRect({24, 60}, {104, 112}, 4, kWhite);
        eyes(p, 56, 16, 11, {0.15f, 0.15f, 0.3f, 1});
        // Small white glints, 3 units higher and 3 nearer the middle than the dark eyes they lie
        // on.
        eyes(p, 53, 13, 4, kWhite);
        out.push_back(p.finish());
    }
    {  // 5: bear with round ears
        auto p = ground("Avatar5", {0.95f, 0.55f, 0.15f, 1});
        const Color fur{0.5f, 0.32f, 0.18f, 1};
        p.circle({30, 34}, 18, fur).circle({98, 34}, 18, fur);
        p.circle({S / 2, 70}, 44, fur);
        p.ellipse({S / 2, 84}, {20, 15}, {0.85f, 0.7f, 0.52f, 1});
        p.circle({S / 2, 78}, 6, kBlack);
        eyes(p, 60, 17, 6);
        out.push_back(p.finish());
    }
    {  // 6: robot with an antenna
        auto p = ground("Avatar6", {0.12f, 0.6f, 0.62f, 1});
        const Color metal{0.72f, 0.75f, 0.8f, 1};
        p.line({S / 2, 12}, {S / 2, 34}, 5, metal);
        p.circle({S / 2, 12}, 7, {0.95f, 0.25f, 0.25f, 1});
        // Starts at y 32 and so covers the lower end of the antenna, which reaches 34.
        p.roundedRect({22, 32}, {106, 110}, 10, metal);
        p.roundedRect({36, 52}, {56, 66}, 3, {0.2f, 0.9f, 1.0f, 1});
        p.roundedRect({72, 52}, {92, 66}, 3, {0.2f, 0.9f, 1.0f, 1});
        p.roundedRect({40, 82}, {88, 92}, 3, kBlack);
        out.push_back(p.finish());
    }
    {  // 7: cat with pointed ears
        auto p = ground("Avatar7", {0.93f, 0.45f, 0.66f, 1});
        const Color fur{0.97f, 0.97f, 0.95f, 1};
        // The lower corners of both ears fall inside the head circle drawn next, which hides the
        // triangles' bases.
        p.triangle({24, 20}, {26, 64}, {60, 44}, fur).triangle({104, 20}, {102, 64}, {68, 44}, fur);
        p.circle({S / 2, 72}, 42, fur);
        eyes(p, 66, 16, 6, {0.2f, 0.55f, 0.25f, 1});
        p.triangle({58, 80}, {70, 80}, {S / 2, 88}, {0.95f, 0.5f, 0.6f, 1});
        p.line({20, 84}, {44, 88}, 3, kBlack).line({108, 84}, {84, 88}, 3, kBlack);
        out.push_back(p.finish());
    }
    {  // 8: alien
        auto p = ground("Avatar8", {0.1f, 0.12f, 0.3f, 1});
        p.ellipse({S / 2, 62}, {38, 48}, {0.45f, 0.9f, 0.35f, 1});
        p.ellipse({44, 60}, {12, 17}, kBlack).ellipse({84, 60}, {12, 17}, kBlack);
        p.line({56, 92}, {72, 92}, 4, kBlack);
        out.push_back(p.finish());
    }
    return out;
}

}  // namespace

const std::vector<SpriteRef>& avatarPictures() {
    // The static is initialised once even if several threads arrive together, and the returned
    // reference stays valid afterwards.
    static const std::vector<SpriteRef> pictures = draw();
    return pictures;
}

namespace {

// The image in the sheet's name cell that a lane's avatar component shows its picture on.
GameObject* laneAvatarImage(Engine& e, PlayerScoreTable* sheet) {
    constexpr float kInset = 6;
    constexpr float kNameStrip = 44;
    // The avatar takes the upper part of the sheet's name cell and the name moves to a strip
    // below it, so the picture stays inside the sheet whatever stands around it.
    GameObject& sheetObj = sheet->gameObject();
    const float sheetHeight = sheetObj.getComponent<RectTransform>()->size.y;
    // Used only when the sheet has no name label; otherwise the label's own x and width replace
    // both values.
    float cellX = kInset + kNameStrip;
    float cellWidth = sheetHeight;
    if (Text* name = sheet->PlayerNameText.get()) {
        auto* rt = name->gameObject().getComponent<RectTransform>();
        cellX = rt->position.x;
        cellWidth = rt->size.x;
        // Only the vertical anchors move to the bottom edge, so the label keeps its horizontal
        // place. Its y becomes 28, the inset of 6 plus half the strip.
        rt->anchorMin = {rt->anchorMin.x, 0};
        rt->anchorMax = {rt->anchorMax.x, 0};
        rt->position = {cellX, kInset + kNameStrip / 2};
        rt->size = {cellWidth, kNameStrip};
    }
    // The three insets are the gaps below the strip, between strip and picture, and above the
    // picture. A sheet 160 high with a cell 120 wide gives min(120, 98) = 98.
    const float side = std::min(cellWidth, sheetHeight - kNameStrip - 3 * kInset);
    GameObject* o = ui::node(e, &sheetObj, sheetObj.name + "Avatar",
                             ui::Rect::at({0, 1}, {cellX, -kInset - side / 2}, {side, side}));
    auto* image = o->addComponent<Image>();
    image->preserveAspect = true;
    image->raycastTarget = false;
    image->cornerRadius = 10;
    return o;
}

}  // namespace

GamePlayAvatar_SP* addLaneAvatar(Engine& e, PlayerScoreTable* sheet, bool isAI) {
    auto* avatar = laneAvatarImage(e, sheet)->addComponent<GamePlayAvatar_SP>();
    avatar->Avatars = avatarPictures();
    avatar->IsAI = isAI;
    return avatar;
}

GamePlayAvatar_MP* addOnlineLaneAvatar(Engine& e, PlayerScoreTable* sheet, bool isPlayer1) {
    auto* avatar = laneAvatarImage(e, sheet)->addComponent<GamePlayAvatar_MP>();
    avatar->Avatars = avatarPictures();
    avatar->IsPlayer_1 = isPlayer1;
    return avatar;
}

}  // namespace rv::scenes
