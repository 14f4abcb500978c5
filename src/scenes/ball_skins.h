// The four ball-skin materials (plain colours until the renderer gives them textures), the store
// controls' pictures, and the helper that puts the skin applier on a ball.
#pragma once

#include "frontend/ball_skin_store.h"
#include "platform/core/engine.h"
#include "platform/render/mesh.h"
#include "platform/ui/widgets.h"

namespace rv::scenes {

// One set per device, made on first use; every ball of the device shares these materials.
struct BallSkinMaterials {
    MaterialRef yellow;
    MaterialRef green;
    MaterialRef blue;
    MaterialRef black;
};
const BallSkinMaterials& ballSkinMaterials(Engine& e);

// The skin's colour for ball number 1..4 (yellow, green, blue, black); white otherwise.
Color ballSkinColor(int ballNumber);
const char* ballSkinName(int ballNumber);

// Pictures of a store entry's select control when its skin is chosen and when it is not, and a
// round preview of a skin.
SpriteRef storeSelectedSprite();
SpriteRef storeUnselectedSprite();
SpriteRef ballPreviewSprite(int ballNumber);

// Puts the skin applier on `ball` (whose mesh renderer is on it or below it). Only the menu's
// display ball follows the choice every frame.
ApplyBallSkin* addBallSkin(Engine& e, GameObject* ball, bool menuBall);

// Puts the owner's-skin applier on an online ball, with the ring it shows when both players
// chose the same skin (player 2's ball only).
OnlineBallSkin* addOnlineBallSkin(Engine& e, GameObject* ball, bool isPlayer1);

}  // namespace rv::scenes
