/*
 * Lets only objects with the ball tag through, tells the shared match if there is one, and starts
 * the delayed removal either way.
 */
#include "computer_match/pins_box_ai.h"

#include "computer_match/ai_multiplayer.h"
#include "lane/lane_names.h"
#include "platform/core/engine.h"

namespace rv {

void Pins_Box_AI::onTriggerEnter(Collider& other) {
    if (other.gameObject().tag != lane_names::kBallTag) return;
    if (AI_Multiplayer* match = AI_Multiplayer::instance(engine()).get()) match->RoundPlayed();
    startSequence(DactivateBall(Ref<Collider>(&other)));
}

Sequence Pins_Box_AI::DactivateBall(Ref<Collider> col) {
    co_await wait(kRemovalDelay);
    // The ball may already be gone after the wait, hence the check.
    if (Collider* c = col.get()) engine().destroy(&c->gameObject());
}

}  // namespace rv
