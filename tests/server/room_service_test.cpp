// The room service's authority, without sockets: a fake transport records what it would send.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "room_service.h"
#include "server_config.h"

namespace rv::server {
namespace {

using namespace net::proto;
using net::Bytes;

// One recorded message in decoded form, kept with its recipient and channel so that tests can
// check who got what and whether it went out on the reliable or the stream channel.
struct Sent {
    ClientId to;
    ServerMessage msg;
    std::uint8_t channel;
};

// Stands in for the network. All recipients share one list in sending order, which lets a test
// check the order of messages as well as their number. A drop is only noted: nothing calls
// disconnected() back, so the service still knows the client afterwards.
struct FakeTransport : Transport {
    std::vector<Sent> sent;
    std::vector<std::pair<ClientId, DisconnectCode>> drops;
    void send(ClientId to, const Bytes& b, std::uint8_t channel) override {
        auto m = decodeServerMessage(b);
        // A failed ASSERT returns from send(), so an undecodable message fails the test and the
        // empty result is not dereferenced below.
        ASSERT_TRUE(m) << "the server sends only well-formed messages";
        sent.push_back({to, *m, channel});
    }
    void drop(ClientId who, DisconnectCode why) override { drops.push_back({who, why}); }
    // Picks the messages of type T sent to one client, in sending order. The results are copies,
    // so they stay valid after a test clears `sent`.
    template <class T>
    std::vector<T> to(ClientId id) const {
        std::vector<T> out;
        for (auto& s : sent)
            if (s.to == id)
                if (auto* p = std::get_if<T>(&s.msg)) out.push_back(*p);
        return out;
    }
    std::vector<ErrorCode> errorsTo(ClientId id) const {
        std::vector<ErrorCode> out;
        for (auto& e : to<Error>(id))
            out.push_back(e.code);
        return out;
    }
};

class Service : public ::testing::Test {
  protected:
    Service() : service(transport, limits(), [this](const std::string& l) { log.push_back(l); }) {}
    // Low limits let a test reach them with a handful of messages; the rest keep their defaults.
    // It is static because the constructor calls it while the members are still being built.
    static ServiceLimits limits() {
        ServiceLimits l;
        l.maxMalformed = 3;
        l.maxObjectsPerRoom = 4;
        return l;
    }
    // Goes through the real encoding, and arrives at the fixture's `now`. That clock moves only
    // when a test moves it, so timeouts never depend on how fast the test runs.
    void send(ClientId c, const ClientMessage& m, std::uint8_t channel = kReliableChannel) {
        service.received(c, encode(m), channel, now);
    }
    // Clients 1 and 2 in one room: 1 created it (actor 1, master), 2 joined (actor 2).
    void pair() {
        for (ClientId c : {1u, 2u}) {
            service.connected(c, now);
            send(c, Hello{kProtocolVersion, "v1"});
        }
        send(1, CreateRoom{});
        send(2, JoinRandom{"two", {}});
        ASSERT_EQ(service.rooms().size(), 1u);
        ASSERT_EQ(service.rooms()[0].actors.size(), 2u);
        // Forgets the setup traffic, so that counts in the tests start from zero. The rejoin
        // tickets go with it; a test that needs a token does its own setup.
        transport.sent.clear();
    }
    bool logged(const std::string& part) const {
        for (auto& l : log)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    // The service holds on to the transport and a log callback into this fixture, so both are
    // declared before it: they are built first and destroyed last.
    FakeTransport transport;
    std::vector<std::string> log;
    double now = 100;
    RoomService service;
};

TEST_F(Service, RelaysCarryTheTrueSender) {
    pair();
    send(2, Rpc{1, "CallResetRPC", RpcTargetCode::Others, net::encodeValues({})});
    auto relayed = transport.to<RpcRelay>(1);
    ASSERT_EQ(relayed.size(), 1u);
    // The sender is the actor of the connection the call came in on, here client 2 as actor 2.
    EXPECT_EQ(relayed[0].sender, 2);
    EXPECT_TRUE(transport.to<RpcRelay>(2).empty()) << "not echoed to the sender";
    // The payload is passed on as it came, undecoded.
    Bytes odd = {0xC1, 0xC1};
    // As a whole message the byte 0xC1 is refused as malformed in a later test; inside the
    // arguments it must reach the other player unchanged.
    send(1, Rpc{1, "X", RpcTargetCode::Others, odd});
    EXPECT_EQ(transport.to<RpcRelay>(2).at(0).args, odd);
}

// The timers walk a share of the clients each round. Over a whole pass they must find what a
// walk over every client finds, also when clients leave in the middle of a pass (the roster
// moves its last client into the gap).
TEST_F(Service, TimersSpreadOverRoundsSeeEveryClient) {
    for (ClientId c = 1; c <= 12; ++c) {
        service.connected(c, now);
        send(c, Hello{kProtocolVersion, "v1"});
        // Odd clients create a room and even ones join, so 12 clients make six rooms of two
        // players.
        send(c, c % 2 ? ClientMessage(CreateRoom{}) : ClientMessage(JoinRandom{"p", {}}));
    }
    ASSERT_EQ(service.rooms().size(), 6u);
    transport.sent.clear();
    now += 3;                    // past the away time and the silence below
    send(12, Ping{1, 0});        // the one client heard from
    service.connected(13, now);  // and one that has not said Hello yet, nor has to yet
    auto idleSet = [&](std::vector<ClientId> v) { return std::set<ClientId>(v.begin(), v.end()); };
    const auto everyone = idleSet(service.idleClients(now, 2, 5));
    // Clients 1 to 11 have been silent for 3 s, past the limit of 2. Client 12 has just pinged and
    // 13 has just connected, which leaves 11 of the 13.
    ASSERT_EQ(everyone.size(), 11u);

    std::vector<ClientId> found;
    // Four rounds of a 0.25 share make one whole pass. `found` gathers the clients of all the
    // rounds, and the comparison as sets ignores order.
    for (int round = 0; round < 4; ++round)
        service.tickShare(now, 0.25, 2, 5, found);
    EXPECT_EQ(idleSet(found), everyone);
    // Each silent player in a room is reported away to the other player, once.
    EXPECT_EQ(transport.to<PlayerAway>(12).size(), 1u);
    std::size_t away = 0;
    for (ClientId c = 1; c <= 12; ++c)
        away += transport.to<PlayerAway>(c).size();
    // One report for each of the 11 silent players; client 12 is not silent and adds none. A
    // player reported again in a later round would raise the sum.
    EXPECT_EQ(away, 11u);

    found.clear();
    // One round takes the pass a quarter of the way, so the clients below leave in the middle of
    // it.
    service.tickShare(now, 0.25, 2, 5, found);
    // 13 was the roster's last: 2's leaving moves it into 2's place, and then it leaves too.
    for (ClientId gone : {2u, 13u, 11u})
        service.disconnected(gone);
    // Eight quarter rounds are two passes' worth: enough to end the one cut into and to walk the
    // changed roster once more from the start.
    for (int round = 0; round < 8; ++round)
        service.tickShare(now, 0.25, 2, 5, found);
    auto rest = idleSet(service.idleClients(now, 2, 5));
    // Of the 11 idle clients 2 and 11 have left, which makes 9. Client 13 was not idle, so its
    // leaving changes nothing here.
    EXPECT_EQ(rest.size(), 9u);
    auto seen = idleSet(found);
    for (ClientId c : rest)
        EXPECT_TRUE(seen.count(c)) << "client " << c << " was not looked at";
}

// With nobody connected the spread timers have no pass to end, but kept places still expire.
TEST_F(Service, KeptPlacesExpireUnderTheSpreadTimersWithNobodyConnected) {
    pair();
    // The false marks a connection that was lost, so the place is kept for a rejoin. The form with
    // one argument gives the place up at once, as the test of the last player leaving shows.
    service.disconnected(1, false);
    service.disconnected(2, false);
    ASSERT_TRUE(logged("its place is kept"));
    now += 61;  // past the 60 s a place is kept
    std::vector<ClientId> idle;
    service.tickShare(now, 0.5, 2, 5, idle);
    // Half a pass is not enough: kept places are looked at when the shares add up to a whole pass,
    // 0.5 + 0.5 on the second call.
    EXPECT_FALSE(logged("did not come back in time"));
    service.tickShare(now, 0.5, 2, 5, idle);
    EXPECT_TRUE(logged("did not come back in time"));
    // The room lasted only for its kept places, so it closes when both have expired.
    EXPECT_TRUE(service.rooms().empty());
}

TEST_F(Service, CreationNeedsAViewIdInTheSendersRangeAndRoomInTheRoom) {
    pair();
    Bytes none = net::encodeValues({});
    send(2, Instantiate{firstViewIdOf(1) + 1, 1, "Pin", {}, {}, 0, none});  // actor 1's range
    send(2, Instantiate{firstViewIdOf(2), 1, "Pin", {}, {}, 0, none});      // low part 0 is never used
    send(2, Instantiate{firstViewIdOf(2) + 1, 0, "Pin", {}, {}, 0, none});  // no views
    send(2, Instantiate{firstViewIdOf(2) + 1, 2, "Pin", {}, {}, 0, none});  // ok: ids +1 and +2
    // The object before it spans two ids, so its second one is taken even though no object starts
    // there.
    send(2, Instantiate{firstViewIdOf(2) + 2, 1, "Pin", {}, {}, 0, none});  // taken
    EXPECT_EQ(transport.errorsTo(2), (std::vector<ErrorCode>{ErrorCode::BadViewId, ErrorCode::BadViewId,
                                                             ErrorCode::BadViewId, ErrorCode::BadViewId}));
    EXPECT_EQ(transport.to<InstantiateRelay>(1).size(), 1u);
    for (int k = 0; k < 4; ++k)
        send(1, Instantiate{firstViewIdOf(1) + 1 + static_cast<std::uint64_t>(k), 1, "Pin", {}, {}, 0, none});
    // The limit of 4 counts objects, not views, and refused ones do not count. Client 2's object
    // with two views is one, so three of these four fit and the last is refused.
    EXPECT_EQ(transport.errorsTo(1), (std::vector<ErrorCode>{ErrorCode::ObjectLimit}));
    EXPECT_EQ(service.rooms()[0].objects, 4u);
}

TEST_F(Service, RemovalAndStreamWritesNeedOwnership) {
    pair();
    // The first usable id of actor 1, since low part 0 is never used.
    std::uint64_t pin = firstViewIdOf(1) + 1;
    send(1, Instantiate{pin, 1, "Pin", {}, {}, 0, net::encodeValues({})});
    transport.sent.clear();

    send(2, Destroy{pin});
    send(2, Destroy{1});  // a scene view: the master's
    // In client 2's own range but never created, so the answer is UnknownView and not NotOwner.
    send(2, Destroy{firstViewIdOf(2) + 5});
    EXPECT_EQ(transport.errorsTo(2),
              (std::vector<ErrorCode>{ErrorCode::NotOwner, ErrorCode::NotOwner, ErrorCode::UnknownView}));
    EXPECT_TRUE(transport.to<DestroyRelay>(1).empty());
    EXPECT_TRUE(logged("refused: client 2 (actor 2 in room-1): removal of view"));

    Bytes v = net::encodeValues({Vec3{}, Quat{}});
    send(2, StreamBatch{1, {StreamEntry{pin, v}, StreamEntry{1, v}}}, kStreamChannel);
    // Both entries are refused, and a batch with nothing left in it is not relayed at all.
    EXPECT_TRUE(transport.to<StreamRelay>(1).empty());
    EXPECT_EQ(transport.errorsTo(2).back(), ErrorCode::NotOwner);
    // An unknown view in the writer's own range (just removed, or still being made) is dropped quietly.
    std::size_t errors = transport.errorsTo(2).size();
    send(2, StreamBatch{2, {StreamEntry{firstViewIdOf(2) + 9, v}}}, kStreamChannel);
    EXPECT_EQ(transport.errorsTo(2).size(), errors);

    // The owner (and the master for scene views) may do both; the relay goes out unreliable.
    send(1, StreamBatch{3, {StreamEntry{pin, v}, StreamEntry{1, v}}}, kStreamChannel);
    ASSERT_EQ(transport.to<StreamRelay>(2).size(), 1u);
    // Both entries travel on in one relay; the batch is not split by view.
    EXPECT_EQ(transport.to<StreamRelay>(2)[0].entries.size(), 2u);
    EXPECT_EQ(transport.sent.back().channel, kStreamChannel);
    send(1, Destroy{pin});
    ASSERT_EQ(transport.to<DestroyRelay>(2).size(), 1u);
    EXPECT_EQ(transport.to<DestroyRelay>(2)[0].sender, 1);
    // Removal takes the object off the room's count, which is what ObjectLimit is checked against.
    EXPECT_EQ(service.rooms()[0].objects, 0u);
}

TEST_F(Service, OversizedMalformedAndPrematureMessagesCountTowardsADrop) {
    service.connected(1, now);
    send(1, Rpc{1, "early", RpcTargetCode::Others, {}});  // before Hello
    // One byte over the size limit. This is the second strike of the three that limits() allows,
    // after the call before Hello.
    service.received(1, Bytes(limits().maxMessageBytes + 1, 0x90), kReliableChannel, now);
    EXPECT_EQ(transport.errorsTo(1), (std::vector<ErrorCode>{ErrorCode::Malformed, ErrorCode::Malformed}));
    EXPECT_TRUE(transport.drops.empty());
    service.received(1, Bytes{0xC1}, kReliableChannel, now);
    ASSERT_EQ(transport.drops.size(), 1u);
    EXPECT_EQ(transport.drops[0].second, DisconnectCode::Malformed);
    EXPECT_TRUE(logged("drop: client 1 after 3 malformed messages"));
    // Nothing more is taken from it, even well-formed.
    std::size_t before = transport.sent.size();
    // The fake transport has not reported the client as disconnected, so it is the service itself
    // that must remember the drop and ignore this Hello.
    send(1, Hello{kProtocolVersion, "v1"});
    EXPECT_EQ(transport.sent.size(), before);
}

TEST_F(Service, RateLimitDropsTheExcessAndRefills) {
    ServiceLimits l;
    l.messagesPerSecond = 10;
    l.messageBurst = 20;
    FakeTransport t;
    // Its own service and clock, starting at time 0, so that the fixture's limits and time play no
    // part.
    RoomService s(t, l);
    s.connected(1, 0);
    for (int i = 0; i < 30; ++i)
        s.received(1, encode(ClientMessage(Ping{static_cast<std::uint64_t>(i)})), kReliableChannel, 0);
    // The bucket starts full with 20 tokens and no time passes, so 20 of the 30 pings are answered
    // and 10 are refused, each with an error. No Hello was sent: pings are answered without one.
    EXPECT_EQ(t.to<Pong>(1).size(), 20u);
    EXPECT_EQ(s.stats().rateLimited, 10u);
    EXPECT_EQ(t.errorsTo(1).size(), 10u);
    s.received(1, encode(ClientMessage(Ping{99})), kReliableChannel, 0.5);  // five tokens back
    // The pong repeats the ping's own time, so 99 shows that this very ping was answered and not
    // an earlier one.
    EXPECT_EQ(t.to<Pong>(1).back().clientTimeUs, 99u);
    EXPECT_TRUE(t.drops.empty()) << "a fast client is slowed, not dropped";
}

TEST_F(Service, ARoomRelaysWithinItsBudgetAndTheRestIsCounted) {
    ServiceLimits l;
    l.roomRelaysPerSecond = 10;
    l.roomRelayBurst = 20;
    FakeTransport t;
    RoomService s(t, l);
    for (ClientId c : {1u, 2u}) {
        s.connected(c, 0);
        s.received(c, encode(ClientMessage(Hello{kProtocolVersion, "v1"})), kReliableChannel, 0);
    }
    s.received(1, encode(ClientMessage(CreateRoom{})), kReliableChannel, 0);
    s.received(2, encode(ClientMessage(JoinRandom{})), kReliableChannel, 0);
    auto call = encode(ClientMessage(Rpc{1, "Spam", RpcTargetCode::Others, net::encodeValues({})}));
    for (int i = 0; i < 30; ++i)
        s.received(2, call, kReliableChannel, 0);
    // The budget belongs to the room and is counted in relays. With one other player each call
    // costs one, so 20 of the 30 get through.
    EXPECT_EQ(t.to<RpcRelay>(1).size(), 20u);
    EXPECT_EQ(s.stats().relayBudgetDropped, 10u);
    s.received(2, call, kReliableChannel, 1.0);  // ten more a second
    // One second gives back 10, and this call uses one of them: 20 + 1.
    EXPECT_EQ(t.to<RpcRelay>(1).size(), 21u);
}

TEST_F(Service, OtherProtocolVersionIsToldAndDropped) {
    // The version before numbered calls, and one from the future.
    ClientId id = 1;
    for (std::uint32_t version : {kProtocolVersion - 1, kProtocolVersion + 1}) {
        SCOPED_TRACE("protocol " + std::to_string(version));
        service.connected(id, now);
        send(id, Hello{version, "v1"});
        EXPECT_EQ(transport.errorsTo(id), (std::vector<ErrorCode>{ErrorCode::ProtocolMismatch}));
        // The drops of both rounds stay in the list and ids start at 1, so the id is also the
        // number of drops so far.
        ASSERT_EQ(transport.drops.size(), id);
        EXPECT_EQ(transport.drops.back(), std::make_pair(id, DisconnectCode::ProtocolMismatch));
        ++id;
    }
}

// Numbered calls: one sent again after a rejoin is relayed once; the relays a lost connection
// never delivered are held for the place and sent, in order, when it comes back.
TEST_F(Service, NumberedCallsAreTakenOnceAndHeldRelaysFollowARejoin) {
    // Set up by hand rather than with pair(), which would clear the ticket holding the token
    // needed below.
    for (ClientId c : {1u, 2u}) {
        service.connected(c, now);
        send(c, Hello{kProtocolVersion, "v1"});
    }
    send(1, CreateRoom{});
    send(2, JoinRandom{"two", {}});
    const std::uint64_t token = transport.to<RejoinTicket>(2).at(0).token;
    transport.sent.clear();
    // `k` is the payload, which shows which call arrived; `number` is what the service tells
    // repeats by, with 0 for an unnumbered call.
    auto call = [](int k, std::uint32_t number) {
        return Rpc{1, "N", RpcTargetCode::Others, net::encodeValues({k}), number};
    };
    auto args = [&](ClientId to) {
        std::vector<Bytes> out;
        for (auto& r : transport.to<RpcRelay>(to))
            out.push_back(r.args);
        return out;
    };
    auto encoded = [](std::vector<int> ks) {
        std::vector<Bytes> out;
        for (int k : ks)
            out.push_back(net::encodeValues({k}));
        return out;
    };

    // 2's calls 2 and 3 come twice (sent again after a rejoin); unnumbered ones always pass.
    for (auto [k, n] : {std::pair{1, 1u}, {2, 2u}, {3, 3u}, {2, 2u}, {3, 3u}, {4, 4u}, {9, 0u}, {9, 0u}})
        send(2, call(k, n));
    EXPECT_EQ(args(1), encoded({1, 2, 3, 4, 9, 9}));
    // Eight calls went out and six were relayed. Only the repeated 2 and 3 count as duplicates;
    // the two calls with number 0 do not.
    EXPECT_EQ(service.stats().duplicateCalls, 2u);
    send(2, Ping{7, 0}, kPingChannel);
    // The pong repeats the ping's 7 and adds the highest call number taken from this client, 4.
    EXPECT_EQ(transport.to<Pong>(2).at(0), (Pong{7, 4}));

    // 1 calls 2 three times; 2 reports the first received, then loses its connection.
    for (int k = 1; k <= 3; ++k)
        send(1, call(k, static_cast<std::uint32_t>(k)));
    send(2, Ping{8, 1}, kPingChannel);
    service.disconnected(2, false);
    for (int k = 4; k <= 5; ++k)
        send(1, call(k, static_cast<std::uint32_t>(k)));
    // Held for 2's place are relays 2 and 3, sent but not reported received, and 4 and 5, made
    // while it was away.
    EXPECT_GT(service.stats().heldCallBytes, 0u);

    service.connected(3, now);
    send(3, Hello{kProtocolVersion, "v1"});
    // A new connection takes over actor 2's place with the token from its ticket. The last 1 says
    // how many relays it already has, so sending resumes at the second.
    send(3, Rejoin{"room-1", 2, token, 1});
    ASSERT_EQ(transport.to<Rejoined>(3).size(), 1u);
    EXPECT_EQ(transport.to<Rejoined>(3)[0].rpcTaken, 4u) << "the place's calls taken so far";
    EXPECT_EQ(args(3), encoded({2, 3, 4, 5})) << "what the lost connection missed, in order";
    std::vector<std::size_t> order;  // the relays come before RejoinDone
    for (std::size_t i = 0; i < transport.sent.size(); ++i)
        if (transport.sent[i].to == 3 && std::holds_alternative<RejoinDone>(transport.sent[i].msg))
            order.push_back(i);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<RpcRelay>(transport.sent[order[0] - 1].msg));
    send(3, call(5, 5));
    send(3, call(4, 4));  // taken before the connection was lost
    // Call 5 is new and passes. Call 4 is a repeat although it comes over another connection,
    // because the numbers belong to the place and not to the client.
    EXPECT_EQ(args(1), encoded({1, 2, 3, 4, 9, 9, 5}));
    send(3, Ping{9, 5}, kPingChannel);
    // Reports count relays, not call numbers: client 1 has received seven, the two unnumbered ones
    // included, and client 3 has all five.
    send(1, Ping{9, 7}, kPingChannel);
    EXPECT_EQ(service.stats().heldCallBytes, 0u) << "released once reported received";
}

TEST_F(Service, LastPlayerOutClosesTheRoomAndLeavingIsAllowedOnlyInside) {
    pair();
    send(2, LeaveRoom{});
    EXPECT_EQ(transport.to<RoomLeft>(2).size(), 1u);
    EXPECT_EQ(transport.to<PlayerLeft>(1).at(0).actor, 2);
    send(2, LeaveRoom{});
    EXPECT_EQ(transport.errorsTo(2), (std::vector<ErrorCode>{ErrorCode::NotInRoom}));
    // Given up for good, without a kept place, so the room is empty and closes at once.
    service.disconnected(1);
    EXPECT_TRUE(service.rooms().empty());
    EXPECT_TRUE(logged("room: room-1 closed"));
    // Client 2 left the room but not the server, so it is still counted.
    EXPECT_EQ(service.stats().clients, 1u);
}

TEST_F(Service, NamesFromPeersCannotForgeLogLines) {
    service.connected(1, now);
    send(1, Hello{kProtocolVersion, "v1"});
    send(1, CreateRoom{RoomOptions{}, "evil\nrefused: forged", {}});
    // The line break inside the name becomes a question mark, so the name cannot start a log line
    // of its own.
    EXPECT_TRUE(logged("\"evil?refused: forged\""));
    for (auto& l : log)
        EXPECT_EQ(l.find('\n'), std::string::npos) << l;
}

TEST(ServerConfig, FileThenFlagsWithClearErrors) {
    std::string path = ::testing::TempDir() + "rv_server_config_test.conf";
    {
        std::ofstream f(path);
        f << "# room service\nport = 5000\nmessages_per_second = 50\n\npeers=100\nplayer_ttl_seconds = 90\n";
    }
    ServerConfig c;
    std::string why;
    // --port stands before --config here and still wins, so precedence does not depend on the
    // order of the arguments.
    ASSERT_TRUE(parseArgs(
        c, {"--port", "6000", "--config", path, "--max-malformed", "4", "--away-after-seconds", "1.5"}, &why,
        nullptr))
        << why;
    EXPECT_EQ(c.limits.playerTtlSeconds, 90);
    EXPECT_EQ(c.limits.awayAfterSeconds, 1.5);
    EXPECT_EQ(ServerConfig{}.limits.playerTtlSeconds, 60);
    EXPECT_EQ(ServerConfig{}.limits.awayAfterSeconds, 2);
    EXPECT_EQ(c.port, 6000) << "flags win over the file";
    EXPECT_EQ(c.peerLimit, 100u);
    EXPECT_EQ(c.limits.messagesPerSecond, 50);
    EXPECT_EQ(c.limits.maxMalformed, 4);

    // Arguments that must be refused, with a part of the message that must explain why.
    struct Bad {
        std::vector<std::string> args;
        const char* reason;
    };
    for (auto& b : std::vector<Bad>{{{"--port", "70000"}, "port takes"},
                                    {{"--port"}, "needs a value"},
                                    {{"--peers", "70000"}, "peers takes"},
                                    {{"--colour", "red"}, "unknown setting"},
                                    {{"stray"}, "unexpected argument"},
                                    {{"--config", "/nonexistent/x.conf"}, "cannot read"},
                                    {{"--room-state-bytes", "300000"}, "what a client accepts"},
                                    {{"--max-queued-bytes", "1000"}, "largest message"},
                                    {{"--player-ttl-seconds", "-1"}, "player_ttl_seconds takes"},
                                    {{"--away-after-seconds", "0"}, "away_after_seconds takes"}}) {
        // A fresh config for each case, so that nothing set by one can affect the next.
        ServerConfig d;
        EXPECT_FALSE(parseArgs(d, b.args, &why, nullptr)) << b.args[0];
        EXPECT_NE(why.find(b.reason), std::string::npos) << why;
    }
    {
        std::ofstream f(path);
        f << "port = 5000\nnonsense\n";
    }
    ServerConfig e;
    EXPECT_FALSE(loadConfigFile(e, path, &why));
    // The message gives the line number, counted from 1: the line without an equals sign is the
    // second.
    EXPECT_NE(why.find(":2: expected key = value"), std::string::npos) << why;
    std::remove(path.c_str());
}

}  // namespace
}  // namespace rv::server
