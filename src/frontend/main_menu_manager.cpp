/*
 * Turns the main menu's button presses and the back key into panel changes, stored settings and
 * scene loads. The nickname, the sound switch and the computer's strength live in the engine's
 * preferences: start() builds the labels from there, and the methods that change a setting write
 * the value and its label together. Whether a nickname is stored decides if the name panel is a
 * first-run question or a rename that can be cancelled.
 */
#include "frontend/main_menu_manager.h"

#include "frontend/ads_manager.h"
#include "frontend/avatars.h"
#include "frontend/back_key.h"
#include "frontend/cancellable_connection.h"
#include "frontend/computer_strength.h"
#include "frontend/sound_setting.h"
#include "frontend/stats_screen.h"
#include "platform/core/engine.h"
#include "platform/system/system.h"

namespace rv {

namespace {
constexpr int kSinglePlayerLaneScene = 2;
constexpr int kComputerLaneScene = 4;
// A panel under an inactive parent does not count as shown, and neither does an unset reference.
bool shown(const Ref<GameObject>& panel) {
    const GameObject* p = panel.get();
    return p && p->activeInHierarchy();
}
void hide(const Ref<GameObject>& panel) {
    if (GameObject* p = panel.get()) p->setActive(false);
}
}  // namespace

void MainMenuManager::start() {
    Engine& e = engine();
    requestInterstitial(e);
    if (!e.prefs().hasKey(kPlayerNickNameKey)) {
        // The first-run question has no way out but an answer.
        if (GameObject* c = NameCancelButton.get()) c->setActive(false);
        if (GameObject* p = SetPlayerNickNamePanel.get()) p->setActive(true);
    }
    // Written only when missing, so an earlier choice survives each return to the menu; without it
    // a first run would be silent.
    if (!e.prefs().hasKey(kSoundVolumeKey)) e.prefs().setInt(kSoundVolumeKey, 1);
    if (Text* label = AudioButtonText.get())
        label->text = e.prefs().getInt(kSoundVolumeKey) != 0 ? kSoundOffLabel : kSoundOnLabel;
    if (Text* label = ComputerStrengthText.get())
        label->text = computerStrengthLabel(computerStrength(e.prefs()));
}

void MainMenuManager::update() {
    // One press does one thing. Before a nickname is stored the rename branch fails, so the key
    // goes on to the later panels and, with none open, brings up the quit question. Stats->Back()
    // closes a screen as part of its own test, so its place in the chain matters.
    if (!backKeyForTheGame(engine())) return;
    // The topmost open panel first.
    if (shown(QuitPanel)) {
        StayInGame();
    } else if (shown(ConnectionObject)) {
        CancelConnection();
    } else if (shown(SetPlayerNickNamePanel) && engine().prefs().hasKey(kPlayerNickNameKey)) {
        CancelRename();  // the first-run panel stays until answered
    } else if (StatsScreen* stats = Stats.get(); stats && stats->Back()) {
        // closed the topmost of its screens
    } else if (shown(AvatarChooserPanel)) {
        hide(AvatarChooserPanel);
    } else if (shown(Store_Panel)) {
        StorePanel(false);
    } else if (shown(SettingsPanel)) {
        hide(SettingsPanel);
    } else if (GameObject* q = QuitPanel.get()) {
        q->setActive(true);
    }
}

void MainMenuManager::QuitGame() {
    hide(QuitPanel);
    if (SystemServices* sys = engine().system<SystemServices>())
        sys->quit();
    else
        engine().log().write("No system services on this device; quit ignored");
}

void MainMenuManager::StayInGame() {
    hide(QuitPanel);
}

void MainMenuManager::PlayeSinglePlayer() {
    engine().loadScene(kSinglePlayerLaneScene);
}

void MainMenuManager::PlayWithAI() {
    engine().loadScene(kComputerLaneScene);
}

void MainMenuManager::PlayMultiplayer() {
    if (GameObject* c = ConnectionObject.get()) c->setActive(true);
}

// A connection component, when there is one, is left to end the search. Otherwise the children are
// switched off as well as the object, since a child left on would show again as soon as
// PlayMultiplayer activates its parent.
void MainMenuManager::CancelConnection() {
    GameObject* c = ConnectionObject.get();
    if (!c) return;
    if (auto* connection = c->getComponent<CancellableConnection>()) {
        connection->CancelConnection();
        return;
    }
    // No connection component on the object: end the search on screen all the same.
    for (GameObject* panel : c->children())
        panel->setActive(false);
    c->setActive(false);
}

void MainMenuManager::SetPlayerName() {
    const std::string name = PlayerNameField ? PlayerNameField->text : std::string();
    // Storing the key also ends the first-run state that start() and update() test for.
    engine().prefs().setString(kPlayerNickNameKey, name);
    if (GameObject* p = SetPlayerNickNamePanel.get()) p->setActive(false);
    // The player card shows the new name at once.
    for (AvatarManager* avatars : engine().findObjectsOfType<AvatarManager>())
        avatars->ShowPlayerName();
}

void MainMenuManager::RenamePlayer() {
    if (InputField* f = PlayerNameField.get()) f->text = engine().prefs().getString(kPlayerNickNameKey);
    // start() may have hidden this button for the first-run question.
    if (GameObject* c = NameCancelButton.get()) c->setActive(true);
    if (GameObject* p = SetPlayerNickNamePanel.get()) p->setActive(true);
}

void MainMenuManager::CancelRename() {
    hide(SetPlayerNickNamePanel);
}

void MainMenuManager::StorePanel(bool x) {
    if (GameObject* p = Store_Panel.get()) p->setActive(x);
}

void MainMenuManager::AudioOnOff() {
    Prefs& prefs = engine().prefs();
    // Only 0 and 1 are switched; any other value leaves the setting and the label alone.
    const int v = prefs.getInt(kSoundVolumeKey);
    if (v == 0) {
        prefs.setInt(kSoundVolumeKey, 1);
        if (Text* label = AudioButtonText.get()) label->text = kSoundOffLabel;
    } else if (v == 1) {
        prefs.setInt(kSoundVolumeKey, 0);
        if (Text* label = AudioButtonText.get()) label->text = kSoundOnLabel;
    }
}

void MainMenuManager::NextComputerStrength() {
    Prefs& prefs = engine().prefs();
    // Relies on the strengths being numbered 0 to 2: 0 gives 1, 1 gives 2, and 2 gives (2 + 1) % 3
    // = 0.
    const auto next = static_cast<ComputerStrength>((static_cast<int>(computerStrength(prefs)) + 1) % 3);
    prefs.setInt(kComputerStrengthKey, static_cast<int>(next));
    if (Text* label = ComputerStrengthText.get()) label->text = computerStrengthLabel(next);
}

void MainMenuManager::Settings() {}

}  // namespace rv
