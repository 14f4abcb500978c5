#include "frontend/level_manager.h"

#include <string>

#include "platform/core/engine.h"

namespace rv {

namespace {
void show(const Ref<GameObject>& panel, bool on) {
    if (GameObject* p = panel.get()) p->setActive(on);
}
}  // namespace

void LevelManager::start() {
    Paused = false;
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
    engine().loadScene(kMainMenuScene);
}

void LevelManager::ShowGameOverPanel(int PlayerScore) {
    show(GameOverPanel, true);
    if (Text* t = PlayerScoreText.get()) t->text = "Your Score : \n" + std::to_string(PlayerScore);
}

}  // namespace rv
