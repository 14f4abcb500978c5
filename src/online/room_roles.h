// The two roles of an online match as the room holds them: player 1 is the master client and
// player 2 the first other player, the same on every device.
#pragma once

#include <optional>

#include "platform/net/network_client.h"

namespace rv {

struct RoomRoles {
    std::optional<net::Player> player1;
    std::optional<net::Player> player2;
};

inline RoomRoles roomRoles(const net::NetworkClient& net) {
    RoomRoles r;
    r.player1 = net.masterClient();
    if (!r.player1) return r;
    for (const net::Player& p : net.playerList())
        if (p.actorNumber != r.player1->actorNumber) {
            r.player2 = p;
            break;
        }
    return r;
}

}  // namespace rv
