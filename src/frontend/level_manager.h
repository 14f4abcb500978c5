// The frame around a match in every lane scene: pause, restart, back to the menu, and the
// end-of-match panels. It sits on the same object as the scene's match controller.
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

    static constexpr double kRedirectSeconds = 3.0;

    void start() override;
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

  private:
    void showComputerResult(const Ref<GameObject>& panel, const Ref<Text>& text);
    void showOnlineResult(const Ref<GameObject>& panel, const Ref<Text>& text);
};

}  // namespace rv
