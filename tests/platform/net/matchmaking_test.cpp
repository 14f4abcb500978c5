// Connection and matchmaking through a real room service on loopback.
#include <gtest/gtest.h>

#include <cstring>

#include <chrono>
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

TEST(Matchmaking, VanishedClientIsReportedAsLeftAfterTheTimeout) {
    NetWorld w;  // server timeout 1 s
    auto& a = w.add("a");
    auto& b = w.add("b");
    ASSERT_TRUE(w.enter(a, "v1", true));
    ASSERT_TRUE(w.enter(b, "v1", false));
    ASSERT_TRUE(w.pumpUntil([&] { return a.recorder->saw("entered 2"); }));

    // b's device stops running (its frames no longer come), as a phone that loses its network.
    auto start = std::chrono::steady_clock::now();
    bool reported = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(4) && !reported) {
        w.server().poll(1);
        a.engine->step(1.0 / 60.0);
        reported = a.recorder->saw("left 2");
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(reported);
    EXPECT_GE(took, 0.9) << "not before the timeout";
    EXPECT_LT(took, 3.0) << "within the timeout and a ping interval or two";
    EXPECT_EQ(a.net->playerList().size(), 1u);
    EXPECT_TRUE(w.serverLogged("leave: client 2 (actor 2 in room-1) disconnected"));

    // And b learns it has lost the server once it runs again.
    ASSERT_TRUE(w.pumpUntil([&] { return b.recorder->saw("disconnected: connection lost"); }, 5));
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
