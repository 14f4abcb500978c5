// Connection and matchmaking through a real room service on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <enet/enet.h>

#include "net_world.h"

namespace rv::test {
namespace {

using net::ClientState;

TEST(Matchmaking, ConnectReportsConnectedThenReadyAndJoinFailsWithoutRooms) {
    NetWorld w;
    auto& a = w.add("a");
    ASSERT_TRUE(a.net->connect("v1"));
    EXPECT_EQ(a.net->state(), ClientState::Connecting);
    EXPECT_FALSE(a.net->connect("v1")) << "a second connect while connecting is refused";
    ASSERT_TRUE(w.pumpUntil([&] { return a.recorder->saw("ready"); }));
    EXPECT_EQ(a.recorder->events, (std::vector<std::string>{"connected", "ready"}));
    EXPECT_TRUE(a.net->isConnected());
    EXPECT_FALSE(a.net->isMasterClient());
    EXPECT_TRUE(a.net->playerList().empty());

    a.net->joinRandomRoom();
    ASSERT_TRUE(w.pumpUntil([&] { return a.recorder->saw("join failed"); }));
    EXPECT_EQ(a.net->state(), ClientState::Connected);
}

TEST(Matchmaking, CreatorIsMasterAndJoinerFindsTheRoomWithBothInTheList) {
    NetWorld w;
    auto& a = w.add("a");
    auto& b = w.add("b");
    a.net->setNickname("Alice");
    a.net->setLocalPlayerProperties({{"Avatar_ID", std::int32_t{3}}});
    ASSERT_TRUE(w.enter(a, "v1", true));
    EXPECT_EQ(a.recorder->events, (std::vector<std::string>{"connected", "ready", "created", "joined"}));
    EXPECT_TRUE(a.net->isMasterClient());
    ASSERT_NE(a.net->room(), nullptr);
    EXPECT_EQ(a.net->room()->options.maxPlayers, 0) << "default options: no player limit";
    EXPECT_TRUE(a.net->room()->options.visible);

    b.net->setNickname("Bob");
    ASSERT_TRUE(w.enter(b, "v1", false));
    EXPECT_FALSE(b.recorder->saw("created"));
    EXPECT_FALSE(b.net->isMasterClient());
    // The joiner's list holds both players when it hears it has joined.
    auto others = b.net->playerListOthers();
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].nickName, "Alice");
    EXPECT_TRUE(others[0].isMasterClient);
    EXPECT_EQ(std::get<std::int32_t>(others[0].customProperties.at("Avatar_ID")), 3);
    EXPECT_EQ(b.net->room()->name, a.net->room()->name);

    ASSERT_TRUE(w.pumpUntil([&] { return a.recorder->saw("entered 2"); }));
    ASSERT_EQ(a.net->playerList().size(), 2u);
    EXPECT_EQ(a.net->playerListOthers()[0].nickName, "Bob");
    EXPECT_FALSE(b.recorder->saw("entered 1")) << "a joiner hears of no one entering before it";
}

TEST(Matchmaking, DifferentGameVersionsNeverShareARoom) {
    NetWorld w;
    auto& a = w.add("a");
    auto& b = w.add("b");
    ASSERT_TRUE(w.enter(a, "Rollvane_Debug_v1", true));
    ASSERT_TRUE(b.net->connect("Rollvane_Debug_v2"));
    ASSERT_TRUE(w.pumpUntil([&] { return b.net->state() == ClientState::Connected; }));
    b.net->joinRandomRoom();
    ASSERT_TRUE(w.pumpUntil([&] { return b.recorder->saw("join failed"); }));
    b.net->createRoom();
    ASSERT_TRUE(w.pumpUntil([&] { return b.net->inRoom(); }));
    EXPECT_NE(a.net->room()->name, b.net->room()->name);
    EXPECT_EQ(a.net->playerList().size(), 1u);
}

