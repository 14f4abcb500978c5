// The main menu's controller: asks for an interstitial each time the menu starts, shows the name
// panel on first run, keeps the sound switch and its label, and launches the three modes. Its
// operations are bound to the menu's buttons.
//
// The back key (a phone's back button, Escape on a desktop) closes whichever panel is open
// (an online search is cancelled, the stats screens step back one at a time) and, with none
// open, asks whether to quit.
//
// Beside "Play vs Computer" a small button steps through the computer's strengths and names the
// one chosen.
#pragma once

#include "frontend/stats_screen.h"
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
    // Panels of the menu besides the ones above: the avatar chooser, and the quit question.
    Ref<GameObject> AvatarChooserPanel;
    Ref<GameObject> QuitPanel;
    // The name panel's way out without storing, offered only when renaming.
    Ref<GameObject> NameCancelButton;
    // The stats screen with its history list and stored sheets.
    Ref<StatsScreen> Stats;
    Ref<Text> ComputerStrengthText;

    void start() override;
    void update() override;

    void PlayeSinglePlayer();
    void PlayWithAI();
    void PlayMultiplayer();
    void CancelConnection();
    void SetPlayerName();
    // The player card's rename: the name panel again, holding the stored name to edit.
    void RenamePlayer();
    void CancelRename();
    void StorePanel(bool x);
    void AudioOnOff();
    // Easy, fair, strong, and round again; stored at once.
    void NextComputerStrength();
    void Settings();
    // The quit question's answers.
    void QuitGame();
    void StayInGame();
};

}  // namespace rv
