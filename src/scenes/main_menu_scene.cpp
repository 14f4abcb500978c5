// Scene 1: the main menu. The player's avatar and name, the mode buttons, the sound switch, the
// ball-skin store with its display ball, the settings panel, the first-run name panel and the
// (inactive) connection object of the online search.
#include "frontend/avatars.h"
#include "frontend/ball_skin_store.h"
#include "frontend/bgm.h"
#include "frontend/main_menu_manager.h"
#include "frontend/privacy_policy.h"
#include "platform/audio/audio.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "scenes/ads_settings.h"
#include "scenes/assets.h"
#include "scenes/avatars.h"
#include "scenes/ball_skins.h"
#include "scenes/menu_scenes.h"
#include "scenes/sound_bank.h"
#include "scenes/ui_builder.h"

namespace rv::scenes {

namespace {

constexpr Color kTitle{1, 0.85f, 0.3f, 1};
constexpr Color kPanel{0.08f, 0.10f, 0.17f, 0.96f};
constexpr Color kCard{0.16f, 0.18f, 0.27f, 1};
constexpr Color kPrimary{0.20f, 0.45f, 0.85f, 1};
constexpr Color kSecondary{0.25f, 0.27f, 0.33f, 0.95f};
constexpr Color kPlain{1, 1, 1, 1};
constexpr Color kDim{0, 0, 0, 0.55f};
constexpr Vec3 kCameraPosition{0, 0.05f, 1.6f};
constexpr Vec3 kDisplayBallPosition{0, 0, 0};
constexpr float kDisplayBallScale = 1.8f;  // the lane ball is 0.218 m across; shown larger here
constexpr int kAvatarColumns = 4;
constexpr int kStoreEntries = 4;

Button* wide(Engine& e, GameObject* parent, const std::string& name, const std::string& label, float y,
             Color c, std::function<void()> fn) {
    return ui::button(e, parent, name, label, ui::Rect::at({0.5f, 0}, {0, y}, {760, 130}), c, std::move(fn));
}

// A full-screen dimmed layer with a card in the middle; both start hidden.
GameObject* modal(Engine& e, GameObject* canvas, const std::string& name, Vec2 cardSize, GameObject** card) {
    GameObject* layer = ui::panel(e, canvas, name, ui::Rect::fill(), kDim);
    layer->getComponent<Image>()->cornerRadius = 0;
    *card = ui::panel(e, layer, name + "Card", ui::Rect::at({0.5f, 0.5f}, {0, 0}, cardSize), kPanel);
    layer->setActive(false);
    return layer;
}

void buildWorld(Engine& e) {
    GameObject* cam = e.createObject("Main Camera");
    cam->addComponent<Camera>()->fieldOfView = 40;
    cam->setPosition(kCameraPosition);
    GameObject* light = e.createObject("Directional Light");
    light->addComponent<Light>();
    light->setRotation(Quat::euler(-40, 30, 0));

    GameObject* ball = e.createObject("DisplayBall");
    ball->setPosition(kDisplayBallPosition);
    ball->setLocalScale({kDisplayBallScale, kDisplayBallScale, kDisplayBallScale});
    auto* rend = ball->addComponent<MeshRenderer>();
    rend->mesh = assets::ballMesh();
    auto plain = std::make_shared<Material>();
    plain->name = "DisplayBallMaterial";
    plain->color = {0.7f, 0.7f, 0.72f, 1};
    rend->material = plain;
    addBallSkin(e, ball, true);

    GameObject* music = e.createObject("Music");
    auto* source = music->addComponent<AudioSource>();
    source->clip = sounds::clip(sounds::kMusic);
    source->loop = true;
    source->playOnEnable = true;
    source->volume = 0.6f;
    source->setEnabled(false);  // BGM switches it on when the sound setting allows
    music->addComponent<BGM>();
}

void buildAvatarChooser(Engine& e, GameObject* canvas, AvatarManager* avatars) {
    GameObject* card = nullptr;
    GameObject* chooser = modal(e, canvas, "SelectAvatar_Panel", {960, 760}, &card);
    ui::text(e, card, "SelectAvatarTitle", "Choose your avatar",
             ui::Rect::at({0.5f, 1}, {0, -80}, {900, 100}), 64, kTitle);
    // The buttons sit in one container inside the panel: a button closes the object two levels up.
    GameObject* container =
        ui::node(e, chooser, "AvatarContainer", ui::Rect::at({0.5f, 0.5f}, {0, -20}, {880, 440}));
    const auto& pictures = avatarPictures();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const int col = static_cast<int>(i) % kAvatarColumns;
        const int row = static_cast<int>(i) / kAvatarColumns;
        Button* b = ui::button(
            e, container, "AvatarButton" + std::to_string(i + 1), "",
            ui::Rect::at({0.5f, 0.5f}, {-330.0f + 220.0f * col, 110.0f - 220.0f * row}, {190, 190}), kPlain);
        auto* image = b->gameObject().getComponent<Image>();
        image->sprite = pictures[i];
        image->cornerRadius = 20;
        b->gameObject().addComponent<AvatarButton>()->Avater_ID = static_cast<int>(i) + 1;
    }
    ui::button(e, card, "SelectAvatarClose", "Close", ui::Rect::at({0.5f, 0}, {0, 70}, {360, 100}),
               kSecondary, [chooser] { chooser->setActive(false); });
    avatars->SelectAvatar_Panel = chooser;
}

GameObject* buildStore(Engine& e, GameObject* canvas, MainMenuManager* menu) {
    GameObject* card = nullptr;
    GameObject* store = modal(e, canvas, "Store_Panel", {960, 1200}, &card);
    ui::text(e, card, "StoreTitle", "Ball Store", ui::Rect::at({0.5f, 1}, {0, -80}, {900, 100}), 68, kTitle);
    for (int n = 1; n <= kStoreEntries; ++n) {
        const float y = 360 - 230.0f * static_cast<float>(n - 1);
        GameObject* entry = ui::panel(e, card, "StoreItem" + std::to_string(n),
                                      ui::Rect::at({0.5f, 0.5f}, {0, y}, {860, 200}), kCard);
        auto* item = entry->addComponent<StoreItem>();
        item->BallNumber = n;
        GameObject* preview =
            ui::node(e, entry, "Preview" + std::to_string(n), ui::Rect::at({0, 0.5f}, {110, 0}, {160, 160}));
        auto* pic = preview->addComponent<Image>();
        pic->sprite = ballPreviewSprite(n);
        pic->preserveAspect = true;
        ui::text(e, entry, "SkinName" + std::to_string(n), ballSkinName(n),
                 ui::Rect::at({0.5f, 0.5f}, {-40, 0}, {300, 100}), 56);
        Button* select = ui::button(e, entry, "SelectButton" + std::to_string(n), "",
                                    ui::Rect::at({1, 0.5f}, {-150, 0}, {240, 110}), kPlain);
        auto* control = select->gameObject().addComponent<SelectStoreItem>();
        control->SelectedSprite = storeSelectedSprite();
        control->UnSelectedSprite = storeUnselectedSprite();
        control->ThisButton = select;
        control->ThisButtonImage = select->gameObject().getComponent<Image>();
        control->ThisButtonImage->sprite = storeUnselectedSprite();
        item->SelectButton = &select->gameObject();
    }
    ui::button(e, card, "StoreCloseButton", "Close", ui::Rect::at({0.5f, 0}, {0, 80}, {360, 110}), kSecondary,
               [menu] { menu->StorePanel(false); });
    return store;
}

GameObject* buildSettings(Engine& e, GameObject* canvas) {
    GameObject* card = nullptr;
    GameObject* settings = modal(e, canvas, "SettingsPanel", {860, 760}, &card);
    auto* policy = card->addComponent<poli>();
    policy->url = kPrivacyPolicyUrl;
    ui::text(e, card, "SettingsTitle", "Settings", ui::Rect::at({0.5f, 1}, {0, -80}, {800, 100}), 68, kTitle);
    ui::button(e, card, "PrivacyPolicyButton", "Privacy policy",
               ui::Rect::at({0.5f, 0.5f}, {0, 110}, {600, 120}), kPrimary, [policy] { policy->PolUrl(); });
    ui::button(e, card, "QuitButton", "Quit game", ui::Rect::at({0.5f, 0.5f}, {0, -40}, {600, 120}),
               kSecondary, [policy] { policy->QuitApps(); });
    ui::button(e, card, "SettingsCloseButton", "Close", ui::Rect::at({0.5f, 0}, {0, 80}, {360, 110}),
               kSecondary, [settings] { settings->setActive(false); });
    return settings;
}

GameObject* buildNamePanel(Engine& e, GameObject* canvas, MainMenuManager* menu, InputField** field) {
    GameObject* card = nullptr;
    GameObject* panel = modal(e, canvas, "SetPlayerNickNamePanel", {900, 620}, &card);
    ui::text(e, card, "NameTitle", "What's your name?", ui::Rect::at({0.5f, 1}, {0, -90}, {840, 110}), 64,
             kTitle);
    *field = ui::inputField(e, card, "PlayerNameField", "Your name",
                            ui::Rect::at({0.5f, 0.5f}, {0, 20}, {760, 130}));
    ui::button(e, card, "SetNameButton", "OK", ui::Rect::at({0.5f, 0}, {0, 90}, {360, 120}), kPrimary,
               [menu] { menu->SetPlayerName(); });
    return panel;
}

// The object the online search runs on, with its two panels; the connection component that
// drives them is added by the online package.
GameObject* buildConnection(Engine& e, GameObject* canvas, MainMenuManager* menu) {
    GameObject* connection = ui::node(e, canvas, "Connection", ui::Rect::fill());
    auto cancel = [&](GameObject* parent) {
        ui::button(e, parent, parent->name + "Cancel", "Cancel", ui::Rect::at({0.5f, 0}, {0, 90}, {360, 110}),
                   kSecondary, [menu] { menu->CancelConnection(); });
    };
    GameObject* connecting = ui::panel(e, connection, "ConnectingPanel", ui::Rect::fill(), kPanel);
    ui::text(e, connecting, "ConnectingText", "Connecting...",
             ui::Rect::at({0.5f, 0.5f}, {0, 80}, {900, 140}), 72);
    cancel(connecting);
    connecting->setActive(false);
    GameObject* searching = ui::panel(e, connection, "SearchingGorPlayerPanel", ui::Rect::fill(), kPanel);
    ui::text(e, searching, "SearchingText", "Waiting for an opponent",
             ui::Rect::at({0.5f, 1}, {0, -300}, {900, 120}), 64, kTitle);
    ui::text(e, searching, "PlayersNamesText", "", ui::Rect::at({0.5f, 0.5f}, {0, 60}, {900, 400}), 64);
    cancel(searching);
    searching->setActive(false);
    connection->setActive(false);
    return connection;
}

}  // namespace

