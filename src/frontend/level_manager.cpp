#include "frontend/level_manager.h"

#include <string>

#include "frontend/back_key.h"
#include "lane/lane_match.h"
#include "lane/score_sheet.h"
#include "lane/throw_replay.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/net/network_client.h"

namespace rv {

namespace {
void show(const Ref<GameObject>& panel, bool on) {
    if (GameObject* p = panel.get()) p->setActive(on);
}
bool shown(const Ref<GameObject>& panel) {
    const GameObject* p = panel.get();
    return p && p->activeInHierarchy();
}
// A sheet shows "-" (or its authored blank) in every first-throw cell until a throw is scored.
bool sheetHasThrow(const PlayerScoreTable& sheet) {
    for (const RoundUI& row : sheet.Table)
        if (const Text* t = row.Frame_1_Text.get(); t && !t->text.empty() && t->text != "-") return true;
    return false;
}
}  // namespace

void LevelManager::start() {
    Paused = false;
    // Only the online lane listens: a room left open after an online match must not send the
    // player of a later offline game back to the menu.
    if (engine().activeScene() == kOnlineLaneScene)
        if (net::NetworkClient* net = net::NetworkClient::of(engine())) net->addCallbacks(this);
}

void LevelManager::update() {
    if (!backKeyForTheGame(engine())) return;
    ThrowReplay* replay = engine().findObjectOfType<ThrowReplay>();
    if (replay && replay->playing())
        replay->Skip();
    else if (shown(RestartConfirmPanel))
        CancelRestart();
    else if (matchEnded())
        MainMenu();
    else
        PauseGame();
}

bool LevelManager::matchEnded() const {
    for (const Ref<GameObject>* p :
         {&GameOverPanel, &YouWinPanel_MP, &YOuLosePanel_MP, &DrawPanel_MP, &PlayerLeftPanel})
        if (shown(*p)) return true;
    return false;
}

bool LevelManager::GameInProgress() const {
    if (matchEnded()) return false;
    for (const PlayerScoreTable* sheet : engine().findObjectsOfType<PlayerScoreTable>())
        if (sheetHasThrow(*sheet)) return true;
    return false;
}

void LevelManager::AskRestart() {
    if (!GameInProgress() || !RestartConfirmPanel) {
        Restart();
        return;
    }
    holdingForRestart_ = !Paused;
    if (holdingForRestart_) engine().setTimeScale(0);
    show(RestartConfirmPanel, true);
}

void LevelManager::ConfirmRestart() {
    show(RestartConfirmPanel, false);
    Restart();
}

void LevelManager::CancelRestart() {
    show(RestartConfirmPanel, false);
    if (holdingForRestart_) engine().setTimeScale(1);
    holdingForRestart_ = false;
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
        // A press held into the pause lets go of what it held, without a throw.
        if (auto* input = engine().system<InputSystem>()) input->cancelPress();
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
    LaneMatch* m = LaneMatch::current(engine());
    if (!m) return;
    if (Text* t = text.get())
        t->text = "Your score : " + std::to_string(m->bowlerTotal(0)) + "\n" + m->opponentName() +
                  " Score : " + std::to_string(m->bowlerTotal(1));
}

void LevelManager::showOnlineResult(const Ref<GameObject>& panel, const Ref<Text>& text) {
    show(panel, true);
    LaneMatch* m = LaneMatch::current(engine());
    net::NetworkClient* net = net::NetworkClient::of(engine());
    if (!m || !net) return;
    std::vector<net::Player> others = net->playerListOthers();
    if (others.empty()) return;
    const bool master = net->isMasterClient();
    const int local = m->bowlerTotal(master ? 0 : 1);
    const int other = m->bowlerTotal(master ? 1 : 0);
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
