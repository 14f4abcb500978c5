/*
 * Maps the room's network callbacks to one notice panel: show() for an interruption on either
 * side, hide() for each way it can end. awake() registers for the callbacks, and start() hides the
 * panel whatever state the scene gave it.
 */
#include "online/rejoin_notice.h"

#include "online/game_manager_multiplayer.h"
#include "platform/core/engine.h"
#include "platform/net/network_client.h"

namespace rv {

void RejoinNotice::awake() {
    if (net::NetworkClient* net = net::NetworkClient::of(engine())) net->addCallbacks(this);
}

void RejoinNotice::start() {
    hide();
}

void RejoinNotice::show(const std::string& text) {
    if (Text* t = NoticeText.get()) t->text = text;
    if (GameObject* p = NoticePanel.get()) p->setActive(true);
}

void RejoinNotice::hide() {
    if (GameObject* p = NoticePanel.get()) p->setActive(false);
}

void RejoinNotice::onPlayerAway(const net::Player& player, bool away) {
    if (away)
        show(waitingFor(player.nickName));
    else
        hide();
}

void RejoinNotice::onConnectionInterrupted() {
    show(kReconnecting);
}

void RejoinNotice::onRoomRejoined() {
    hide();
    // The other player may have gone on during the gap, so the match state is requested only once
    // back in the room.
    if (GameManagerMultiplayer* gm = GameManagerMultiplayer::instance(engine()).get())
        gm->RequestMatchState();
}

void RejoinNotice::onPlayerLeft(const net::Player&) {
    hide();
}

void RejoinNotice::onDisconnected(net::DisconnectCause) {
    hide();
}

}  // namespace rv
