// The room service on ENet, seen from raw peers and client devices: oversized and malformed
// messages are answered with errors, and a peer that keeps sending them is dropped with a reason;
// a round's relays to one peer leave together, complete and in order; past its capacity the
// server refuses a connection with a reason, and a capacity spread over several ports fills them
// all before it refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net_world.h"
#include "platform/net/values.h"

namespace rv::test {
namespace {

namespace proto = net::proto;

TEST(ServerOnEnet, PeerThatKeepsSendingMalformedMessagesIsDropped) {
    NetWorld w;
    auto& raw = w.addRaw();
    raw.sendBytes(net::Bytes(20000, 0x90));  // above the 8 KiB cap
    ASSERT_TRUE(w.pumpUntil([&] { return !raw.all<proto::Error>().empty(); }));
    EXPECT_NE(raw.all<proto::Error>()[0].text.find("above the limit of 8192"), std::string::npos);
    EXPECT_FALSE(raw.disconnected);

    for (int i = 0; i < 9; ++i)
        raw.sendBytes({0xC1});
    ASSERT_TRUE(w.pumpUntil([&] { return raw.disconnected; }));
    EXPECT_EQ(raw.disconnectCode, static_cast<std::uint32_t>(proto::DisconnectCode::Malformed));
    EXPECT_TRUE(w.serverLogged("drop: client 1 after 10 malformed messages"));
    EXPECT_TRUE(w.pumpUntil([&] { return w.server().service().stats().clients == 0; }));

    // Others are served as before.
    auto& a = w.add("a");
    EXPECT_TRUE(w.enter(a, "v1", true));
}

TEST(ServerOnEnet, ARoundsRelaysToOnePeerLeaveTogetherCompleteAndInOrder) {
    NetWorld w;
    RawPair p = pairUp(w);
    const std::int32_t actor = p.a->all<proto::RoomJoined>().at(0).localActor;
    const std::uint64_t view = proto::firstViewIdOf(actor) + 1;
    p.a->send(proto::Instantiate{view, 1, "Pin", Vec3{}, Quat{}, 0, {}});
    ASSERT_TRUE(w.pumpUntil([&] { return !p.b->all<proto::InstantiateRelay>().empty(); }));

    // Calls and stream updates interleaved, each in a datagram of its own, all in before the
    // server's next round.
    constexpr int kEach = 30;
    for (int i = 0; i < kEach; ++i) {
        p.a->send(
            proto::Rpc{view, "Beat", proto::RpcTargetCode::Others, net::encodeValues({std::int32_t{i}})});
        p.a->send(proto::StreamBatch{static_cast<std::uint32_t>(i + 1), {{view, net::encodeValues({i})}}},
                  proto::kStreamChannel);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::uint64_t before = w.server().datagramsSent();
    w.server().poll(0);
    // Sixty relays of under a hundred bytes fit in a few datagrams, and the sender's acknowledgement
    // rides along; one per relay would be sixty.
    EXPECT_LE(w.server().datagramsSent() - before, 6u);

    ASSERT_TRUE(w.pumpUntil([&] {
        return p.b->all<proto::RpcRelay>().size() >= kEach && p.b->all<proto::StreamRelay>().size() >= kEach;
    }));
    auto calls = p.b->all<proto::RpcRelay>();
    auto stream = p.b->all<proto::StreamRelay>();
    ASSERT_EQ(calls.size(), std::size_t{kEach});
    ASSERT_EQ(stream.size(), std::size_t{kEach});
    for (int i = 0; i < kEach; ++i) {
        EXPECT_EQ(calls[i].args, net::encodeValues({std::int32_t{i}})) << "call " << i;
        EXPECT_EQ(stream[i].sequence, static_cast<std::uint32_t>(i + 1)) << "stream message " << i;
        EXPECT_EQ(stream[i].sender, actor);
    }
}

TEST(ServerOnEnet, PastItsCapacityTheServerRefusesWithAReasonAndItsMatchesGoOn) {
    struct Case {
        std::size_t capacity, perPort;
    };
    // One port; and a capacity spread over two ports, which a client reaches through the first.
    for (Case c : {Case{2, 4095}, Case{4, 2}}) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", " + std::to_string(c.perPort) + " a port");
        server::ServerConfig config = testServerConfig();
        config.peerLimit = c.capacity;
        config.peersPerPort = c.perPort;
        NetWorld w(config);
        ASSERT_TRUE(w.server().ok());
        std::vector<NetWorld::Device*> in;
        for (std::size_t i = 0; i < c.capacity; ++i) {
            auto& d = w.add("in" + std::to_string(i));
            ASSERT_TRUE(w.enter(d, "v1", i % 2 == 0)) << "client " << i << " of the capacity gets in";
            in.push_back(&d);
        }
        EXPECT_EQ(w.server().peersInUse(), c.capacity);

        auto& late = w.add("late");
        ASSERT_TRUE(late.net->connect("v1"));
        ASSERT_TRUE(w.pumpUntil([&] { return late.recorder->saw("disconnected: server full"); }, 3))
            << "refused with a reason, not left to time out";
        EXPECT_FALSE(late.recorder->saw("connected"));
        EXPECT_EQ(w.server().peersInUse(), c.capacity) << "a refused request takes no slot";

        // The matches already running lose nothing: the last pair (on the last port) still plays.
        auto* a = in[c.capacity - 2];
        auto* b = in[c.capacity - 1];
        ASSERT_TRUE(a->net->room() && b->net->room());
        EXPECT_EQ(a->net->room()->name, b->net->room()->name);
        a->net->setLocalPlayerProperties({{"score", std::int32_t{9}}});
        const std::string seen = "properties " + std::to_string(a->net->localActorNumber());
        EXPECT_TRUE(w.pumpUntil([&] { return b->recorder->saw(seen); }));
        for (auto* d : in)
            for (auto& e : d->recorder->events)
                EXPECT_EQ(e.rfind("disconnected", 0), std::string::npos) << e;

        // A place freed is a place taken.
        b->net->disconnect();
        ASSERT_TRUE(w.pumpUntil([&] { return w.server().peersInUse() < c.capacity; }));
        auto& next = w.add("next");
        EXPECT_TRUE(w.enter(next, "v1", false));
    }
}

}  // namespace
}  // namespace rv::test
