// The main menu: first run, the sound switch and its label, the name panel, the mode buttons and
// the online search's connection object.
#include <gtest/gtest.h>

#include <optional>

#include "frontend/cancellable_connection.h"
#include "frontend/computer_strength.h"
#include "frontend/main_menu_manager.h"
#include "frontend/sound_setting.h"
#include "menu_driver.h"
#include "online/photon_manager.h"
#include "platform/input/input.h"
#include "platform/system/system.h"
#include "platform/ui/ui_system.h"

namespace rv {
namespace {

using namespace test;

DeviceOptions noSoundKey() {
    DeviceOptions o;
    o.soundOn = false;
    return o;
}

MainMenuManager* menuOf(Device& d) {
    return d->findObjectOfType<MainMenuManager>();
}

TEST(MainMenu, FirstStartShowsTheNamePanelAndTurnsSoundOn) {
    Device d(noSoundKey());
    startAtMenu(d);
    EXPECT_NE(onScreen(d, "SetPlayerNickNamePanel"), nullptr);
    EXPECT_EQ(d->prefs().getInt(kSoundVolumeKey), 1);
    EXPECT_EQ(textOf(d, "SoundButtonLabel"), "Sound : OFF");
}

TEST(MainMenu, TheSoundButtonFollowsItsRuleAndTwoPressesReturnToTheStart) {
    struct Case {
        int stored;
        const char* labelAtStart;
        int afterOne;
        const char* labelAfterOne;
    };
    const Case cases[] = {
        {1, "Sound : OFF", 0, "Sound : ON"},
        {0, "Sound : ON", 1, "Sound : OFF"},
        {7, "Sound : OFF", 7, "Sound : OFF"},  // never written by the game: left alone
        {-1, "Sound : OFF", -1, "Sound : OFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Device d;
        d->prefs().setInt(kSoundVolumeKey, c.stored);
        startAtMenu(d);
        EXPECT_EQ(textOf(d, "SoundButtonLabel"), c.labelAtStart);
        ASSERT_TRUE(tap(d, "SoundButton"));
        EXPECT_EQ(d->prefs().getInt(kSoundVolumeKey), c.afterOne);
        EXPECT_EQ(textOf(d, "SoundButtonLabel"), c.labelAfterOne);
        ASSERT_TRUE(tap(d, "SoundButton"));
        EXPECT_EQ(d->prefs().getInt(kSoundVolumeKey), c.stored);
        EXPECT_EQ(textOf(d, "SoundButtonLabel"), c.labelAtStart);
    }
}

TEST(MainMenu, TheComputerStrengthButtonStepsThroughTheStrengthsAndKeepsTheChoice) {
    struct Case {
        std::optional<int> stored;
        const char* labelAtStart;
        int afterOne;
        const char* labelAfterOne;
    };
    const Case cases[] = {
        {std::nullopt, "Fair", 2, "Strong"},  // fair until one is chosen
        {1, "Fair", 2, "Strong"},
        {2, "Strong", 0, "Easy"},
        {0, "Easy", 1, "Fair"},
        {9, "Fair", 2, "Strong"},  // a value the game never writes reads as fair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labelAtStart);
        Device d;
        if (c.stored) d->prefs().setInt(kComputerStrengthKey, *c.stored);
        startAtMenu(d);
        EXPECT_EQ(textOf(d, "ComputerStrengthButtonLabel"), c.labelAtStart);
        ASSERT_TRUE(tap(d, "ComputerStrengthButton"));
        EXPECT_EQ(d->prefs().getInt(kComputerStrengthKey), c.afterOne);
        EXPECT_EQ(textOf(d, "ComputerStrengthButtonLabel"), c.labelAfterOne);
        EXPECT_EQ(d->activeScene(), scenes::kMainMenuScene);  // choosing starts nothing
    }
    // The choice outlives the menu.
    Device d;
    startAtMenu(d);
    ASSERT_TRUE(tap(d, "ComputerStrengthButton"));
    d->loadScene(scenes::kMainMenuScene);
    d.run(0.2);
    EXPECT_EQ(textOf(d, "ComputerStrengthButtonLabel"), "Strong");
}

TEST(MainMenu, TheNameIsStoredAsTypedAndShowsAtOnce) {
    const std::string names[] = {"  Ada Lovelace ", "", std::string(300, 'x'), "Zoë"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Device d;
        startAtMenu(d);
        auto* field = onScreen(d, "PlayerNameField")->getComponent<InputField>();
        field->type(name);
        ASSERT_TRUE(tap(d, "SetNameButton"));
        EXPECT_TRUE(d->prefs().hasKey(kPlayerNickNameKey));
        EXPECT_EQ(d->prefs().getString(kPlayerNickNameKey), name);
        EXPECT_EQ(onScreen(d, "SetPlayerNickNamePanel"), nullptr);
        EXPECT_EQ(textOf(d, "PlayerNameText"), name);

        ASSERT_TRUE(tap(d, "SinglePlayerButton"));
        ASSERT_TRUE(tap(d, "MenuButton"));
        d.step();
        EXPECT_EQ(textOf(d, "PlayerNameText"), name);
        EXPECT_EQ(onScreen(d, "SetPlayerNickNamePanel"), nullptr);  // not asked again, even when empty
    }
}

TEST(MainMenu, ModeButtonsLoadTheirLaneScenes) {
    Device d;
    startAtMenu(d);
    ASSERT_TRUE(tap(d, "PlayWithAIButton"));
    d.step();
    EXPECT_EQ(d->activeScene(), scenes::kComputerLaneScene);

    Device other;
    startAtMenu(other);
    ASSERT_TRUE(tap(other, "SinglePlayerButton"));
    EXPECT_EQ(other->activeScene(), scenes::kSinglePlayerLaneScene);
}

TEST(MainMenu, StoreAndSettingsOpenAndClose) {
    Device d;
    startAtMenu(d);
    closeAd(d);
    ASSERT_TRUE(tap(d, "StoreButton"));
    EXPECT_NE(onScreen(d, "Store_Panel"), nullptr);
    ASSERT_TRUE(tap(d, "StoreCloseButton"));
    EXPECT_EQ(onScreen(d, "Store_Panel"), nullptr);
    ASSERT_TRUE(tap(d, "SettingsButton"));
    EXPECT_NE(onScreen(d, "SettingsPanel"), nullptr);
    ASSERT_TRUE(tap(d, "SettingsCloseButton"));
    EXPECT_EQ(onScreen(d, "SettingsPanel"), nullptr);
}

// Stands in for the online package's component, to see that the menu hands the cancel over.
class RecordingConnection : public Component, public CancellableConnection {
  public:
    int cancels = 0;
    int activations = 0;
    void onEnable() override { ++activations; }
    void CancelConnection() override {
        ++cancels;
        gameObject().setActive(false);
    }
};

TEST(MainMenu, OnlineSearchActivatesTheConnectionObjectAndCancelEndsIt) {
    Device d;
    startAtMenu(d);
    MainMenuManager* menu = menuOf(d);
    GameObject* connection = menu->ConnectionObject.get();
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(connection->activeSelf());
    ASSERT_NE(connection->getComponent<PhotonManager>(), nullptr);
    d->destroy(connection->getComponent<PhotonManager>());
    d.step();

    // Without a connection component the menu still takes the search off the screen.
    ASSERT_TRUE(tap(d, "MultiplayerButton"));
    EXPECT_TRUE(connection->activeInHierarchy());
    connection->findChild("ConnectingPanel")->setActive(true);  // as the connection would
    ASSERT_TRUE(tap(d, "ConnectingPanelCancel"));
    EXPECT_FALSE(connection->activeSelf());
    for (GameObject* panel : connection->children())
        EXPECT_FALSE(panel->activeSelf()) << panel->name;

    // With one, the cancel goes to it, and the next search starts afresh.
    auto* conn = connection->addComponent<RecordingConnection>();
    ASSERT_TRUE(tap(d, "MultiplayerButton"));
    EXPECT_EQ(conn->activations, 1);
    menu->CancelConnection();
    EXPECT_EQ(conn->cancels, 1);
    EXPECT_FALSE(connection->activeSelf());
    ASSERT_TRUE(tap(d, "MultiplayerButton"));
    EXPECT_EQ(conn->activations, 2);
}

void pressBack(Device& d) {
    d.input().keyDown(InputSystem::kEscapeKey);
    d.input().keyUp(InputSystem::kEscapeKey);
    d.step();
}

TEST(MainMenu, BackClosesTheOpenPanelAndOtherwiseAsksToQuit) {
    Device d;
    auto& system = d->addSystem<SystemServices>();
    d->prefs().setString(kPlayerNickNameKey, "Ada");
    startAtMenu(d);
    closeAd(d);
    struct Case {
        const char* button;
        const char* panel;
    };
    for (Case c : {Case{"StoreButton", "Store_Panel"}, Case{"ChangeAvatarButton", "SelectAvatar_Panel"},
                   Case{"SettingsButton", "SettingsPanel"}, Case{"MultiplayerButton", "Connection"}}) {
        ASSERT_TRUE(tap(d, c.button));
        ASSERT_NE(onScreen(d, c.panel), nullptr) << c.panel;
        pressBack(d);
        EXPECT_EQ(onScreen(d, c.panel), nullptr) << c.panel;
        EXPECT_EQ(onScreen(d, "QuitPanel"), nullptr) << "one press closes one thing: " << c.panel;
    }

    // The stats screens step back one at a time.
    ASSERT_TRUE(tap(d, "StatsButton"));
    ASSERT_TRUE(tap(d, "HistoryButton"));
    pressBack(d);
    EXPECT_EQ(onScreen(d, "HistoryPanel"), nullptr);
    EXPECT_NE(onScreen(d, "StatsPanel"), nullptr);
    pressBack(d);
    EXPECT_EQ(onScreen(d, "StatsPanel"), nullptr);
    EXPECT_EQ(onScreen(d, "QuitPanel"), nullptr);

    // An interstitial over the menu closes first, and that press does nothing else.
    d.run(5);
    ASSERT_TRUE(tap(d, "SinglePlayerButton"));
    ASSERT_TRUE(tap(d, "MenuButton"));
    d.step();
    ASSERT_NE(adsOf(d).interstitialOverlay(), nullptr);
    pressBack(d);
    EXPECT_EQ(adsOf(d).interstitialOverlay(), nullptr);
    EXPECT_EQ(onScreen(d, "QuitPanel"), nullptr);

    pressBack(d);
    ASSERT_NE(onScreen(d, "QuitPanel"), nullptr);
    EXPECT_EQ(textOf(d, "QuitTitle"), "Quit Rollvane?");
    pressBack(d);
    EXPECT_EQ(onScreen(d, "QuitPanel"), nullptr) << "back again means no";
    pressBack(d);
    ASSERT_TRUE(tap(d, "QuitNoButton"));
    EXPECT_EQ(onScreen(d, "QuitPanel"), nullptr);
    EXPECT_FALSE(system.quitRequested());
    pressBack(d);
    ASSERT_TRUE(tap(d, "QuitYesButton"));
    EXPECT_TRUE(system.quitRequested());
}

// The name panel takes the keyboard as it opens and Enter answers it; the player card's name
// opens it again with the stored name to edit, and Cancel (offered only then) keeps the old one.
TEST(MainMenu, NameEntryTakesTheKeyboardEnterSubmitsAndTheCardRenames) {
    Device d;
    auto& ui = d->addSystem<UiSystem>();
    startAtMenu(d);
    closeAd(d);
    auto* field = onScreen(d, "PlayerNameField")->getComponent<InputField>();
    EXPECT_EQ(ui.focusedField(), field) << "the caret is in the field from the start";
    EXPECT_EQ(onScreen(d, "CancelNameButton"), nullptr) << "the first-run question must be answered";
    ui.textInput("Ada");
    ui.editKey("return");
    d.step();
    EXPECT_EQ(d->prefs().getString(kPlayerNickNameKey), "Ada");
    EXPECT_EQ(onScreen(d, "SetPlayerNickNamePanel"), nullptr);
    EXPECT_EQ(textOf(d, "PlayerNameText"), "Ada");

    ASSERT_TRUE(tap(d, "RenameButton"));
    ASSERT_NE(onScreen(d, "SetPlayerNickNamePanel"), nullptr);
    EXPECT_EQ(field->text, "Ada");
    EXPECT_EQ(ui.focusedField(), field);
    ui.editKey("backspace");
    ui.textInput("m");
    ASSERT_TRUE(tap(d, "CancelNameButton"));
    EXPECT_EQ(d->prefs().getString(kPlayerNickNameKey), "Ada");
    EXPECT_EQ(textOf(d, "PlayerNameText"), "Ada");

    ASSERT_TRUE(tap(d, "RenameButton"));
    EXPECT_EQ(field->text, "Ada") << "an edit given up is not kept";
    ui.textInput(" B.");
    d.step();
    ASSERT_TRUE(tap(d, "SetNameButton"));
    EXPECT_EQ(d->prefs().getString(kPlayerNickNameKey), "Ada B.");
    EXPECT_EQ(textOf(d, "PlayerNameText"), "Ada B.");
}

}  // namespace
}  // namespace rv
