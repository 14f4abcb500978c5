// Network views through a loopback room service: remote calls, networked creation and removal,
// state streams and the hold of delivery during a scene load.
#include <gtest/gtest.h>

#include <chrono>

#include "../../impairment/udp_relay.h"
#include "net_world.h"
#include "platform/net/network_transform.h"

namespace rv::test {
namespace {

using net::NetworkView;
using net::RpcTarget;
namespace proto = net::proto;

// What the receivers of one device heard, kept across scene loads.
struct Heard {
    // Entries stand in the order the calls ran, so the tests compare positions as well as
    // contents.
    std::vector<std::string> calls;
};

// Turns each delivered call into one line of text holding its arguments, and for Count its sender
// too. The lines go to the engine's Heard and not to a field here, because loading a scene builds
// a new controller with a new Receiver.
class Receiver : public Component {
  public:
    // The view is used without a null check, so the object must have its NetworkView first;
    // buildPin and placeController add it before the Receiver.
    void awake() override {
        auto* v = gameObject().getComponent<NetworkView>();
        v->addRpc("Count", this, &Receiver::Count);
        v->addRpc("Typed", this, &Receiver::Typed);
        v->addRpc("LoadScene", this, &Receiver::LoadScene);
    }
    void Count(int n) {
        engine().deviceValue<Heard>().calls.push_back(
            scene() + "Count " + std::to_string(n) + " from " +
            std::to_string(net::NetworkClient::of(engine())->currentRpcSender()));
    }
    void Typed(std::string s, Vec3 v, float f, bool b, Quat q) {
        engine().deviceValue<Heard>().calls.push_back("Typed " + s + " " + std::to_string(v.y) + " " +
                                                      std::to_string(f) + " " + (b ? "true" : "false") + " " +
                                                      std::to_string(q.w));
    }
    void LoadScene() { net::NetworkClient::of(engine())->loadScene(1); }
    // Marks lines written while scene 1 is active, as in "lane: Count 0 from 1". The scene load
    // test tells by it which scene a call ran in.
    std::string scene() const { return engine().activeScene() == 1 ? "lane: " : ""; }
};

// The pin's stream: the owner writes its pose, the others read it into PinPos / PinRot.
class PinSync : public Component, public net::StreamObserver {
  public:
    Vec3 PinPos;
    // Starts as all zeros, which is no rotation, so the later comparison with Quat{1, 0, 0, 0} can
    // hold only after a read has filled it.
    Quat PinRot{0, 0, 0, 0};
    int reads = 0;
    void awake() override { gameObject().getComponent<NetworkView>()->observe(this); }
    // Both branches must handle position and then rotation, since the values are taken in the
    // order they were sent. The raw peer below encodes its updates in the same order.
    void onSerializeView(net::NetworkStream& s) override {
        if (s.isWriting()) {
            s.sendNext(gameObject().position());
            s.sendNext(gameObject().rotation());
        } else {
            s.receiveNext(PinPos);
            s.receiveNext(PinRot);
            ++reads;
        }
    }
};

GameObject* buildBall(Engine& e) {
    GameObject* o = e.createObject("Ball");
    o->addComponent<NetworkView>();
    o->addComponent<net::NetworkTransform>();
    return o;
}

GameObject* buildPin(Engine& e) {
    GameObject* o = e.createObject("Pin");
    o->tag = "Pin";
    o->addComponent<NetworkView>();
    o->addComponent<PinSync>();
    o->addComponent<Receiver>();
    return o;
}

// A scene object with view 1, as a scene builder places it.
GameObject* placeController(Engine& e, const std::string& name) {
    GameObject* o = e.createObject(name);
    // Both scenes give their controller the same id, so a call addressed to view 1 while the menu
    // is active still finds a receiver once the lane has replaced it.
    o->addComponent<NetworkView>()->setSceneViewId(1);
    o->addComponent<Receiver>();
    return o;
}

// Two devices in one room, with the same templates and scenes registered on both, so that an
// object created by name on one can be built on the other.
class Views : public ::testing::Test {
  protected:
    void SetUp() override {
        a = &w.add("a");
        b = &w.add("b");
        for (auto* d : {a, b}) {
            d->engine->registerTemplate("Pin", buildPin);
            d->engine->registerTemplate("Ball", buildBall);
            d->engine->scenes().add(0, "menu", [](Engine& e) { placeController(e, "menu"); });
            d->engine->scenes().add(1, "lane", [](Engine& e) { placeController(e, "lane"); });
            d->engine->loadScene(0);
        }
        // The order of entry matters: a becomes actor 1 and master, b becomes actor 2. Expected
        // texts such as "from 1" and "left 2" rest on it.
        ASSERT_TRUE(w.enter(*a, "v1", true));
        ASSERT_TRUE(w.enter(*b, "v1", false));
        // b being in the room does not mean that a has heard of it yet, so the tests start only
        // once a lists both players.
        ASSERT_TRUE(w.pumpUntil([&] { return a->net->playerList().size() == 2; }));
    }
    // Looks the view up afresh on each use, because a pointer kept across a scene load would refer
    // to the old scene's controller.
    NetworkView* controller(NetWorld::Device& d) { return d.net->findView(1); }
    std::vector<std::string>& heard(NetWorld::Device& d) { return d.engine->deviceValue<Heard>().calls; }

