#include "frontend/main_menu_manager.h"

#include "frontend/ads_manager.h"
#include "frontend/cancellable_connection.h"
#include "frontend/computer_strength.h"
#include "frontend/sound_setting.h"
#include "platform/core/engine.h"

namespace rv {

namespace {
constexpr int kSinglePlayerLaneScene = 2;
constexpr int kComputerLaneScene = 4;
}  // namespace

void MainMenuManager::start() {
    Engine& e = engine();
    requestInterstitial(e);
    if (!e.prefs().hasKey(kPlayerNickNameKey))
        if (GameObject* p = SetPlayerNickNamePanel.get()) p->setActive(true);
    if (!e.prefs().hasKey(kSoundVolumeKey)) e.prefs().setInt(kSoundVolumeKey, 1);
    if (Text* label = AudioButtonText.get())
        label->text = e.prefs().getInt(kSoundVolumeKey) != 0 ? kSoundOffLabel : kSoundOnLabel;
    if (Text* label = ComputerStrengthText.get())
        label->text = computerStrengthLabel(computerStrength(e.prefs()));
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
    engine().prefs().setString(kPlayerNickNameKey, name);
    if (GameObject* p = SetPlayerNickNamePanel.get()) p->setActive(false);
}

void MainMenuManager::StorePanel(bool x) {
    if (GameObject* p = Store_Panel.get()) p->setActive(x);
}

void MainMenuManager::AudioOnOff() {
    Prefs& prefs = engine().prefs();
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
    const auto next = static_cast<ComputerStrength>((static_cast<int>(computerStrength(prefs)) + 1) % 3);
    prefs.setInt(kComputerStrengthKey, static_cast<int>(next));
    if (Text* label = ComputerStrengthText.get()) label->text = computerStrengthLabel(next);
}

void MainMenuManager::Settings() {}

}  // namespace rv
