#include "frontend/ball_skin_store.h"

#include "platform/core/engine.h"

namespace rv {

namespace {
constexpr int kDefaultBall = 1;
}  // namespace

void StoreItem::start() {
    if (!engine().prefs().hasKey(kSelectedBallKey)) engine().prefs().setInt(kSelectedBallKey, kDefaultBall);
}

void StoreItem::update() {
    if (GameObject* b = SelectButton.get()) b->setActive(true);
}

void SelectStoreItem::start() {
    storeitem = gameObject().getComponentInParent<StoreItem>();
    if (Button* b = ThisButton.get()) {
        Ref<SelectStoreItem> self(this);
        b->addListener([self] {
            if (SelectStoreItem* me = self.get()) me->Listner();
        });
    }
}

void SelectStoreItem::update() {
    Image* image = ThisButtonImage.get();
    StoreItem* item = storeitem.get();
    if (!image || !item) return;
    const bool chosen = engine().prefs().getInt(kSelectedBallKey) == item->BallNumber;
    image->sprite = chosen ? SelectedSprite : UnSelectedSprite;
}

void SelectStoreItem::Listner() {
    if (StoreItem* item = storeitem.get()) engine().prefs().setInt(kSelectedBallKey, item->BallNumber);
}

void ApplyBallSkin::start() {
    // The renderer sits on the ball itself, or on the mesh node under it.
    Rend = gameObject().getComponentInChildren<MeshRenderer>();
    ApplyMat();
}

void ApplyBallSkin::update() {
    if (IsMaenuBall) ApplyMat();
}

void ApplyBallSkin::ApplyMat() {
    MeshRenderer* r = Rend.get();
    if (!r) return;
    MaterialRef chosen;
    switch (engine().prefs().getInt(kSelectedBallKey)) {
        case 1:
            chosen = YellowBallMaterial;
            break;
        case 2:
            chosen = GreenBallMaterial;
            break;
        case 3:
            chosen = BlueBallMaterial;
            break;
        case 4:
            chosen = BlackBallMaterial;
            break;
        default:
            return;
    }
    if (chosen) r->material = chosen;
}

}  // namespace rv