TEST(Matchmaking, RoomWithoutLimitLetsAThirdInUntilHiddenOrFull) {
    NetWorld w;
    auto& a = w.add("a");
    auto& b = w.add("b");
    auto& c = w.add("c");
    ASSERT_TRUE(w.enter(a, "v1", true));
    ASSERT_TRUE(w.enter(b, "v1", false));
    ASSERT_TRUE(w.enter(c, "v1", false));
    ASSERT_TRUE(
        w.pumpUntil([&] { return a.net->playerList().size() == 3 && b.net->playerList().size() == 3; }));
    EXPECT_TRUE(a.recorder->saw("entered 2"));
    EXPECT_TRUE(a.recorder->saw("entered 3"));
    EXPECT_TRUE(b.recorder->saw("entered 3"));
    EXPECT_EQ(c.net->localActorNumber(), 3);

    // Hidden: random join no longer offers it, though it stays open.
    a.net->setRoomVisible(false);
    w.pump(3);
    auto& d = w.add("d");
    ASSERT_TRUE(d.net->connect("v1"));
    ASSERT_TRUE(w.pumpUntil([&] { return d.net->state() == ClientState::Connected; }));
    d.net->joinRandomRoom();
    ASSERT_TRUE(w.pumpUntil([&] { return d.recorder->saw("join failed"); }));
    EXPECT_FALSE(c.net->room()->options.visible) << "the change is reported to the room";
    EXPECT_TRUE(c.net->room()->options.open);

    // A full room is not offered either.
    auto& e = w.add("e");
    auto& f = w.add("f");
    e.net->connect("v2");
    ASSERT_TRUE(w.pumpUntil([&] { return e.net->state() == ClientState::Connected; }));
    e.net->createRoom(net::RoomOptions{1, true, true, ""});
    ASSERT_TRUE(w.pumpUntil([&] { return e.net->inRoom(); }));
    f.net->connect("v2");
    ASSERT_TRUE(w.pumpUntil([&] { return f.net->state() == ClientState::Connected; }));
    f.net->joinRandomRoom();
    ASSERT_TRUE(w.pumpUntil([&] { return f.recorder->saw("join failed"); }));
}

TEST(Matchmaking, MasterLeavingPassesTheRoleToTheLowestRemainingActor) {
    NetWorld w;
    auto& a = w.add("a");
    auto& b = w.add("b");
    auto& c = w.add("c");
    ASSERT_TRUE(w.enter(a, "v1", true));
    ASSERT_TRUE(w.enter(b, "v1", false));
    ASSERT_TRUE(w.enter(c, "v1", false));
    ASSERT_TRUE(w.pumpUntil([&] { return b.net->playerList().size() == 3; }));

    a.net->disconnect();
    ASSERT_TRUE(w.pumpUntil([&] { return b.recorder->saw("master 2") && c.recorder->saw("master 2"); }));
    EXPECT_TRUE(b.recorder->saw("left 1"));
    EXPECT_TRUE(b.net->isMasterClient());
    EXPECT_FALSE(c.net->isMasterClient());
    EXPECT_EQ(c.net->masterClient()->actorNumber, 2);
    EXPECT_EQ(c.net->playerList().size(), 2u);
    EXPECT_TRUE(w.serverLogged("leave: client 1 (actor 1 in room-1) disconnected"));
    EXPECT_TRUE(w.pumpUntil([&] { return a.recorder->saw("disconnected: client request"); }));
    EXPECT_EQ(a.net->state(), ClientState::Disconnected);

    // Connecting again after a disconnect starts from scratch.
    ASSERT_TRUE(w.enter(a, "v1", false));
    EXPECT_EQ(a.net->localActorNumber(), 4) << "actor numbers are not reused";
}

TEST(Matchmaking, PropertiesAndNicknameChangesReachTheRoom) {
    NetWorld w;
    auto& a = w.add("a");
    auto& b = w.add("b");
    ASSERT_TRUE(w.enter(a, "v1", true));
    ASSERT_TRUE(w.enter(b, "v1", false));
    b.net->setLocalPlayerProperties(
        {{"Avatar_ID", std::int32_t{4}}, {"speed", 2.5f}, {"tag", std::string("x")}});
    b.net->setNickname("Bee");
    ASSERT_TRUE(w.pumpUntil([&] {
        auto p = a.net->player(2);
        return p && p->nickName == "Bee" && p->customProperties.size() == 3;
    }));
    EXPECT_TRUE(a.recorder->saw("properties 2"));
    EXPECT_TRUE(a.recorder->saw("nickname 2 Bee"));
    EXPECT_TRUE(b.recorder->saw("properties 2")) << "the setter hears of its own change too";
    auto p = a.net->player(2);
    EXPECT_EQ(std::get<std::int32_t>(p->customProperties.at("Avatar_ID")), 4);
    EXPECT_EQ(std::get<float>(p->customProperties.at("speed")), 2.5f);

    b.net->removeLocalPlayerProperty("tag");
    ASSERT_TRUE(w.pumpUntil([&] { return a.net->player(2)->customProperties.size() == 2; }));
}

