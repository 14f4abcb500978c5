/*
 * Runs the search as a chain of network callbacks. Once connected it tries a random room, creates
 * one if that fails, and on joining publishes the player's choices and shows the waiting panel.
 * Another player's arrival hides the room and, after a delay, sends the remote call that loads the
 * lane. Beside this chain runs a timed watch on the connection; attempt_ tells it whether its
 * search is still the current one, and unreachable_ keeps a reported failure on screen until the
 * next try.
 */
#include "online/photon_manager.h"

#include "frontend/avatars.h"
#include "frontend/ball_skin_store.h"
#include "frontend/main_menu_manager.h"
#include "online/online_names.h"
#include "platform/core/engine.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"

namespace rv {

net::NetworkClient* PhotonManager::client() const {
    return net::NetworkClient::of(engine());
}

void PhotonManager::showPanels(bool connecting, bool searching) {
    if (GameObject* p = ConnectingPanel.get()) p->setActive(connecting);
    if (GameObject* p = SearchingGorPlayerPanel.get()) p->setActive(searching);
}

void PhotonManager::awake() {
    if (net::NetworkClient* net = client()) net->addCallbacks(this);
    // The handler is tied to this object's view, the same one StartMultiplayerGame sends through;
    // with no view, that step sends nothing.
    if (auto* view = gameObject().getComponent<net::NetworkView>())
        view->addRpc(kLoadSceneRpc, this, &PhotonManager::LoadScene);
    else
        engine().log().write("PhotonManager on \"" + gameObject().name +
                             "\" has no network view; the match cannot be started from here");
}

void PhotonManager::onEnable() {
    if (net::NetworkClient* net = client()) net->disconnect();
    ConnectToServer();
}

void PhotonManager::ConnectToServer() {
    engine().log().write("Connecting To Photon Server");
    // Has to be cleared for each try, since onDisconnected stays silent while it is set.
    unreachable_ = false;
    if (Text* t = ConnectingText.get()) t->text = kConnectingMessage;
    if (GameObject* b = RetryButton.get()) b->setActive(false);
    // The new number retires the watch of an earlier try. If try 1 is followed by a retry after 6
    // seconds, watch 1 wakes at 10 seconds, finds attempt_ at 2 and ends, leaving try 2 its full
    // time.
    startSequence(WatchReach(++attempt_));
    if (net::NetworkClient* net = client()) {
        // A connection still being made counts too: the package refuses a second connect.
        if (net->state() != net::ClientState::Disconnected) net->disconnect();
        net->connect(kGameVersion);
    } else {
        // The watch is already running, so even here the connecting panel changes to the
        // unreachable message once the time is up.
        engine().log().write("This device has no network client; the online search cannot connect");
    }
    showPanels(true, false);
}

void PhotonManager::onReadyForMatchmaking() {
    UpdatePlayerNames();
    if (net::NetworkClient* net = client()) net->joinRandomRoom();
}

void PhotonManager::onLobbyEntered() {
    engine().log().write("Connected to photon");
    if (net::NetworkClient* net = client()) net->joinRandomRoom();
}

void PhotonManager::onRandomJoinFailed(net::proto::ErrorCode, const std::string&) {
    engine().log().write("Joining to random room has failed!");
    // The error code is not looked at: whatever the reason for the failed join, the player gets a
    // new room to wait in.
    if (net::NetworkClient* net = client()) net->createRoom();
}

void PhotonManager::onRoomCreated() {
    engine().log().write("room created");
}

void PhotonManager::onRoomJoined() {
    engine().log().write("Joined Room");
    if (net::NetworkClient* net = client()) {
        Prefs& prefs = engine().prefs();
        // The lane scene has no access to this menu object, so the avatar and ball travel as
        // player properties. With no ball chosen yet, the default number is sent.
        net->setLocalPlayerProperties(
            {{GamePlayAvatar_MP::kAvatarProperty,
              static_cast<std::int32_t>(prefs.getInt(kSelectedAvatarKey))},
             {OnlineBallSkin::kBallProperty,
              static_cast<std::int32_t>(prefs.getInt(kSelectedBallKey, kDefaultBallNumber))}});
        net->setNickname(prefs.getString(kPlayerNickNameKey));
    }
    showPanels(false, true);
    UpdatePlayerNames();
}

void PhotonManager::onPlayerEntered(const net::Player&) {
    UpdatePlayerNames();
    if (net::NetworkClient* net = client()) net->setRoomVisible(false);
    startSequence(StartMultiplayerGame());
}

void PhotonManager::onPlayerNicknameChanged(const net::Player&) {
    UpdatePlayerNames();
}

// The master alone sees its own name and the separator, with the place below still open. A client
// that is not the master leaves the text as it is until another player is listed, because the
// master's name has to come first.
void PhotonManager::UpdatePlayerNames() {
    net::NetworkClient* net = client();
    Text* text = PlayersNamesText.get();
    if (!net || !text) return;
    const auto self = net->localPlayer();
    const std::string own = self ? self->nickName : net->nickname();
    const auto others = net->playerListOthers();
    const bool paired = net->playerList().size() >= 2 && !others.empty();
    if (net->isMasterClient()) {
        text->text = own + kNamesSeparator;
        if (paired) text->text += others.front().nickName;
    } else if (paired) {
        text->text = others.front().nickName + kNamesSeparator + own;
    }
}

Sequence PhotonManager::StartMultiplayerGame() {
    co_await wait(kStartDelaySeconds);
    // The view is looked up after the wait, so no pointer is held across it. The call goes to All,
    // which includes the sender, so this device loads the lane through LoadScene too.
    if (auto* view = gameObject().getComponent<net::NetworkView>())
        view->rpc(kLoadSceneRpc, net::RpcTarget::All);
}

void PhotonManager::LoadScene() {
    if (net::NetworkClient* net = client()) net->loadScene(online_names::kOnlineLaneScene);
}

void PhotonManager::CreateNewRoom(const std::string&) {
    net::NetworkClient* net = client();
    if (!net) return;
    net::RoomOptions options;
    options.maxPlayers = kNewRoomMaxPlayers;
    net->createRoom(options);
}

Sequence PhotonManager::WatchReach(int attempt) {
    co_await wait(kReachLimitSeconds);
    net::NetworkClient* net = client();
    // A missing client counts as not connected, so the player is told in that case as well.
    if (attempt != attempt_ || (net && net->isConnected())) co_return;
    if (net) net->disconnect();
    showUnreachable();
}

void PhotonManager::showUnreachable(const char* message) {
    ++attempt_;  // the running watch has nothing more to say
    // From here on onDisconnected returns early, so a later disconnect cannot replace the message
    // shown now, such as the one for a full server.
    unreachable_ = true;
    engine().log().write(message);
    showPanels(true, false);
    if (Text* t = ConnectingText.get()) t->text = message;
    if (GameObject* b = RetryButton.get()) b->setActive(true);
}

void PhotonManager::onDisconnected(net::DisconnectCause cause) {
    // Disconnects made by this class itself, as on a retry or a cancel, arrive as ClientRequest
    // and are not failures to show.
    if (cause == net::DisconnectCause::ClientRequest || unreachable_) return;
    showUnreachable(cause == net::DisconnectCause::ServerFull ? kServerFullMessage : kUnreachableMessage);
}

void PhotonManager::Retry() {
    ConnectToServer();
}

void PhotonManager::CancelConnection() {
    if (net::NetworkClient* net = client()) net->disconnect();
    showPanels(false, false);
    // Switching the object off last lets the next activation run onEnable, which begins a fresh
    // search.
    gameObject().setActive(false);
}

}  // namespace rv
