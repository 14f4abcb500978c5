// The game's generated looks: the pin (a lathe of the pin profile, red neck stripes), the ball
// (marbled skins with finger holes), the lane's surfaces and the alley around it. Meshes and
// textures are made once per process and shared read-only; materials belong to a device, so a
// change on one device (a new ball skin) never shows on another, and every renderer of a device
// holding the same material draws in one batch.
#pragma once

#include <span>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/mesh.h"
#include "platform/render/procedural.h"

namespace rv::assets {

// The pin's lathe profile (scenes/pin_profile.h) as lathe points: radius and height, metres.
std::vector<procedural::ProfilePoint> pinProfile();

// A pin standing on its base at the origin, y up: the profile densified into a smooth curve
// with a rounded crown. Any profile of rising heights will do.
MeshRef pinMesh(std::span<const procedural::ProfilePoint> profile);
MeshRef pinMesh();   // the published profile
MeshRef ballMesh();  // centred, radius layout::kBallRadius

enum class BallSkin { Yellow, Green, Blue, Black };
inline constexpr BallSkin kBallSkins[] = {BallSkin::Yellow, BallSkin::Green, BallSkin::Blue, BallSkin::Black};

// Materials of one device (made on first use, then the same object every time).
MaterialRef pinMaterial(Engine& e);
MaterialRef ballMaterial(Engine& e, BallSkin skin);

// Gives `pin` (a pin object standing on its base) a child that shows the pin, and `ballShape`
// (the ball's visible child) the ball mesh in `skin`.
GameObject* addPinLook(Engine& e, GameObject* pin);
void addBallLook(Engine& e, GameObject* ballShape, BallSkin skin = BallSkin::Blue);

// Textures (sRGB), exposed for tests and for other scenes.
TextureRef laneBoardsTexture();
TextureRef ballSkinTexture(BallSkin skin);
TextureRef pinTexture();

}  // namespace rv::assets