TEST(Matchmaking, RoundTripTimeIsMeasuredAndCanBePinned) {
    NetWorld w;
    auto& a = w.add("a");
    ASSERT_TRUE(w.enter(a, "v1", true));
    // The server answers pings at once, but this round waits a few milliseconds before it polls.
    for (int i = 0; i < 150; ++i) {
        a.engine->step(1.0 / 60.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        w.server().poll(0);
    }
    EXPECT_GE(a.net->roundTripTime(), 2);
    EXPECT_LT(a.net->roundTripTime(), 300);
    a.net->overrideRoundTripTime(301);
    EXPECT_EQ(a.net->roundTripTime(), 301);
    a.net->overrideRoundTripTime(std::nullopt);
    EXPECT_LT(a.net->roundTripTime(), 300);
}

TEST(Matchmaking, LobbySettingEntersTheLobbyInsteadOfBeingReady) {
    NetWorld w;
    auto& a = w.add("a");
    auto s = a.net->settings();
    s.joinLobby = true;
    a.net->setSettings(s);
    a.net->connect("v1");
    ASSERT_TRUE(w.pumpUntil([&] { return a.recorder->saw("lobby"); }));
    EXPECT_FALSE(a.recorder->saw("ready"));
    EXPECT_TRUE(a.net->inLobby());
    a.net->joinRandomRoom();
    ASSERT_TRUE(w.pumpUntil([&] { return a.recorder->saw("join failed"); }));
}

// A client that vanishes keeps its place for the player time to live, counted from the last word
// heard from it: the room hears it is away as soon as it falls silent, and that it left only when
// the place expires.
TEST(Matchmaking, AVanishedClientIsAwayAtOnceAndLeftWhenItsPlaceExpires) {
    server::ServerConfig config = testServerConfig();  // ENet timeout 1 s
    config.limits.awayAfterSeconds = 0.5;
    config.limits.playerTtlSeconds = 2;
    NetWorld w(config);
    auto& a = w.add("a");
    auto& b = w.add("b");
    ASSERT_TRUE(w.enter(a, "v1", true));
    ASSERT_TRUE(w.enter(b, "v1", false));
    ASSERT_TRUE(w.pumpUntil([&] { return a.recorder->saw("entered 2"); }));

    // b's device stops running (its frames no longer come), as a phone that loses its network.
    auto start = std::chrono::steady_clock::now();
    double awayAt = -1, leftAt = -1;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(8) && leftAt < 0) {
        w.server().poll(1);
        a.engine->step(1.0 / 60.0);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (awayAt < 0 && a.recorder->saw("away 2")) awayAt = t;
        if (leftAt < 0 && a.recorder->saw("left 2")) leftAt = t;
    }
    EXPECT_GE(awayAt, 0.4);
    EXPECT_LT(awayAt, 2.0) << "the silence is reported well before the connection times out";
    EXPECT_TRUE(a.net->isAway(2) || leftAt > 0);
    EXPECT_GE(leftAt, 1.9) << "not before the place has expired";
    EXPECT_LT(leftAt, 3.5);
    EXPECT_EQ(a.net->playerList().size(), 1u);
    EXPECT_TRUE(w.serverLogged("leave: client 2 (actor 2 in room-1) did not come back in time"));

    // b comes back too late: its place is gone, and it learns it has lost the room.
    ASSERT_TRUE(w.pumpUntil([&] { return b.recorder->saw("disconnected: connection lost"); }, 5));
    EXPECT_TRUE(b.recorder->saw("interrupted"));
    EXPECT_FALSE(b.recorder->saw("rejoined"));
}

