/*
 * Registers the component as its view's observer in awake() and looks up the match controller
 * beside it in start().
 */
#include "online/scoring_sync.h"

#include "online/game_manager_multiplayer.h"
#include "platform/core/game_object.h"

namespace rv {

void ScoringSync::awake() {
    if (auto* v = gameObject().getComponent<net::NetworkView>()) v->observe(this);
}

void ScoringSync::start() {
    GMM = gameObject().getComponent<GameManagerMultiplayer>();
}

}  // namespace rv
