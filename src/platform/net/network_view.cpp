/*
 * Gives an object its network identity and carries calls to it. setSceneViewId or assign supplies
 * the id, but registration waits until awake has run and a client exists, and onDestroy withdraws
 * it. Outgoing calls go through the client, while deliver runs the matching receivers registered
 * on this object.
 */
#include "platform/net/network_view.h"

#include "platform/core/engine.h"

namespace rv::net {

void NetworkView::setSceneViewId(std::uint32_t id) {
    // Unregister first, while the view still carries the id it was registered under.
    if (registered_ && client_) client_->unregisterView(this);
    registered_ = false;
    viewId_ = id;
    creator_ = 0;
    if (awoken_) registerWithClient();
}

void NetworkView::assign(std::uint64_t id, std::int32_t owner, std::uint8_t group, NetArgs data) {
    viewId_ = id;
    creator_ = owner;
    group_ = group;
    data_ = std::move(data);
}

void NetworkView::awake() {
    awoken_ = true;
    registerWithClient();
}

void NetworkView::registerWithClient() {
    client_ = NetworkClient::of(engine());
    // Id 0 means no identity yet; registered_ stops a repeated call from registering the view
    // twice.
    if (client_ && viewId_ != 0 && !registered_) {
        client_->registerView(this);
        registered_ = true;
    }
}

void NetworkView::onDestroy() {
    if (registered_ && client_) client_->unregisterView(this);
    registered_ = false;
}

std::int32_t NetworkView::ownerActor() const {
    NetworkClient* c = NetworkClient::of(engine());
    if (isSceneView()) return c ? c->masterActorNumber() : 0;
    return creator_;
}

bool NetworkView::isMine() const {
    NetworkClient* c = NetworkClient::of(engine());
    if (!c || !c->holdsRoom()) return false;
    std::int32_t owner = ownerActor();
    // Owner 0 means nobody, so it never counts as this client.
    return owner != 0 && owner == c->localActorNumber();
}

void NetworkView::rpcWith(const std::string& name, RpcTarget target, const NetArgs& args) {
    NetworkClient* c = NetworkClient::of(engine());
    if (c) {
        c->sendRpc(*this, name, target, args);
        return;
    }
    // A device without a network client: a call to everyone still runs here.
    if (target == RpcTarget::All) {
        std::string why;
        if (!deliver(name, args, why))
            engine().log().write("Remote call \"" + name + "\" on " + gameObject().name + ": " + why);
    }
}

bool NetworkView::deliver(const std::string& name, const NetArgs& args, std::string& why) {
    bool any = false;
    // Over a copy: a receiver may register more calls, or remove the object.
    std::vector<RpcEntry> entries = rpcs_;
    for (auto& e : entries) {
        if (e.name != name || !e.owner) continue;
        any = true;
        // Stops at the first refusal: if the second of three receivers refuses, the first has
        // already run and the third does not.
        if (!e.invoke(args, why)) return false;
    }
    if (!any) why = "no receiver for it on this object";
    return any;
}

}  // namespace rv::net