// A client whose connection breaks (a network change) comes back into its place by itself, with
// its actor number and its objects, before the room has even missed it; leaving on purpose frees
// the place at once.
TEST(Matchmaking, ALostConnectionComesBackIntoItsPlace) {
    NetWorld w;
    auto& a = w.add("a");
    auto& b = w.add("b");
    for (auto* d : {&a, &b})
        d->engine->registerTemplate("Pin", [](Engine& e) {
            GameObject* o = e.createObject("Pin");
            o->tag = "Pin";
            return o;
        });
    ASSERT_TRUE(w.enter(a, "v1", true));
    ASSERT_TRUE(w.enter(b, "v1", false));
    ASSERT_TRUE(w.pumpUntil([&] { return a.recorder->saw("entered 2"); }));
    GameObject* pin = b.net->instantiate("Pin", {}, {});
    ASSERT_NE(pin, nullptr);
    ASSERT_TRUE(w.pumpUntil([&] { return a.engine->findAllWithTag("Pin").size() == 1; }));

    b.net->loseConnection();
    ASSERT_TRUE(w.pumpUntil([&] { return b.recorder->saw("rejoined"); }));
    EXPECT_TRUE(b.recorder->saw("interrupted"));
    EXPECT_FALSE(b.recorder->saw("disconnected: connection lost"));
    EXPECT_EQ(b.net->localActorNumber(), 2);
    EXPECT_EQ(b.net->playerList().size(), 2u);
    EXPECT_EQ(b.engine->findAllWithTag("Pin").size(), 1u) << "its own object is still the room's";
    w.pump(30);
    EXPECT_FALSE(a.recorder->saw("left 2"));
    EXPECT_EQ(a.engine->findAllWithTag("Pin").size(), 1u);

    // Calls flow both ways again.
    b.net->setNickname("bee");
    ASSERT_TRUE(w.pumpUntil([&] { return a.recorder->saw("nickname 2 bee"); }));

    // A rejoin that names no place is refused.
    RawPeer& raw = w.addRaw("v1");
    raw.send(net::proto::Rejoin{"room-1", 2, 12345});
    ASSERT_TRUE(w.pumpUntil([&] { return !raw.all<net::proto::RejoinFailed>().empty(); }));

    b.net->disconnect();
    ASSERT_TRUE(w.pumpUntil([&] { return a.recorder->saw("left 2"); }, 2));
}

// A UDP socket on a free loopback port that stands in for the server of `client`: nothing else
// can take its port while the test runs.
ENetSocket fakeServerFor(net::NetworkClient& client, ENetAddress& addr,
                         std::uint32_t connectTimeoutMs = 2000) {
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    enet_address_set_host_ip(&addr, "127.0.0.1");
    addr.port = 0;
    if (enet_socket_bind(sock, &addr) != 0 || enet_socket_get_address(sock, &addr) != 0) ADD_FAILURE();
    auto s = client.settings();
    s.serverPort = addr.port;
    s.connectTimeoutMs = connectTimeoutMs;
    client.setSettings(s);
    return sock;
}

TEST(Matchmaking, ConnectToNoServerReportsConnectFailed) {
    NetWorld w;
    auto& a = w.add("a");
    // A server that never answers.
    ENetAddress addr{};
    ENetSocket silent = fakeServerFor(*a.net, addr, 300);
    ASSERT_TRUE(a.net->connect("v1"));
    ASSERT_TRUE(w.pumpUntil([&] { return a.recorder->saw("disconnected: could not connect"); }, 5));
    EXPECT_EQ(a.net->state(), ClientState::Disconnected);
    enet_socket_destroy(silent);
}

// The configured timeouts hold to within a second of device time: a server that never answers
// the connection, and a server that falls silent in the middle of it.
TEST(Matchmaking, TimeoutsHoldToWithinASecond) {
    NetWorld w;
    ENetAddress addr{};
    ENetSocket silent = fakeServerFor(*w.add("stand-in").net, addr);
    struct Case {
        bool serverAnswers;
        std::uint32_t ms;
        const char* report;
    } cases[] = {{false, 2000, "disconnected: could not connect"},
                 {false, 5000, "disconnected: could not connect"},
                 {true, 3000, "disconnected: connection lost"},
                 {true, 10000, "disconnected: connection lost"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report + std::string(" after ") + std::to_string(c.ms) + " ms");
        auto& d = w.add("d" + std::to_string(n++));
        auto s = d.net->settings();
        if (!c.serverAnswers) s.serverPort = addr.port;
        s.connectTimeoutMs = c.serverAnswers ? 5000 : c.ms;
        s.timeoutMs = c.serverAnswers ? c.ms : 10000;
        d.net->setSettings(s);
        ASSERT_TRUE(d.net->connect("v1"));
        if (c.serverAnswers) {
            ASSERT_TRUE(w.pumpUntil([&] { return d.net->isConnected(); }));
        }
        // From here the server is not polled: it answers nothing.
        const double from = d.engine->time().unscaledTime;
        while (!d.recorder->saw(c.report) && d.engine->time().unscaledTime - from < 30)
            d.engine->step(1.0 / 60.0);
        const double took = d.engine->time().unscaledTime - from;
        EXPECT_TRUE(d.recorder->saw(c.report));
        EXPECT_GE(took, c.ms / 1000.0 - 0.05);
        EXPECT_LE(took, c.ms / 1000.0 + 1.0);
        w.server().poll(0);
    }
    enet_socket_destroy(silent);
}

