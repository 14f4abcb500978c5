#include "lane/pins_box.h"

#include "lane/game_manager.h"
#include "lane/lane_names.h"
#include "online/game_manager_multiplayer.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"

namespace rv {

void PinsBox::onTriggerEnter(Collider& other) {
    GameObject& ball = other.gameObject();
    if (ball.tag != lane_names::kBallTag) return;
    const int scene = engine().activeScene();
    engine().destroy(&ball, kBallRemovalDelay);
    if (scene == lane_names::kOnlineLaneScene) {
        if (GameManagerMultiplayer* gm = GameManagerMultiplayer::instance(engine()).get()) gm->RoundPlayed();
        return;
    }
    if (GameManager* gm = GameManager::instance(engine()).get()) gm->RoundPlayed();
}

}  // namespace rv
