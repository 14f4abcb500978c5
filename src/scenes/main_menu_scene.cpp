// Scene 1: the main menu. The player's avatar and name, the mode buttons, the sound switch, the
// ball-skin store with its display ball, the settings panel, the first-run name panel and the
// (inactive) connection object of the online search.
#include "frontend/avatars.h"
#include "frontend/ball_skin_store.h"
#include "frontend/bgm.h"
#include "frontend/main_menu_manager.h"
#include "frontend/privacy_policy.h"
#include "online/online_names.h"
#include "online/photon_manager.h"
#include "platform/audio/audio.h"
#include "platform/net/network_view.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "scenes/ads_settings.h"
#include "scenes/assets.h"
#include "scenes/avatars.h"
#include "scenes/ball_skins.h"
#include "scenes/menu_scenes.h"
#include "scenes/sound_bank.h"
#include "scenes/sprite_painter.h"
#include "scenes/stats_screens.h"
#include "scenes/ui_builder.h"

namespace rv::scenes {

namespace {

constexpr Color kTitle{1, 0.85f, 0.3f, 1};
constexpr Color kPanel{0.08f, 0.10f, 0.17f, 0.96f};
constexpr Color kScreen{0.06f, 0.08f, 0.14f, 1};  // a panel that takes the whole screen
constexpr Color kCard{0.16f, 0.18f, 0.27f, 1};
constexpr Color kPrimary{0.20f, 0.45f, 0.85f, 1};
constexpr Color kSecondary{0.25f, 0.27f, 0.33f, 0.95f};
constexpr Color kPlain{1, 1, 1, 1};
constexpr Color kDim{0, 0, 0, 0.55f};
// A little below the ball, so the ball shows just above the middle of the screen: under the
// title and clear of the buttons in portrait, between the two button columns in landscape.
constexpr Vec3 kCameraPosition{0, -0.058f, 1.6f};
constexpr Vec3 kDisplayBallPosition{0, 0, 0};
constexpr float kDisplayBallScale = 1.8f;  // the lane ball is 0.218 m across; shown larger here
constexpr int kAvatarColumns = 4;
constexpr int kStoreEntries = 4;

// The menu in portrait: the player's card in the top-left corner, the title under it, the ball in
// the middle, then the mode buttons in a column and a row of small buttons at the bottom. In
// landscape: the title on top, the ball in the middle, the mode buttons in a column on the right
// and the small buttons in a column on the left, under the player's card; the columns are centred
// on the middle of the screen.
constexpr Vec2 kModeButton{760, 120};
constexpr Vec2 kWideModeButton{600, 130};
constexpr float kModeButtonsBottom = 310;  // the lowest one, in portrait
constexpr float kModeButtonStep = 140;
constexpr float kModeColumnFromRight = 340;  // landscape: the column's centre from the right edge
constexpr float kWideButtonStep = 170;
constexpr float kStrengthButtonWidth = 220;  // beside "Play vs Computer"
constexpr float kWideStrengthButtonWidth = 180;
constexpr Vec2 kSmallButton{330, 110};
constexpr float kSmallButtonsBottom = 130;
constexpr float kSmallButtonsApart = 350;
constexpr Vec2 kWideSmallButton{420, 110};
constexpr float kSmallColumnFromLeft = 320;
constexpr Vec2 kPlayerCardCorner{40, 30};  // from the top-left corner
constexpr Vec2 kPlayerCardSize{560, 210};
constexpr float kAvatarSide = 160;
constexpr Vec2 kStatsButtonCorner{40, 30};  // from the top-right corner, level with the player's card
constexpr Vec2 kStatsButton{330, 110};

constexpr Color kNameRow{0.24f, 0.27f, 0.38f, 1};  // the tappable name: a shade lighter than the card
constexpr float kPencilSide = 44;

// A pencil, drawn across the picture from its lower-left tip: the name can be edited.
SpriteRef pencilSprite() {
    static const SpriteRef s = [] {
        constexpr int n = 64;
        SpritePainter p("Pencil", n, n);
        p.line({18, 46}, {50, 14}, 12, {1, 0.82f, 0.3f, 1});
        p.line({46, 18}, {50, 14}, 12, {0.95f, 0.55f, 0.6f, 1});
        p.triangle({10, 54}, {13, 41}, {23, 51}, {0.93f, 0.85f, 0.7f, 1});
        return p.finish();
    }();
    return s;
}

// Where the n-th (0 the top) of three buttons in a landscape column stands.
ui::Rect columnSlot(int n, float x, Vec2 size) {
    const float y = kWideButtonStep * static_cast<float>(1 - n);
    return ui::Rect::at({x < 0 ? 1.0f : 0.0f, 0.5f}, {x, y}, size);
}

// Cuts `width` (and a gap) off the right end of a rectangle anchored at one point: `rest` gets
// that end, `rect` keeps the left part.
void splitOffRight(ui::Rect& rect, ui::Rect& rest, float width) {
    const float gap = 16;
    const float left = rect.size.x - width - gap;
    rest = rect;
    rest.size.x = width;
    rest.position.x = rect.position.x + (rect.size.x - width) * 0.5f;
    rect.size.x = left;
    rect.position.x -= (width + gap) * 0.5f;
}

// A rectangle of `size` whose top-left corner is `corner` away from the parent's top-left.
ui::Rect fromTopLeft(Vec2 corner, Vec2 size) {
    return {{0, 1}, {0, 1}, {corner.x, -corner.y}, size, {0, 1}};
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
    // Until a skin is chosen, the skin the store offers first, as on the lane.
    rend->material = ballSkinMaterials(e).yellow;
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
    // A column of the four balls in portrait, two rows of two in landscape.
    GameObject* store = modal(e, canvas, "Store_Panel", {960, 1240}, &card);
    ui::landscape(card, ui::Rect::at({0.5f, 0.5f}, {0, 0}, {1560, 880}));
    ui::text(e, card, "StoreTitle", "Ball Store", ui::Rect::at({0.5f, 1}, {0, -80}, {900, 100}), 68, kTitle);
    for (int n = 1; n <= kStoreEntries; ++n) {
        const float y = 345 - 230.0f * static_cast<float>(n - 1);
        GameObject* entry = ui::panel(e, card, "StoreItem" + std::to_string(n),
                                      ui::Rect::at({0.5f, 0.5f}, {0, y}, {860, 200}), kCard);
        const int col = (n - 1) % 2, row = (n - 1) / 2;
        ui::landscape(entry,
                      ui::Rect::at({0.5f, 0.5f}, {col == 0 ? -370.0f : 370.0f, row == 0 ? 130.0f : -140.0f},
                                   {700, 240}));
        auto* item = entry->addComponent<StoreItem>();
        item->BallNumber = n;
        GameObject* preview =
            ui::node(e, entry, "Preview" + std::to_string(n), ui::Rect::at({0, 0.5f}, {110, 0}, {160, 160}));
        auto* pic = preview->addComponent<Image>();
        pic->sprite = ballPreviewSprite(n);
        pic->preserveAspect = true;
        // The name takes the room between the picture and the button, however wide the entry.
        ui::text(e, entry, "SkinName" + std::to_string(n), ballSkinName(n),
                 ui::Rect{{0, 0.5f}, {1, 0.5f}, {-40, 0}, {-500, 100}}, 56);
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
    ui::button(e, card, "StoreCloseButton", "Close", ui::Rect::at({0.5f, 0}, {0, 85}, {360, 110}), kSecondary,
               [menu] { menu->StorePanel(false); });
    return store;
}

GameObject* buildSettings(Engine& e, GameObject* canvas) {
    GameObject* card = nullptr;
    GameObject* settings = modal(e, canvas, "SettingsPanel", {860, 900}, &card);
    auto* policy = card->addComponent<poli>();
    policy->url = kPrivacyPolicyUrl;
    ui::text(e, card, "SettingsTitle", "Settings", ui::Rect::at({0.5f, 1}, {0, -80}, {800, 100}), 68, kTitle);
    // Empty until the privacy policy cannot be opened; then it gives the address.
    Text* fallback = ui::text(e, card, "PrivacyPolicyFallback", "",
                              ui::Rect::at({0.5f, 1}, {0, -210}, {780, 130}), 36, kPlain);
    fallback->bestFit = true;
    policy->FallbackText = fallback;
    ui::button(e, card, "PrivacyPolicyButton", "Privacy policy",
               ui::Rect::at({0.5f, 0.5f}, {0, 60}, {600, 120}), kPrimary, [policy] { policy->PolUrl(); });
    ui::button(e, card, "QuitButton", "Quit game", ui::Rect::at({0.5f, 0.5f}, {0, -90}, {600, 120}),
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
    (*field)->focusOnShow = true;
    (*field)->addSubmitListener([menu] { menu->SetPlayerName(); });
    ui::button(e, card, "SetNameButton", "OK", ui::Rect::at({0.5f, 0}, {200, 90}, {360, 120}), kPrimary,
               [menu] { menu->SetPlayerName(); });
    Button* cancel =
        ui::button(e, card, "CancelNameButton", "Cancel", ui::Rect::at({0.5f, 0}, {-200, 90}, {360, 120}),
                   kSecondary, [menu] { menu->CancelRename(); });
    menu->NameCancelButton = &cancel->gameObject();
    return panel;
}

// The object the online search runs on: its network view, the connection component and the two
// panels that component drives.
GameObject* buildConnection(Engine& e, GameObject* canvas, MainMenuManager* menu) {
    GameObject* connection = ui::node(e, canvas, "Connection", ui::Rect::fill());
    connection->addComponent<net::NetworkView>()->setSceneViewId(online_names::kConnectionViewId);
    auto* photon = connection->addComponent<PhotonManager>();
    auto cancel = [&](GameObject* parent) {
        ui::button(e, parent, parent->name + "Cancel", "Cancel", ui::Rect::at({0.5f, 0}, {0, 90}, {360, 110}),
                   kSecondary, [menu] { menu->CancelConnection(); });
    };
    auto screenPanel = [&](const std::string& name) {
        GameObject* p = ui::panel(e, connection, name, ui::Rect::fill(), kScreen);
        p->getComponent<Image>()->cornerRadius = 0;
        return p;
    };
    GameObject* connecting = screenPanel("ConnectingPanel");
    photon->ConnectingText = ui::text(e, connecting, "ConnectingText", PhotonManager::kConnectingMessage,
                                      ui::Rect::at({0.5f, 0.5f}, {0, 80}, {900, 140}), 72);
    Button* retry =
        ui::button(e, connecting, "ConnectingPanelRetry", "Retry",
                   ui::Rect::at({0.5f, 0}, {0, 230}, {360, 110}), kPrimary, [photon] { photon->Retry(); });
    retry->gameObject().setActive(false);
    photon->RetryButton = &retry->gameObject();
    cancel(connecting);
    connecting->setActive(false);
    GameObject* searching = screenPanel("SearchingGorPlayerPanel");
    Text* waiting = ui::text(e, searching, "SearchingText", "Online Match",
                             ui::Rect::at({0.5f, 1}, {0, -300}, {900, 120}), 64, kTitle);
    ui::landscape(waiting, ui::Rect::at({0.5f, 1}, {0, -200}, {1400, 120}));
    Text* names =
        ui::text(e, searching, "PlayersNamesText", "", ui::Rect::at({0.5f, 0.5f}, {0, 60}, {900, 400}), 64);
    ui::landscape(names, ui::Rect::at({0.5f, 0.5f}, {0, 0}, {1200, 360}));
    cancel(searching);
    searching->setActive(false);
    photon->ConnectingPanel = connecting;
    photon->SearchingGorPlayerPanel = searching;
    photon->PlayersNamesText = names;
    connection->setActive(false);
    return connection;
}

// Asked by the back key when no panel is open; over everything else on the menu.
GameObject* buildQuitQuestion(Engine& e, GameObject* canvas, MainMenuManager* menu) {
    GameObject* card = nullptr;
    GameObject* panel = modal(e, canvas, "QuitPanel", {860, 460}, &card);
    ui::text(e, card, "QuitTitle", "Quit Rollvane?", ui::Rect::at({0.5f, 1}, {0, -110}, {800, 110}), 68,
             kTitle);
    for (int side : {-1, 1}) {
        const bool yes = side < 0;
        ui::button(e, card, yes ? "QuitYesButton" : "QuitNoButton", yes ? "Yes" : "No",
                   ui::Rect::at({0.5f, 0}, {200.0f * static_cast<float>(side), 100}, {340, 120}),
                   yes ? kSecondary : kPrimary, [menu, yes] {
                       if (yes)
                           menu->QuitGame();
                       else
                           menu->StayInGame();
                   });
    }
    return panel;
}

}  // namespace

void buildMainMenu(Engine& e) {
    buildWorld(e);

    GameObject* managerObj = e.createObject("MainMenuManager");
    auto* menu = managerObj->addComponent<MainMenuManager>();

    GameObject* canvas = ui::canvas(e, "Canvas");
    Text* title = ui::text(e, canvas, "Title", "ROLLVANE", ui::Rect::at({0.5f, 1}, {0, -370}, {1000, 180}),
                           150, kTitle);
    title->outline = true;
    // Landscape: smaller, so it stays clear of the player's card in the corner.
    ui::landscape(title, ui::Rect::at({0.5f, 1}, {0, -130}, {720, 150}));
    title->bestFit = true;

    // The player's card: avatar picture, name, and the chooser button beside the picture.
    GameObject* card =
        ui::panel(e, canvas, "PlayerCard", fromTopLeft(kPlayerCardCorner, kPlayerCardSize), kCard);
    card->getComponent<Image>()->raycastTarget = false;
    const float inset = (kPlayerCardSize.y - kAvatarSide) / 2;
    GameObject* avatarObj =
        ui::node(e, card, "PlayerAvatar", fromTopLeft({inset, inset}, {kAvatarSide, kAvatarSide}));
    auto* avatarImage = avatarObj->addComponent<Image>();
    avatarImage->preserveAspect = true;
    avatarImage->cornerRadius = 20;
    auto* avatars = avatarObj->addComponent<AvatarManager>();
    avatars->avatars = avatarPictures();
    const float besideX = inset + kAvatarSide + inset;
    const float besideWidth = kPlayerCardSize.x - inset - besideX;
    // The name is a button: a tap renames the player.
    Button* rename = ui::button(e, card, "RenameButton", "", fromTopLeft({besideX, inset}, {besideWidth, 70}),
                                kNameRow, [menu] { menu->RenamePlayer(); });
    GameObject* pencil =
        ui::node(e, &rename->gameObject(), "RenamePencil",
                 ui::Rect::at({1, 0.5f}, {-kPencilSide / 2 - 12, 0}, {kPencilSide, kPencilSide}));
    auto* pencilImage = pencil->addComponent<Image>();
    pencilImage->sprite = pencilSprite();
    pencilImage->raycastTarget = false;
    Text* name = ui::text(e, &rename->gameObject(), "PlayerNameText", "",
                          ui::Rect{{0, 0}, {1, 1}, {-kPencilSide / 2 - 6, 0}, {-kPencilSide - 36, 0}}, 52,
                          {1, 1, 1, 1}, TextAlign::Left);
    name->bestFit = true;    // a long name shrinks rather than spilling out of the card,
    name->minFontSize = 36;  // and is cut short before it gets too small to read
    avatars->PlayerNameText = name;
    ui::button(e, card, "ChangeAvatarButton", "Change avatar",
               fromTopLeft({besideX, inset + kAvatarSide - 80}, {besideWidth, 80}), kSecondary,
               [avatars] { avatars->SelectNewAvatar(); });

    // Modes, then the small buttons.
    struct Choice {
        const char* name;
        const char* label;
        std::function<void()> action;
    };
    const Choice modes[] = {{"SinglePlayerButton", "Single Player", [menu] { menu->PlayeSinglePlayer(); }},
                            {"PlayWithAIButton", "Play vs Computer", [menu] { menu->PlayWithAI(); }},
                            {"MultiplayerButton", "Play Online", [menu] { menu->PlayMultiplayer(); }}};
    Button* strength = nullptr;
    for (int i = 0; i < 3; ++i) {
        const float y = kModeButtonsBottom + kModeButtonStep * static_cast<float>(2 - i);
        ui::Rect portrait = ui::Rect::at({0.5f, 0}, {0, y}, kModeButton);
        ui::Rect wide = columnSlot(i, -kModeColumnFromRight, kWideModeButton);
        if (i == 1) {
            // The computer's strength takes the right end of its mode button's place.
            ui::Rect portraitRest = portrait, wideRest = wide;
            splitOffRight(portrait, portraitRest, kStrengthButtonWidth);
            splitOffRight(wide, wideRest, kWideStrengthButtonWidth);
            strength = ui::button(e, canvas, "ComputerStrengthButton", "Fair", portraitRest, kSecondary,
                                  [menu] { menu->NextComputerStrength(); });
            ui::landscape(strength, wideRest);
        }
        Button* b = ui::button(e, canvas, modes[i].name, modes[i].label, portrait, kPrimary, modes[i].action);
        ui::landscape(b, wide);
    }
    const Choice smalls[] = {{"StoreButton", "Ball Store", [menu] { menu->StorePanel(true); }},
                             {"SoundButton", kSoundOffLabel, [menu] { menu->AudioOnOff(); }},
                             {"SettingsButton", "Settings", [menu] {
                                  menu->Settings();
                                  if (GameObject* p = menu->SettingsPanel.get()) p->setActive(true);
                              }}};
    Button* sound = nullptr;
    for (int i = 0; i < 3; ++i) {
        const float x = kSmallButtonsApart * static_cast<float>(i - 1);
        Button* b = ui::button(e, canvas, smalls[i].name, smalls[i].label,
                               ui::Rect::at({0.5f, 0}, {x, kSmallButtonsBottom}, kSmallButton), kSecondary,
                               smalls[i].action);
        ui::landscape(b, columnSlot(i, kSmallColumnFromLeft, kWideSmallButton));
        if (i == 1) sound = b;
    }

    // The stats screens stand over everything of the menu but the first-run name panel.
    Button* stats = ui::button(
        e, canvas, "StatsButton", "Stats",
        {{1, 1}, {1, 1}, {-kStatsButtonCorner.x, -kStatsButtonCorner.y}, kStatsButton, {1, 1}}, kSecondary);

    // The panels come after the buttons, so they are drawn (and take presses) over them.
    GameObject* settings = buildSettings(e, canvas);
    GameObject* multiplayerPanel = ui::panel(e, canvas, "MultiplayerPanel", ui::Rect::fill(), kPanel);
    multiplayerPanel->setActive(false);
    GameObject* store = buildStore(e, canvas, menu);
    buildAvatarChooser(e, canvas, avatars);
    StatsScreen* statsScreen = buildStatsScreens(e, canvas);
    stats->addListener([statsScreen] { statsScreen->ShowStats(); });
    menu->Stats = statsScreen;
    InputField* field = nullptr;
    GameObject* namePanel = buildNamePanel(e, canvas, menu, &field);
    GameObject* connection = buildConnection(e, canvas, menu);
    menu->QuitPanel = buildQuitQuestion(e, canvas, menu);
    menu->AvatarChooserPanel = avatars->SelectAvatar_Panel;

    menu->MultiplayerPanel = multiplayerPanel;
    menu->SettingsPanel = settings;
    menu->SetPlayerNickNamePanel = namePanel;
    menu->PlayerNameField = field;
    menu->ConnectionObject = connection;
    menu->Store_Panel = store;
    menu->AudioButtonText = sound->gameObject().findChild("SoundButtonLabel")->getComponent<Text>();
    menu->ComputerStrengthText =
        strength->gameObject().findChild("ComputerStrengthButtonLabel")->getComponent<Text>();
}

}  // namespace rv::scenes
