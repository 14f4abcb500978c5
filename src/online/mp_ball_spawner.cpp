/*
 * Asks once whether this device is the master, so the ball and its spawn point always match;
 * without a network client or spawn point, nothing is created.
 */
#include "online/mp_ball_spawner.h"

#include "platform/core/engine.h"
#include "platform/net/network_client.h"

namespace rv {

void MP_BallSpawner::start() {
    net::NetworkClient* net = net::NetworkClient::of(engine());
    if (!net) return;
    const bool master = net->isMasterClient();
    GameObject* at = (master ? Player_1_BallTransForm : Player_2_BallTransform).get();
    if (!at) return;
    net->instantiate(master ? BallPrefabPlayer_1 : BallPrefabPlayer_2, at->position(), at->rotation(), 0);
}

}  // namespace rv
