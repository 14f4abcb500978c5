// ENet's timing tuned for a realtime match on a slow or lossy link. The client applies both; the
// server applies the throttle, and prompt resends only to the first tries of each datagram and
// only to a peer that takes in what it is sent (see EnetServer::keepResendsPrompt): a receiver
// that reads slowly is left to ENet's backoff, which keeps it from costing the server more.
//
// Resends: ENet sends a reliable datagram again after the mean round trip plus four times its
// variance, and doubles that wait with every further try. On a jittery or lossy link the
// variance estimate pushes the first resend well past two round trips, and every later remote
// call of the ordered channel waits behind the lost one. keepResendsPrompt keeps the first wait
// at about a round trip and a quarter and every later one at no more than one and a half times
// that, so a loss costs little more than one round trip. The server answers a client at once, so
// the client's own measurements are steady enough for this. Call it every frame: ENet
// re-estimates the variance with every acknowledgement and doubles waits as it resends.
//
// Throttle: by default ENet answers rising round trips by dropping unreliable datagrams (the
// state streams) before they are sent and by narrowing the window of reliable data in flight.
// A match sends little; configureForRealtime leaves both at full width, so what is lost is only
// what the link loses. Call it once, when the connection is up.
#pragma once

#include <enet/enet.h>

#include <algorithm>

namespace rv::net {

inline void configureForRealtime(ENetPeer* peer) {
    if (!peer) return;
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE,
                                 0);
}

// `maxAttempts`: datagrams already sent that many times keep ENet's own, doubling wait.
inline void keepResendsPrompt(ENetPeer* peer, enet_uint16 maxAttempts = 0xFFFF) {
    if (!peer || peer->state != ENET_PEER_STATE_CONNECTED) return;
    // Not below what ENet's timer granularity and a busy frame add to an acknowledgement.
    constexpr enet_uint32 kMinVarianceMs = 5;
    peer->roundTripTimeVariance =
        std::min(peer->roundTripTimeVariance, std::max(kMinVarianceMs, peer->roundTripTime / 16));
    const enet_uint32 first = peer->roundTripTime + 4 * peer->roundTripTimeVariance;
    const enet_uint32 longest = first + first / 2;
    for (ENetListIterator it = enet_list_begin(&peer->sentReliableCommands);
         it != enet_list_end(&peer->sentReliableCommands); it = enet_list_next(it)) {
        auto* command = reinterpret_cast<ENetOutgoingCommand*>(it);
        if (command->sendAttempts > maxAttempts) continue;
        command->roundTripTimeout = std::min(command->roundTripTimeout, longest);
    }
}

}  // namespace rv::net
