// Ball skins: the store's entries and their select controls, and the skin applier on a ball.
//
// A ball number names a skin: 1 yellow, 2 green, 3 blue, 4 black (not the order of the material
// fields). The choice lives only in the stored "Selected_Ball"; the menu's display ball follows
// it every frame, every other ball takes it once, when created. Any other stored number leaves a
// ball with its authored material.
#pragma once

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/ref.h"
#include "platform/render/mesh.h"
#include "platform/ui/widgets.h"

namespace rv {

inline constexpr const char* kSelectedBallKey = "Selected_Ball";
// The skin a device shows until its player chooses one: the store's first entry.
inline constexpr int kDefaultBallNumber = 1;

class StoreItem : public Component {
  public:
    int BallNumber = 1;
    Ref<GameObject> SelectButton;

    void start() override;
    void update() override;
};

class SelectStoreItem : public Component {
  public:
    Ref<StoreItem> storeitem;
    SpriteRef SelectedSprite;
    SpriteRef UnSelectedSprite;
    Ref<Button> ThisButton;
    Ref<Image> ThisButtonImage;

    void start() override;
    void update() override;
    // Stores the entry's ball number as the chosen skin.
    void Listner();
};

class ApplyBallSkin : public Component {
  public:
    MaterialRef YellowBallMaterial;
    MaterialRef BlueBallMaterial;
    MaterialRef GreenBallMaterial;
    MaterialRef BlackBallMaterial;
    Ref<MeshRenderer> Rend;
    bool IsMaenuBall = false;

    void start() override;
    void update() override;
    // Gives the renderer the shared material of the stored ball number.
    void ApplyMat();
};

// On an online ball: the skin its owner chose, which each player publishes in the room as the
// player property "Ball_ID" beside "Avatar_ID" (the default skin when absent), so both devices
// show both players' choices. Where both chose the same skin, player 2's ball shows
// SameSkinMark, a ring, so the two balls can be told apart.
class OnlineBallSkin : public Component {
  public:
    static constexpr const char* kBallProperty = "Ball_ID";

    MaterialRef YellowBallMaterial;
    MaterialRef BlueBallMaterial;
    MaterialRef GreenBallMaterial;
    MaterialRef BlackBallMaterial;
    bool IsPlayer_1 = false;
    Ref<MeshRenderer> Rend;
    Ref<GameObject> SameSkinMark;
    int BallNumber = kDefaultBallNumber;  // the skin shown, once started

    void start() override;
    // Reads both players' choices from the room and dresses this ball.
    void ApplyOwnersSkin();
};

// The material of ball number 1..4 among the four given; none for any other number.
MaterialRef skinMaterial(int ballNumber, const MaterialRef& yellow, const MaterialRef& green,
                         const MaterialRef& blue, const MaterialRef& black);

}  // namespace rv