// A server given by name is looked up off the frame: frames go on while the name server is slow,
// a name that never resolves ends in a failed connection at the connect timeout, and one that
// resolves late connects.
TEST(Matchmaking, NameLookupNeverHoldsAFrame) {
    NetWorld w;
    auto& a = w.add("a");
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto s = a.net->settings();
    s.serverAddress = "rollvane.test";
    s.connectTimeoutMs = 1500;
    a.net->setSettings(s);
    a.net->setResolver([release](const std::string&) -> std::optional<std::uint32_t> {
        while (!release->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::nullopt;
    });
    ASSERT_TRUE(a.net->connect("v1"));
    EXPECT_EQ(a.net->state(), ClientState::Connecting);
    for (int i = 0; i < 80; ++i)
        a.engine->step(1.0 / 60.0);  // frames go on while the lookup hangs
    EXPECT_FALSE(a.recorder->saw("disconnected: could not connect"));
    ASSERT_TRUE(w.pumpUntil([&] { return a.recorder->saw("disconnected: could not connect"); }, 2));
    EXPECT_EQ(a.net->state(), ClientState::Disconnected);
    release->store(true);

    auto& b = w.add("b");
    s = b.net->settings();
    s.serverAddress = "rollvane.test";
    s.connectTimeoutMs = 600000;  // this device's frames run far ahead of the real lookup
    b.net->setSettings(s);
    b.net->setResolver([](const std::string& name) -> std::optional<std::uint32_t> {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ENetAddress loop{};
        if (name != "rollvane.test" || enet_address_set_host_ip(&loop, "127.0.0.1") != 0) return std::nullopt;
        return loop.host;
    });
    ASSERT_TRUE(b.net->connect("v1"));
    ASSERT_TRUE(w.pumpUntil([&] { return b.recorder->saw("ready"); }, 5));
}

TEST(Matchmaking, AHandshakeRefusedForTheProtocolIsReportedAsAMismatch) {
    NetWorld w;
    auto& a = w.add("a");
    // A server of another protocol answers the connection request with ENet's DISCONNECT and
    // the reason, in a datagram checksummed as ENet checks it for the connecting peer.
    ENetAddress addr{};
    ENetSocket server = fakeServerFor(*a.net, addr);
    ASSERT_TRUE(a.net->connect("v1"));
    std::uint8_t in[256];
    ENetBuffer buf{in, sizeof in};
    ENetAddress from{};
    int n = 0;
    ASSERT_TRUE(w.pumpUntil([&] { return (n = enet_socket_receive(server, &from, &buf, 1)) > 0; }, 2));
    constexpr std::size_t kHeader = 4 + 4;  // peer id and sent time, then the checksum
    ASSERT_EQ(static_cast<std::size_t>(n), kHeader + sizeof(ENetProtocolConnect));
    ENetProtocolConnect request;
    std::memcpy(&request, in + kHeader, sizeof request);
    struct __attribute__((packed)) {
        std::uint16_t peerId;
        std::uint32_t checksum;
        ENetProtocolDisconnect cmd;
    } reply{};
    reply.peerId = request.outgoingPeerID;
    reply.checksum = request.connectID;
    reply.cmd.header.command = ENET_PROTOCOL_COMMAND_DISCONNECT;
    reply.cmd.header.channelID = 0xFF;
    reply.cmd.data =
        ENET_HOST_TO_NET_32(static_cast<std::uint32_t>(net::proto::DisconnectCode::ProtocolMismatch));
    ENetBuffer out{&reply, sizeof reply};
    reply.checksum = enet_crc32(&out, 1);
    enet_socket_send(server, &from, &out, 1);
    EXPECT_TRUE(w.pumpUntil([&] { return a.recorder->saw("disconnected: protocol mismatch"); }, 2));
    enet_socket_destroy(server);
}

}  // namespace
}  // namespace rv::test
