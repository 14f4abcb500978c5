#include "frontend/avatars.h"

#include <optional>

#include "frontend/main_menu_manager.h"
#include "online/room_roles.h"
#include "platform/core/engine.h"
#include "platform/net/network_client.h"

namespace rv {

namespace {
void showPicture(Image* image, const std::vector<SpriteRef>& pictures, int index) {
    if (!image || index < 0 || static_cast<std::size_t>(index) >= pictures.size()) return;
    image->sprite = pictures[static_cast<std::size_t>(index)];
}
}  // namespace

void AvatarManager::start() {
    Engine& e = engine();
    ShowPlayerName();
    // The random default never picks the last picture: IDs 1 to count - 1.
    if (!e.prefs().hasKey(kSelectedAvatarKey))
        e.prefs().setInt(kSelectedAvatarKey, e.random().range(1, static_cast<int>(avatars.size())));
    img = gameObject().getComponent<Image>();
    startSequence(RefreshAvatar());
}

void AvatarManager::ShowPlayerName() {
    if (Text* t = PlayerNameText.get()) t->text = engine().prefs().getString(kPlayerNickNameKey);
}

Sequence AvatarManager::RefreshAvatar() {
    for (;;) {
        DisplayAvatar();
        co_await wait(kRefreshSeconds);
    }
}

void AvatarManager::DisplayAvatar() {
    const int id = engine().prefs().getInt(kSelectedAvatarKey);
    SelectedAvatar = id - 1;
    showPicture(img.get(), avatars, SelectedAvatar);
}

void AvatarManager::SelectNewAvatar() {
    if (GameObject* p = SelectAvatar_Panel.get()) p->setActive(true);
}

void AvatarButton::start() {
    btn = gameObject().getComponent<Button>();
    if (Button* b = btn.get()) {
        Ref<AvatarButton> self(this);
        b->addListener([self] {
            if (AvatarButton* me = self.get()) me->Select_Avatar();
        });
    }
}

void AvatarButton::Select_Avatar() {
    engine().prefs().setInt(kSelectedAvatarKey, Avater_ID);
    GameObject* container = gameObject().parent();
    if (GameObject* chooser = container ? container->parent() : nullptr) chooser->setActive(false);
}

void GamePlayAvatar_SP::start() {
    img = gameObject().getComponent<Image>();
    const int count = static_cast<int>(Avatars.size());
    SelectedAvatar =
        IsAI ? engine().random().range(0, count) : engine().prefs().getInt(kSelectedAvatarKey) - 1;
    showPicture(img.get(), Avatars, SelectedAvatar);
}

void GamePlayAvatar_MP::start() {
    SetMP_Avatars();
}

void GamePlayAvatar_MP::SetMP_Avatars() {
    img = gameObject().getComponent<Image>();
    net::NetworkClient* net = net::NetworkClient::of(engine());
    if (!net) return;
    const RoomRoles roles = roomRoles(*net);
    if (!roles.player1 || !roles.player2) return;
    auto avatarOf = [](const net::Player& p) -> std::optional<int> {
        auto it = p.customProperties.find(kAvatarProperty);
        if (it == p.customProperties.end()) return std::nullopt;
        if (auto* id = std::get_if<std::int32_t>(&it->second)) return *id - 1;
        return std::nullopt;
    };
    auto p1 = avatarOf(*roles.player1);
    auto p2 = avatarOf(*roles.player2);
    if (p1) SelectedAvatar_P1 = *p1;
    if (p2) SelectedAvatar_P2 = *p2;
    auto shown = IsPlayer_1 ? p1 : p2;
    if (shown) showPicture(img.get(), Avatars, *shown);
}

}  // namespace rv
