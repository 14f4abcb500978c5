#include "frontend/ball_skin_store.h"

#include <optional>

#include "online/room_roles.h"
#include "platform/core/engine.h"
#include "platform/net/network_client.h"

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
    MaterialRef chosen = skinMaterial(engine().prefs().getInt(kSelectedBallKey), YellowBallMaterial,
                                      GreenBallMaterial, BlueBallMaterial, BlackBallMaterial);
    if (chosen) r->material = chosen;
}

MaterialRef skinMaterial(int ballNumber, const MaterialRef& yellow, const MaterialRef& green,
                         const MaterialRef& blue, const MaterialRef& black) {
    switch (ballNumber) {
        case 1:
            return yellow;
        case 2:
            return green;
        case 3:
            return blue;
        case 4:
            return black;
        default:
            return nullptr;
    }
}

namespace {
int ballNumberOf(const std::optional<net::Player>& p) {
    if (!p) return kDefaultBallNumber;
    auto it = p->customProperties.find(OnlineBallSkin::kBallProperty);
    if (it == p->customProperties.end()) return kDefaultBallNumber;
    const auto* n = std::get_if<std::int32_t>(&it->second);
    return n && *n >= 1 && *n <= 4 ? *n : kDefaultBallNumber;
}
}  // namespace

void OnlineBallSkin::start() {
    Rend = gameObject().getComponentInChildren<MeshRenderer>();
    ApplyOwnersSkin();
}

void OnlineBallSkin::ApplyOwnersSkin() {
    RoomRoles roles;
    if (const net::NetworkClient* net = net::NetworkClient::of(engine())) roles = roomRoles(*net);
    const int p1 = ballNumberOf(roles.player1);
    const int p2 = ballNumberOf(roles.player2);
    BallNumber = IsPlayer_1 ? p1 : p2;
    if (MeshRenderer* r = Rend.get())
        if (MaterialRef m = skinMaterial(BallNumber, YellowBallMaterial, GreenBallMaterial, BlueBallMaterial,
                                         BlackBallMaterial))
            r->material = m;
    if (GameObject* mark = SameSkinMark.get()) mark->setActive(!IsPlayer_1 && p1 == p2);
}

}  // namespace rv