void buildMainMenu(Engine& e) {
    buildWorld(e);

    GameObject* managerObj = e.createObject("MainMenuManager");
    auto* menu = managerObj->addComponent<MainMenuManager>();

    GameObject* canvas = ui::canvas(e, "Canvas");
    ui::text(e, canvas, "Title", "ROLLVANE", ui::Rect::at({0.5f, 1}, {0, -330}, {1000, 180}), 150, kTitle)
        ->outline = true;

    // The player: avatar picture, name, and the chooser button.
    GameObject* avatarObj =
        ui::node(e, canvas, "PlayerAvatar", ui::Rect::at({0, 1}, {150, -130}, {200, 200}));
    auto* avatarImage = avatarObj->addComponent<Image>();
    avatarImage->preserveAspect = true;
    avatarImage->cornerRadius = 20;
    auto* avatars = avatarObj->addComponent<AvatarManager>();
    avatars->avatars = avatarPictures();
    Text* name = ui::text(e, canvas, "PlayerNameText", "", ui::Rect::at({0, 1}, {530, -95}, {520, 90}), 56,
                          {1, 1, 1, 1}, TextAlign::Left);
    avatars->PlayerNameText = name;
    ui::button(e, canvas, "ChangeAvatarButton", "Change avatar", ui::Rect::at({0, 1}, {450, -185}, {360, 80}),
               kSecondary, [avatars] { avatars->SelectNewAvatar(); });

    // Modes, then the row of small buttons.
    wide(e, canvas, "SinglePlayerButton", "Single Player", 700, kPrimary,
         [menu] { menu->PlayeSinglePlayer(); });
    wide(e, canvas, "PlayWithAIButton", "Play vs Computer", 540, kPrimary, [menu] { menu->PlayWithAI(); });
    wide(e, canvas, "MultiplayerButton", "Play Online", 380, kPrimary, [menu] { menu->PlayMultiplayer(); });
    auto small = [&](const std::string& n, const std::string& label, float x, std::function<void()> fn) {
        return ui::button(e, canvas, n, label, ui::Rect::at({0.5f, 0}, {x, 180}, {330, 120}), kSecondary,
                          std::move(fn));
    };
    small("StoreButton", "Ball Store", -350, [menu] { menu->StorePanel(true); });
    Button* sound = small("SoundButton", kSoundOffLabel, 0, [menu] { menu->AudioOnOff(); });
    GameObject* settings = buildSettings(e, canvas);
    small("SettingsButton", "Settings", 350, [menu, settings] {
        menu->Settings();
        settings->setActive(true);
    });

    GameObject* multiplayerPanel = ui::panel(e, canvas, "MultiplayerPanel", ui::Rect::fill(), kPanel);
    multiplayerPanel->setActive(false);
    GameObject* store = buildStore(e, canvas, menu);
    buildAvatarChooser(e, canvas, avatars);
    InputField* field = nullptr;
    GameObject* namePanel = buildNamePanel(e, canvas, menu, &field);
    GameObject* connection = buildConnection(e, canvas, menu);

    menu->MultiplayerPanel = multiplayerPanel;
    menu->SettingsPanel = settings;
    menu->SetPlayerNickNamePanel = namePanel;
    menu->PlayerNameField = field;
    menu->ConnectionObject = connection;
    menu->Store_Panel = store;
    menu->AudioButtonText = sound->gameObject().findChild("SoundButtonLabel")->getComponent<Text>();
}

}  // namespace rv::scenes