    NetWorld w;
    NetWorld::Device* a = nullptr;
    NetWorld::Device* b = nullptr;
};

TEST_F(Views, CallToAllRunsHereInsideTheCallAndThereOnArrivalStampedWithTheSender) {
    ASSERT_NE(controller(*a), nullptr);
    EXPECT_TRUE(controller(*a)->isMine()) << "scene views belong to the master";
    EXPECT_FALSE(controller(*b)->isMine());

    controller(*a)->rpc("Count", RpcTarget::All, 1);
    EXPECT_EQ(heard(*a), (std::vector<std::string>{"Count 1 from 1"})) << "at once, inside the call";
    controller(*b)->rpc("Count", RpcTarget::Others, 2);
    EXPECT_EQ(heard(*b).size(), 0u) << "a call to the others does not run here";
    // The fourth argument is a double although Typed takes a float; the expected text below shows
    // that it is accepted and arrives as 2.000000.
    controller(*b)->rpc("Typed", RpcTarget::All, "hi", Vec3{0, 0.5f, 0}, 2.0, true, Quat{});

    // a hears three calls: its own Count 1, then b's Count 2 and Typed. b hears two: its own
    // Typed, run inside the call, and then Count 1, which arrives only now that rounds are pumped.
    ASSERT_TRUE(w.pumpUntil([&] { return heard(*a).size() == 3 && heard(*b).size() == 2; }));
    EXPECT_EQ(heard(*a)[1], "Count 2 from 2");
    EXPECT_EQ(heard(*a)[2], "Typed hi 0.500000 2.000000 true 1.000000");
    EXPECT_EQ(heard(*b)[0], heard(*a)[2]) << "b ran its own call at once";
    EXPECT_EQ(heard(*b)[1], "Count 1 from 1");
    // Extra rounds give a second delivery the time to show up.
    w.pump(5);
    EXPECT_EQ(heard(*a).size(), 3u) << "nothing delivered twice";
}

TEST_F(Views, ACallLeavesWhenItIsMadeNotAtTheNextSendTick) {
    // With one send tick a second, a call that waited for the tick would be held back noticeably.
    a->net->setSendRate(1);
    w.pump(3);
    const std::uint64_t before = w.server().service().stats().received;
    controller(*a)->rpc("Count", RpcTarget::Others, 5);
    // Only the server runs: a's frame, and with it the send tick, never comes.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Waits for the server's count of received messages to grow, using the real clock as a limit
    // so that a call that never left fails the test instead of hanging it.
    while (w.server().service().stats().received == before && std::chrono::steady_clock::now() < end)
        w.server().poll(1);
    EXPECT_GT(w.server().service().stats().received, before);
    ASSERT_TRUE(w.pumpUntil([&] { return heard(*b).size() == 1; }));
    EXPECT_EQ(heard(*b)[0], "Count 5 from 1");
}

TEST_F(Views, ThousandCallsArriveInOrder) {
    // All the calls are made before another round runs, so they pile up on the sender. Comparing
    // by index then shows a lost, repeated or swapped call at the first wrong position.
    for (int i = 0; i < 1000; ++i)
        controller(*a)->rpc("Count", RpcTarget::Others, i);
    ASSERT_TRUE(w.pumpUntil([&] { return heard(*b).size() == 1000; }, 10));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(heard(*b)[i], "Count " + std::to_string(i) + " from 1");
}

TEST_F(Views, CallsThatDoNotFitTheReceiverAreNotDelivered) {
    // Four calls that must fail, then one that fits. Calls arrive in order, so once 7 is heard the
    // earlier ones have been dealt with and the logs can be checked without a further wait.
    controller(*a)->rpc("Count", RpcTarget::Others, 1.5f);
    controller(*a)->rpc("Count", RpcTarget::Others);
    controller(*a)->rpc("Missing", RpcTarget::Others);
    // The 10000 characters alone exceed the 8192 bytes allowed, so this call is logged on a, the
    // sender. The other three are sent and logged on b, where the receiver is looked up.
    controller(*a)->rpc("Typed", RpcTarget::Others, std::string(10000, 'x'), Vec3{}, 1.0f, true, Quat{});
    controller(*a)->rpc("Count", RpcTarget::Others, 7);
    EXPECT_EQ(logCount(*a->engine, "its arguments exceed the server's limit of 8192 bytes"), 1u)
        << "too large to send: refused here rather than by the server";
    ASSERT_TRUE(w.pumpUntil([&] { return heard(*b).size() == 1; }));
    EXPECT_EQ(heard(*b)[0], "Count 7 from 1");
    EXPECT_EQ(logCount(*b->engine, "argument 1 is float, the receiver takes int"), 1u);
    EXPECT_EQ(logCount(*b->engine, "0 arguments, the receiver takes 1"), 1u);
    EXPECT_EQ(logCount(*b->engine, "\"Missing\" on view 1 (\"menu\") not delivered: no receiver"), 1u);
}

TEST_F(Views, CreationAppearsEverywhereWithOneIdAndOwnerAndOnlyTheOwnerRemovesIt) {
    GameObject* mine =
        a->net->instantiate("Pin", Vec3{1, 2, 3}, Quat::axisAngle({0, 1, 0}, 90), 0, {std::int32_t{42}});
    ASSERT_NE(mine, nullptr);
    auto* view = mine->getComponent<NetworkView>();
    EXPECT_EQ(view->ownerActor(), 1);
    EXPECT_TRUE(view->isMine());
    // The view id itself carries the creator's actor number.
    EXPECT_EQ(proto::viewActor(view->viewId()), 1);

    ASSERT_TRUE(w.pumpUntil([&] { return b->net->findView(view->viewId()) != nullptr; }));
    NetworkView* copy = b->net->findView(view->viewId());
    EXPECT_EQ(copy->ownerActor(), 1);
    EXPECT_FALSE(copy->isMine());
    EXPECT_EQ(copy->gameObject().position(), (Vec3{1, 2, 3}));
    EXPECT_EQ(copy->gameObject().tag, "Pin");
    ASSERT_EQ(copy->instantiationData().size(), 1u);
    EXPECT_EQ(std::get<std::int32_t>(copy->instantiationData()[0]), 42);

    // A client that joins later receives the live object.
    auto& c = w.add("c");
    c.engine->registerTemplate("Pin", buildPin);
    ASSERT_TRUE(w.enter(c, "v1", false));
    ASSERT_TRUE(w.pumpUntil([&] { return c.net->findView(view->viewId()) != nullptr; }));

    // The non-owner is refused, with an error line, and the object stays everywhere.
    EXPECT_FALSE(b->net->destroy(&copy->gameObject()));
    EXPECT_EQ(logCount(*b->engine, "refused: it belongs to actor 1, not to this client (actor 2)"), 1u);
    // Rounds in which a removal sent in spite of the refusal would reach the other devices.
    w.pump(10);
    EXPECT_NE(b->net->findView(view->viewId()), nullptr);
    EXPECT_NE(a->net->findView(view->viewId()), nullptr);

    // The owner's removal reaches everyone.
    std::uint64_t id = view->viewId();
    // The id was copied beforehand because view is a component of the object removed here and must
    // not be read afterwards.
    EXPECT_TRUE(a->net->destroy(mine));
    ASSERT_TRUE(
        w.pumpUntil([&] { return !a->net->findView(id) && !b->net->findView(id) && !c.net->findView(id); }));
    EXPECT_TRUE(b->engine->findAllWithTag("Pin").empty());
}

TEST_F(Views, ObjectsOfAPlayerWhoLeavesGoWithIt) {
    GameObject* pin = b->net->instantiate("Pin", Vec3{}, Quat{});
    std::uint64_t id = pin->getComponent<NetworkView>()->viewId();
    ASSERT_TRUE(w.pumpUntil([&] { return a->net->findView(id) != nullptr; }));
    // No destroy call is made for the pin: b's leaving alone has to clear the copy on a.
    b->net->disconnect();
    ASSERT_TRUE(w.pumpUntil([&] { return a->net->findView(id) == nullptr; }));
    EXPECT_TRUE(a->recorder->saw("left 2"));
}

TEST_F(Views, StreamsRunAtTheSerialisationRateOnlyFromTheOwner) {
    GameObject* pin = a->net->instantiate("Pin", Vec3{0, 1, 0}, Quat{});
    std::uint64_t id = pin->getComponent<NetworkView>()->viewId();
    ASSERT_TRUE(w.pumpUntil([&] { return b->net->findView(id) != nullptr; }));
    auto* copy = b->net->findView(id)->gameObject().getComponent<PinSync>();
    auto* own = pin->getComponent<PinSync>();

    pin->setPosition({0.25f, 0.5f, -18});
    int before = copy->reads;
    w.pump(120);  // two seconds of device time
    int got = copy->reads - before;
    // 18 to 21 reads in two seconds is about ten a second. The margin allows for where the stream
    // ticks fall within the measured window.
    EXPECT_GE(got, 18);
    EXPECT_LE(got, 21);
    EXPECT_EQ(copy->PinPos, (Vec3{0.25f, 0.5f, -18}));
    EXPECT_EQ(copy->PinRot, (Quat{1, 0, 0, 0}));
    EXPECT_EQ(own->reads, 0) << "the owner only writes";
    EXPECT_EQ(b->net->counters().staleStreamUpdates, 0u);
}

TEST_F(Views, TransformSynchronisationMovesTheOtherCopies) {
    GameObject* ball = b->net->instantiate("Ball", Vec3{-3.98f, 0.513f, -0.34f}, Quat{});
    std::uint64_t id = ball->getComponent<NetworkView>()->viewId();
    ASSERT_TRUE(w.pumpUntil([&] { return a->net->findView(id) != nullptr; }));
    GameObject& copy = a->net->findView(id)->gameObject();
    ball->setPose(Vec3{-3, 0.4f, 5}, Quat::axisAngle({1, 0, 0}, 30));
    // Compared exactly, without a tolerance: the floats must come through the stream unchanged.
    ASSERT_TRUE(w.pumpUntil([&] { return copy.position() == Vec3{-3, 0.4f, 5}; }));
    EXPECT_EQ(copy.rotation(), Quat::axisAngle({1, 0, 0}, 30));
    // The owner's copy is left to itself.
    copy.setPosition(Vec3{});
    // a has just moved its copy to the origin. Thirty frames are half a second, about five stream
    // updates, enough for that move to reach b if copies were sent back.
    w.pump(30);
    EXPECT_EQ(ball->position(), (Vec3{-3, 0.4f, 5}));
    EXPECT_EQ(ball->getComponent<net::NetworkTransform>()->updatesApplied(), 0);
}

TEST_F(Views, StaleStreamUpdatesAndWritesByNonOwnersAreDropped) {
    // A raw peer in the room owns an object and sends its updates out of order.
    auto& raw = w.addRaw();
    raw.send(proto::JoinRandom{"raw", {}});
    ASSERT_TRUE(w.pumpUntil([&] { return !raw.all<proto::RoomJoined>().empty(); }));
    std::int32_t actor = raw.all<proto::RoomJoined>()[0].localActor;
    // An id from the range of the raw peer's own actor, so that the peer counts as the owner of
    // the pin it creates.
    std::uint64_t id = proto::firstViewIdOf(actor) + 1;
    raw.send(proto::Instantiate{id, 1, "Pin", Vec3{}, Quat{}, 0, net::encodeValues({})});
    ASSERT_TRUE(w.pumpUntil([&] { return b->net->findView(id) != nullptr; }));
    auto* copy = b->net->findView(id)->gameObject().getComponent<PinSync>();

    auto update = [&](std::uint32_t seq, float x) {
        raw.send(
            proto::StreamBatch{seq, {proto::StreamEntry{id, net::encodeValues({Vec3{x, 0, 0}, Quat{}})}}},
            proto::kStreamChannel);
    };
    // Update 5 is applied, 3 is older and dropped, 6 is applied, and the second 6 is dropped as a
    // repeat although it carries 66. That leaves x at 6, two reads and two stale updates.
    update(5, 5);
    update(3, 3);
    update(6, 6);
    update(6, 66);
    ASSERT_TRUE(w.pumpUntil([&] { return b->net->counters().staleStreamUpdates >= 2; }));
    EXPECT_EQ(copy->PinPos.x, 6);
    EXPECT_EQ(copy->reads, 2);

    // A write to a view it does not own is refused by the server, with an error to the writer.
    std::uint64_t other = a->net->instantiate("Pin", Vec3{}, Quat{})->getComponent<NetworkView>()->viewId();
    // Lets a's pin become known to the server and to b, so that the write below is refused for its
    // ownership and b has a copy to inspect.
    w.pump(3);
    raw.send(proto::StreamBatch{7, {proto::StreamEntry{other, net::encodeValues({Vec3{9, 9, 9}, Quat{}})}}},
             proto::kStreamChannel);
    ASSERT_TRUE(w.pumpUntil([&] {
        for (auto& e : raw.all<proto::Error>())
            if (e.code == proto::ErrorCode::NotOwner) return true;
        return false;
    }));
    // The refusal reaches the writer first; further rounds would bring a wrongly relayed update to
    // b before its copy is checked.
    w.pump(3);
    auto* otherCopy = b->net->findView(other)->gameObject().getComponent<PinSync>();
    EXPECT_NE(otherCopy->PinPos, (Vec3{9, 9, 9}));
}

TEST_F(Views, MalformedPayloadsFromAPeerAreIgnoredWithALogLine) {
    auto& raw = w.addRaw();
    raw.send(proto::JoinRandom{"raw", {}});
    ASSERT_TRUE(w.pumpUntil([&] { return !raw.all<proto::RoomJoined>().empty(); }));
    // Two bad messages followed by a good one. The good call being heard shows that b has passed
    // the bad ones and still takes messages from the same peer.
    raw.send(proto::Rpc{1, "Count", proto::RpcTargetCode::Others, net::Bytes{0x91, 0xC1}});
    raw.send(proto::Instantiate{proto::firstViewIdOf(3) + 1, 1, "Pin", Vec3{}, Quat{}, 0, net::Bytes{0xFF}});
    raw.send(proto::Rpc{1, "Count", proto::RpcTargetCode::Others, net::encodeValues({std::int32_t{5}})});
    ASSERT_TRUE(w.pumpUntil([&] { return heard(*b).size() == 1; }));
    EXPECT_EQ(heard(*b)[0], "Count 5 from 3");
    EXPECT_EQ(logCount(*b->engine, "has malformed arguments"), 1u);
    EXPECT_EQ(logCount(*b->engine, "has malformed data"), 1u);
    // A creation with unreadable data builds no object at all, rather than one without its data.
    EXPECT_EQ(b->net->findView(proto::firstViewIdOf(3) + 1), nullptr);
    EXPECT_EQ(b->net->counters().malformedReceived, 2u);
}

TEST_F(Views, SceneLoadHoldsDeliveryUntilTheNewSceneRunsThenDeliversAllInOrder) {
    // "LoadScene" to everyone, and in the same frame calls meant for the scene being loaded.
    controller(*a)->rpc("LoadScene", RpcTarget::All);
    // a's own LoadScene has already run inside the call above, but its menu controller is still in
    // place until the load happens, so these calls can be made through it.
    for (int i = 0; i < 20; ++i)
        controller(*a)->rpc("Count", RpcTarget::Others, i);
    EXPECT_TRUE(a->net->holdingMessages());

    ASSERT_TRUE(w.pumpUntil([&] { return b->net->holdingMessages(); }));
    EXPECT_TRUE(heard(*b).empty()) << "the calls that came with LoadScene are held";
    // More, sent while b is loading.
    for (int i = 20; i < 25; ++i)
        controller(*a)->rpc("Count", RpcTarget::Others, i);
    ASSERT_TRUE(w.pumpUntil([&] { return heard(*b).size() == 25; }));
    EXPECT_EQ(b->engine->activeScene(), 1);
    EXPECT_FALSE(b->net->holdingMessages());
    // The prefix proves that a call ran after scene 1 became active; one delivered early would
    // lack it. Calls 0 to 19 were held and 20 to 24 came later, yet they must form one unbroken
    // sequence.
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(heard(*b)[i], "lane: Count " + std::to_string(i) + " from 1");
    EXPECT_EQ(a->engine->activeScene(), 1);
}

// Device b reaches the server through a relay that stops passing datagrams for 2 s, so neither
// end knows at once (the silence timeouts are 1 s). Rounds run at about the devices' frame rate,
// so that device time keeps up with the server's. Both devices call each other twenty times a
// second throughout: the calls in flight when the link went, those made before either end noticed,
// and those made while b came back all arrive exactly once and in order, on both devices.
TEST(NumberedCalls, CallsMadeWhileTheLinkIsCutArriveOnceAndInOrderAfterTheRejoin) {
    NetWorld w;
    auto& a = w.add("a");
    auto& b = w.add("b");
    UdpRelay relay(w.server().port(), Impairment{});
    const auto start = std::chrono::steady_clock::now();
    auto clock = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The relay moves datagrams when pumped, before each round, on the same clock of seconds since
    // start in which the outage is given below.
    w.beforeRound = [&] { relay.pump(clock()); };
    auto settings = b.net->settings();
    settings.serverPort = relay.port();
    // Done before b enters, so that b connects through the relay. a keeps the server's own port,
    // so the cut touches b alone.
    b.net->setSettings(settings);
    for (auto* d : {&a, &b}) {
        d->engine->scenes().add(0, "menu", [](Engine& e) { placeController(e, "menu"); });
        d->engine->loadScene(0);
    }
    ASSERT_TRUE(w.enter(a, "v1", true));
    ASSERT_TRUE(w.enter(b, "v1", false));
    ASSERT_TRUE(w.pumpUntil([&] { return a.net->playerList().size() == 2; }));

    int fromA = 0, fromB = 0;
    double nextCall = 0;
    // Pumps rounds for the given real time while both devices call, and returns true as soon as
    // `until` holds. Without `until` it runs its full time and returns false, which is no failure.
    auto callingFor = [&](double seconds, const std::function<bool()>& until = {}) {
        const double end = clock() + seconds;
        while (clock() < end) {
            if (clock() >= nextCall) {
                // Counted from now and not from the time the call was due, so a slow round makes
                // fewer calls instead of a burst. The expected lists are therefore built from the
                // counters, not from a fixed number.
                nextCall = clock() + 0.05;
                a.net->findView(1)->rpc("Count", RpcTarget::Others, ++fromA);
                // b counts from 1001 and a from 1, so the number alone tells whose call it is.
                b.net->findView(1)->rpc("Count", RpcTarget::Others, 1000 + ++fromB);
            }
            w.pump();
            if (until && until()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        return false;
    };
    callingFor(0.6);
    // The cut starts at once and lasts as long as the calling below, so the link is back at about
    // the time the wait for the rejoin begins.
    relay.outage(clock(), clock() + 2);
    callingFor(2);
    ASSERT_TRUE(b.recorder->saw("interrupted"));
    // The lambda streamed after the assertion runs only if it fails, and gathers b's log and the
    // server's into the message.
    ASSERT_TRUE(callingFor(5, [&] { return b.recorder->saw("rejoined"); })) << [&] {
        std::string all;
        for (auto& l : b.engine->log().lines())
            all += l + "\n";
        for (auto& l : w.serverLog)
            all += "server: " + l + "\n";
        return all;
    }();
    // Calls made after the rejoin must carry on the same sequence, with no gap or repeat where the
    // old connection ended.
    callingFor(0.5);
    auto& toA = a.engine->deviceValue<Heard>().calls;
    auto& toB = b.engine->deviceValue<Heard>().calls;
    // toA holds what a heard, so its length is measured against b's counter, and the other way
    // round. With >= instead of ==, a repeated call does not stall the wait but shows up in the
    // comparison below.
    ASSERT_TRUE(w.pumpUntil([&] {
        return toA.size() >= static_cast<std::size_t>(fromB) && toB.size() >= static_cast<std::size_t>(fromA);
    }));
    w.pump(30);
    EXPECT_FALSE(b.recorder->saw("disconnected: connection lost"));
    // Guards against a run with too few calls to mean anything. The fixed phases last 3.1 s, which
    // at one call every 0.05 s gives about 62.
    EXPECT_GT(fromA, 50);
    std::vector<std::string> wantA, wantB;
    for (int i = 1; i <= fromB; ++i)
        wantA.push_back("Count " + std::to_string(1000 + i) + " from 2");
    for (int i = 1; i <= fromA; ++i)
        wantB.push_back("Count " + std::to_string(i) + " from 1");
    EXPECT_EQ(toA, wantA) << "b's calls, each once and in order";
    EXPECT_EQ(toB, wantB) << "a's calls, each once and in order";
}

}  // namespace
}  // namespace rv::test
