#include "frontend/level_manager.h"

#include <string>

#include "computer_match/ai_multiplayer.h"
#include "online/game_manager_multiplayer.h"
#include "platform/core/engine.h"
#include "platform/net/network_client.h"

namespace rv {

namespace {
void show(const Ref<GameObject>& panel, bool on) {
    if (GameObject* p = panel.get()) p->setActive(on);
}
}  // namespace

void LevelManager::start() {
    Paused = false;
    // Only the online lane listens: a room left open after an online match must not send the
    // player of a later offline game back to the menu.
    if (engine().activeScene() == kOnlineLaneScene)
        if (net::NetworkClient* net = net::NetworkClient::of(engine())) net->addCallbacks(this);
}

void LevelManager::onEnterBackground() {
    if (!Paused) PauseGame();
}

void LevelManager::onPlayerLeft(const net::Player& player) {
    const std::string message =
        "Plaer Left \n \n" + player.nickName + " Left the game \n You will be re directed to main menu";
    show(PlayerLeftPanel, true);
    if (Text* t = PlayerLeftText.get()) t->text = message;
    startSequence(GotoMainMenu());
}

void LevelManager::onDisconnected(net::DisconnectCause cause) {
    if (cause == net::DisconnectCause::ClientRequest) return;
    show(PlayerLeftPanel, true);
    if (Text* t = PlayerLeftText.get())
        t->text = std::string("Connection Lost \n \nThe match cannot go on (") + net::toString(cause) +
                  ") \n You will be re directed to main menu";
    startSequence(GotoMainMenu());
}

Sequence LevelManager::GotoMainMenu() {
    co_await wait(kRedirectSeconds);
    if (net::NetworkClient* net = net::NetworkClient::of(engine())) net->disconnect();
    engine().loadScene(kMainMenuScene);
}

void LevelManager::PauseGame() {
    if (Paused) {
        Paused = false;
        engine().setTimeScale(1);
        show(PausePanel, false);
    } else {
        Paused = true;
        show(PausePanel, true);
        engine().setTimeScale(0);
    }
}

void LevelManager::Restart() {
    engine().setTimeScale(1);
    engine().loadScene(engine().activeScene());
}

void LevelManager::MainMenu() {
    engine().setTimeScale(1);
    // Leaving the online lane leaves the match: the other player is told at once, and nothing the
    // other device still sends can reach this one's menu.
    if (engine().activeScene() == kOnlineLaneScene)
        if (net::NetworkClient* net = net::NetworkClient::of(engine())) net->disconnect();
    engine().loadScene(kMainMenuScene);
}

void LevelManager::ShowGameOverPanel(int PlayerScore) {
    show(GameOverPanel, true);
    if (Text* t = PlayerScoreText.get()) t->text = "Your Score : \n" + std::to_string(PlayerScore);
}

void LevelManager::showComputerResult(const Ref<GameObject>& panel, const Ref<Text>& text) {
    show(panel, true);
    AI_Multiplayer* m = AI_Multiplayer::instance(engine()).get();
    if (!m) return;
    if (Text* t = text.get())
        t->text = "Your score : " + std::to_string(m->Player_1_TotalScore) + "\n" + m->SelectedOpponentName +
                  " Score : " + std::to_string(m->AI_TotalScore);
}

void LevelManager::showOnlineResult(const Ref<GameObject>& panel, const Ref<Text>& text) {
    show(panel, true);
    GameManagerMultiplayer* m = GameManagerMultiplayer::instance(engine()).get();
    net::NetworkClient* net = net::NetworkClient::of(engine());
    if (!m || !net) return;
    std::vector<net::Player> others = net->playerListOthers();
    if (others.empty()) return;
    const bool master = net->isMasterClient();
    const int local = master ? m->Player_1_TotalScore : m->Player_2_TotalScore;
    const int other = master ? m->Player_2_TotalScore : m->Player_1_TotalScore;
    if (Text* t = text.get())
        t->text = "Scores\n " + net->nickname() + " : " + std::to_string(local) + "\n " +
                  others.front().nickName + " : " + std::to_string(other);
}

void LevelManager::You_Win_MP() {
    showOnlineResult(YouWinPanel_MP, ScoreDetails_YouWin_MP);
}
void LevelManager::You_Lose_MP() {
    showOnlineResult(YOuLosePanel_MP, ScoreDetails_YouLose_MP);
}
void LevelManager::Draw_MP() {
    showOnlineResult(DrawPanel_MP, ScoreDetails_DrawPanel);
}

void LevelManager::YouWinPanel_AI() {
    showComputerResult(YouWinPanel_MP, ScoreDetails_YouWin_MP);
}
void LevelManager::YouLosePanel_AI() {
    showComputerResult(YOuLosePanel_MP, ScoreDetails_YouLose_MP);
}
void LevelManager::Draw_AI() {
    showComputerResult(DrawPanel_MP, ScoreDetails_DrawPanel);
}

}  // namespace rv
