// The main menu's controller: asks for an interstitial each time the menu starts, shows the name
// panel on first run, keeps the sound switch and its label, and launches the three modes. Its
// operations are bound to the menu's buttons. Beside "Play vs Computer" a small button steps
// through the computer's strengths and names the one chosen.
#pragma once

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/ref.h"
#include "platform/ui/widgets.h"

namespace rv {

inline constexpr const char* kPlayerNickNameKey = "PlayerNickName";
// The sound button names the state a press leads to.
inline constexpr const char* kSoundOffLabel = "Sound : OFF";
inline constexpr const char* kSoundOnLabel = "Sound : ON";

class MainMenuManager : public Component {
  public:
    Ref<GameObject> MultiplayerPanel;
    Ref<GameObject> SettingsPanel;
    Ref<GameObject> SetPlayerNickNamePanel;
    Ref<InputField> PlayerNameField;
    // Carries the connection component; inactive while no online search runs.
    Ref<GameObject> ConnectionObject;
    Ref<GameObject> Store_Panel;
    Ref<Text> AudioButtonText;
    Ref<Text> ComputerStrengthText;

    void start() override;

    void PlayeSinglePlayer();
    void PlayWithAI();
    void PlayMultiplayer();
    void CancelConnection();
    void SetPlayerName();
    void StorePanel(bool x);
    void AudioOnOff();
    // Easy, fair, strong, and round again; stored at once.
    void NextComputerStrength();
    void Settings();
};

}  // namespace rv
