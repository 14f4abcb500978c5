// The frame around a match in every lane scene: pause, restart, back to the menu, and the
// end-of-match panels. It sits on the same object as the scene's match controller.
//
// The back key (a phone's back button, Escape on a desktop) opens and closes the pause card,
// skips an instant replay, answers "no" to an open restart question, and leaves a finished match
// for the menu. A restart asked for while a game is in progress waits for the player to confirm
// it.
#pragma once

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/ref.h"
#include "platform/net/network_callbacks.h"
#include "platform/ui/widgets.h"

namespace rv {

inline constexpr int kMainMenuScene = 1;
inline constexpr int kOnlineLaneScene = 3;

class LevelManager : public Component, public net::NetworkCallbacks {
  public:
    Ref<GameObject> GameOverPanel;
    Ref<GameObject> PausePanel;
    Ref<Text> PlayerScoreText;
    Ref<GameObject> PlayerLeftPanel;
    Ref<Text> PlayerLeftText;
    bool Paused = false;
    Ref<GameObject> YouWinPanel_MP;
    Ref<GameObject> YOuLosePanel_MP;
    Ref<GameObject> DrawPanel_MP;
    Ref<Text> ScoreDetails_YouWin_MP;
    Ref<Text> ScoreDetails_YouLose_MP;
    Ref<Text> ScoreDetails_DrawPanel;
    // Asks whether to throw the game in progress away; shown over everything else.
    Ref<GameObject> RestartConfirmPanel;

    static constexpr double kRedirectSeconds = 3.0;

    void start() override;
    void update() override;
    // Sent to the background mid-match (a call, the home button): paused as the pause button
    // does, so the pause card is up when the player comes back.
    void onEnterBackground() override;
    // The other player left the room (the online lane is the only scene played in a room).
    void onPlayerLeft(const net::Player& player) override;
    // The connection to the room service ended under the match (the service went away or the
    // network did): the match cannot go on, so the player is told and taken back to the menu.
    void onDisconnected(net::DisconnectCause cause) override;
    Sequence GotoMainMenu();

    void PauseGame();
    void Restart();
    void MainMenu();
    void ShowGameOverPanel(int PlayerScore);
    void YouWinPanel_AI();
    void YouLosePanel_AI();
    void Draw_AI();
    void You_Win_MP();
    void You_Lose_MP();
    void Draw_MP();

    // The lane's restart buttons: restarts at once when nothing would be lost, otherwise holds
    // the game and asks (ConfirmRestart restarts, CancelRestart goes back to where it was).
    void AskRestart();
    void ConfirmRestart();
    void CancelRestart();
    // At least one throw is on a sheet and no end-of-match panel is up.
    bool GameInProgress() const;

  private:
    bool matchEnded() const;
    bool holdingForRestart_ = false;  // the restart question stopped time, not the pause card
    void showComputerResult(const Ref<GameObject>& panel, const Ref<Text>& text);
    void showOnlineResult(const Ref<GameObject>& panel, const Ref<Text>& text);
};

}  // namespace rv
