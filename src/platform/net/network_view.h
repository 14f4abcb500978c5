// A network view: the identity of an object across the clients of a room. It carries an id
// that is the same everywhere, an owner, and the object's remote calls and state stream.
//
// Scene views are placed by the scene builder with a fixed id (setSceneViewId, 1 and up) and
// belong to the room's master client. Views on objects made by NetworkClient::instantiate get
// their ids from the package and belong to the client that made them.
//
// Remote calls are delivered by name to the methods that components of the view's object
// registered, with typed arguments (bool, int, float, std::string, Vec3, Quat):
//
//   void awake() override {
//       auto* view = gameObject().getComponent<net::NetworkView>();
//       view->addRpc("ShowPlayerName", this, &TurnBanner::ShowPlayerName);   // void ShowPlayerName(int)
//   }
//   view->rpc("ShowPlayerName", net::RpcTarget::All, 2);
//
// A call whose arguments do not match the receiver's parameters is not delivered (one log line).
//
// State streams: components register as observers; on the owner's client they write values at
// the serialisation rate, on the others they read them back in the same order:
//
//   void onSerializeView(net::NetworkStream& s) override {
//       if (s.isWriting()) { s.sendNext(position); s.sendNext(rotation); }
//       else { s.receiveNext(PinPos); s.receiveNext(PinRot); }
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/net/network_client.h"
#include "platform/net/values.h"

namespace rv::net {

// What an observer writes to, or reads from, in one stream update.
class NetworkStream {
  public:
    NetworkStream(bool writing, std::int32_t sender, NetArgs values = {})
        : writing_(writing), sender_(sender), values_(std::move(values)) {}

    bool isWriting() const { return writing_; }
    bool isReading() const { return !writing_; }
    std::int32_t sender() const { return sender_; }

    template <class T>
    void sendNext(const T& v) {
        values_.push_back(toNetValue(v));
    }
    bool hasNext() const { return next_ < values_.size(); }
    // The next value, or null past the end.
    const NetValue* receiveNext() { return hasNext() ? &values_[next_++] : nullptr; }
    // Reads the next value into `out`; false (and `out` unchanged) when there is none or it is of
    // another kind, which is a fault of the stream and reported once per update.
    template <class T>
    bool receiveNext(T& out) {
        const NetValue* v = receiveNext();
        if (v)
            if (auto* p = std::get_if<T>(v)) {
                out = *p;
                return true;
            }
        if (fault_.empty())
            fault_ = "value " + std::to_string(next_) + " is " + (v ? kindName(*v) : "missing") +
                     ", read as " + kindName(NetValue(T{}));
        return false;
    }

    const NetArgs& values() const { return values_; }
    NetArgs takeValues() { return std::move(values_); }
    const std::string& fault() const { return fault_; }

  private:
    bool writing_;
    std::int32_t sender_;
    NetArgs values_;
    std::size_t next_ = 0;
    std::string fault_;
};

class StreamObserver {
  public:
    virtual ~StreamObserver() = default;
    virtual void onSerializeView(NetworkStream& stream) = 0;
};

class NetworkView : public Component {
  public:
    // Scene-authored id of a view placed in a scene; the same on every client.
    void setSceneViewId(std::uint32_t id);
    std::uint64_t viewId() const { return viewId_; }
    bool isSceneView() const { return viewId_ != 0 && viewId_ < proto::kSceneViewLimit; }
    // The owning actor: the creator, or the master client for scene views (0 outside a room).
    std::int32_t ownerActor() const;
    // This client owns the view.
    bool isMine() const;
    std::uint8_t group() const { return group_; }
    // The data given to instantiate(), on every client.
    const NetArgs& instantiationData() const { return data_; }

    // --- remote calls
    template <class C, class... A>
    void addRpc(const std::string& name, C* owner, void (C::*method)(A...));
    template <class... A>
    void rpc(const std::string& name, RpcTarget target, const A&... args) {
        NetArgs list{toNetValue(args)...};
        rpcWith(name, target, list);
    }
    void rpcWith(const std::string& name, RpcTarget target, const NetArgs& args);

    // --- state stream
    template <class T>
    void observe(T* component) {
        observers_.push_back(
            {Ref<Component>(static_cast<Component*>(component)), static_cast<StreamObserver*>(component)});
    }
    bool hasObservers() const { return !observers_.empty(); }

    void awake() override;
    void onDestroy() override;

  private:
    friend class NetworkClient;
    using Invoker = std::function<bool(const NetArgs&, std::string& why)>;
    struct RpcEntry {
        std::string name;
        Ref<Component> owner;
        Invoker invoke;
    };
    struct Observer {
        Ref<Component> owner;
        StreamObserver* observer;
    };

    template <class T>
    static constexpr bool kWireType =
        std::is_same_v<T, bool> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, float> ||
        std::is_same_v<T, std::string> || std::is_same_v<T, Vec3> || std::is_same_v<T, Quat>;

    template <class C, class... A, std::size_t... I>
    static bool call(C* owner, void (C::*method)(A...), const NetArgs& args, std::string& why,
                     std::index_sequence<I...>) {
        bool ok = true;
        (
            [&] {
                using T = std::decay_t<A>;
                if (ok && !std::holds_alternative<T>(args[I])) {
                    why = "argument " + std::to_string(I + 1) + " is " + kindName(args[I]) +
                          ", the receiver takes " + kindName(NetValue(T{}));
                    ok = false;
                }
            }(),
            ...);
        if (!ok) return false;
        (owner->*method)(std::get<std::decay_t<A>>(args[I])...);
        return true;
    }

    // Delivers a call to every registered receiver of `name`; false when there is none.
    bool deliver(const std::string& name, const NetArgs& args, std::string& why);
    void assign(std::uint64_t id, std::int32_t owner, std::uint8_t group, NetArgs data);
    void registerWithClient();

    std::uint64_t viewId_ = 0;
    std::int32_t creator_ = 0;  // dynamic views
    std::uint8_t group_ = 0;
    NetArgs data_;
    std::vector<RpcEntry> rpcs_;
    std::vector<Observer> observers_;
    bool registered_ = false;
    bool awoken_ = false;
    NetworkClient* client_ = nullptr;
    // Last stream update applied: sender and sequence, so an older one is never applied after it.
    std::int32_t streamSender_ = 0;
    std::uint32_t streamSequence_ = 0;
    bool streamSeen_ = false;
};

template <class C, class... A>
void NetworkView::addRpc(const std::string& name, C* owner, void (C::*method)(A...)) {
    static_assert(std::is_base_of_v<Component, C>, "remote calls are delivered to components");
    static_assert((kWireType<std::decay_t<A>> && ...),
                  "remote-call parameters are bool, int, float, std::string, Vec3 or Quat");
    rpcs_.push_back({name, Ref<Component>(static_cast<Component*>(owner)),
                     [owner, method](const NetArgs& args, std::string& why) {
                         if (args.size() != sizeof...(A)) {
                             why = std::to_string(args.size()) + " arguments, the receiver takes " +
                                   std::to_string(sizeof...(A));
                             return false;
                         }
                         return call(owner, method, args, why, std::index_sequence_for<A...>{});
                     }});
}

}  // namespace rv::net
