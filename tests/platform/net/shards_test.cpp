// Shards of the room service: clients that connect to different shards are matched through the
// room directory and moved to the room's shard by the package, with the game's callbacks as on
// one server. One process with --shards 2 (its directory in memory), and two processes sharing a
// real redis-server of the test's own, which the test kills, as it kills a shard, mid-match.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "directory_claims.h"
#include "net_world.h"
#include "server_process.h"
#include "support/redis_server.h"

namespace rv::test {
namespace {

using namespace std::chrono_literals;

// Searches as the connection component does: a random join once ready, a room of its own when
// that fails, and the room hidden from random matching once the partner is in.
class Searcher : public Component, public net::NetworkCallbacks {
  public:
    void awake() override { net::NetworkClient::of(engine())->addCallbacks(this); }
    void onReadyForMatchmaking() override { net::NetworkClient::of(engine())->joinRandomRoom(); }
    void onRandomJoinFailed(net::proto::ErrorCode, const std::string&) override {
        net::NetworkClient::of(engine())->createRoom();
    }
    void onPlayerEntered(const net::Player&) override {
        net::NetworkClient::of(engine())->setRoomVisible(false);
    }
};

struct Player {
    std::unique_ptr<Engine> engine;
    NetRecorder* recorder = nullptr;
    net::NetworkClient& net() const { return *net::NetworkClient::of(*engine); }
};

class Players {
  public:
    Player& add(std::uint16_t port, const std::string& nickname) {
        auto p = std::make_unique<Player>();
        p->engine = std::make_unique<Engine>();
        net::NetworkSettings s;
        s.serverPort = port;
        s.connectTimeoutMs = 2000;
        p->engine->addSystem<net::NetworkClient>(s);
        p->recorder = p->engine->createObject("recorder")->addComponent<NetRecorder>();
        p->engine->createObject("search")->addComponent<Searcher>();
        p->net().setNickname(nickname);
        players_.push_back(std::move(p));
        return *players_.back();
    }
    // Steps every device until `pred` holds or `seconds` of real time have passed.
    bool runUntil(const std::function<bool()>& pred, double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!pred() && std::chrono::steady_clock::now() < end) {
            for (auto& p : players_)
                p->engine->step(1.0 / 60.0);
            std::this_thread::sleep_for(1ms);
        }
        return pred();
    }
    void clear() { players_.clear(); }

  private:
    std::vector<std::unique_ptr<Player>> players_;
};

bool together(const Player& a, const Player& b) {
    return a.net().inRoom() && b.net().inRoom() && a.net().room()->name == b.net().room()->name &&
           a.net().playerList().size() == 2 && b.net().playerList().size() == 2;
}

// The package's callbacks for a client that found its room by a random join: as on one server,
// each once, and no disconnect in between.
void expectOneServersCallbacks(const Player& p, const std::string& who) {
    for (const char* e : {"connected", "ready", "joined"})
        EXPECT_EQ(p.recorder->count(e), 1u) << who << ": " << e;
    for (auto& e : p.recorder->events)
        EXPECT_EQ(e.rfind("disconnected", 0), std::string::npos) << who << ": " << e;
}

// A player's nickname change reaches the other through the room: the room relays both ways.
void expectExchange(Players& all, Player& a, Player& b) {
    a.net().setNickname("a-renamed");
    b.net().setNickname("b-renamed");
    std::string toB = "nickname " + std::to_string(a.net().localActorNumber()) + " a-renamed";
    std::string toA = "nickname " + std::to_string(b.net().localActorNumber()) + " b-renamed";
    EXPECT_TRUE(all.runUntil([&] { return a.recorder->saw(toA) && b.recorder->saw(toB); }));
}

std::vector<std::uint16_t> shardPorts(server::ServerProcess& s, int count) {
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < 200 && static_cast<int>(ports.size()) < count; ++i) {
        ports.clear();
        for (auto& l : s.lines()) {
            auto at = l.find(" on 127.0.0.1:");
            if (l.find("rollvane-server: shard ") != std::string::npos && at != std::string::npos)
                ports.push_back(static_cast<std::uint16_t>(std::atoi(l.c_str() + at + 14)));
        }
        std::this_thread::sleep_for(10ms);
    }
    return ports;
}

std::size_t logged(server::ServerProcess& s, const std::string& part) {
    std::size_t n = 0;
    for (auto& l : s.lines())
        n += l.find(part) != std::string::npos;
    return n;
}

TEST(Shards, ClientsOfTwoShardsMeetInOneRoomWithTheCallbacksOfOneServer) {
    server::ServerProcess server(
        RV_SERVER_BINARY,
        {"--address", "127.0.0.1", "--port", "0", "--shards", "2", "--status-interval", "0"}, -1);
    auto ports = shardPorts(server, 2);
    ASSERT_EQ(ports.size(), 2u);
    ASSERT_NE(ports[0], ports[1]);

    struct Case {
        const char* name;
        bool crossing;  // both search in the same frame, before either has a room
    };
    for (const Case& c : {Case{"one waits, the other searches", false}, Case{"searches that cross", true}}) {
        SCOPED_TRACE(c.name);
        std::size_t redirects = logged(server, "redirect: ");
        Players all;
        Player& first = all.add(ports[0], "first");
        ASSERT_TRUE(first.net().connect("Rollvane_Debug_v1"));
        if (!c.crossing) {
            ASSERT_TRUE(all.runUntil([&] { return first.net().inRoom(); }));
        }
        Player& second = all.add(ports[1], "second");
        ASSERT_TRUE(second.net().connect("Rollvane_Debug_v1"));
        ASSERT_TRUE(all.runUntil([&] { return together(first, second); }))
            << "two searches on two shards end in one room";
        EXPECT_TRUE(all.runUntil([&] { return logged(server, "redirect: ") > redirects; }, 2))
            << "one of them was moved to the other's shard";
        Player& master = first.net().isMasterClient() ? first : second;
        Player& joiner = &master == &first ? second : first;
        EXPECT_EQ(master.recorder->count("entered " + std::to_string(joiner.net().localActorNumber())), 1u);
        expectOneServersCallbacks(joiner, "joiner");
        EXPECT_EQ(master.recorder->count("created"), 1u);
        expectExchange(all, first, second);
        all.clear();
    }

    // Two searches for one waiting player: one gets it, the other waits in a room of its own.
    Players all;
    Player& waiting = all.add(ports[0], "waiting");
    ASSERT_TRUE(waiting.net().connect("Rollvane_Debug_v1"));
    ASSERT_TRUE(all.runUntil([&] { return waiting.net().inRoom(); }));
    Player& one = all.add(ports[1], "one");
    Player& two = all.add(ports[1], "two");
    ASSERT_TRUE(one.net().connect("Rollvane_Debug_v1"));
    ASSERT_TRUE(two.net().connect("Rollvane_Debug_v1"));
    ASSERT_TRUE(all.runUntil([&] { return one.net().inRoom() && two.net().inRoom(); }));
    all.runUntil([] { return false; }, 0.5);
    EXPECT_EQ(waiting.net().playerList().size(), 2u) << "never three in a room";
    EXPECT_TRUE(together(waiting, one) != together(waiting, two));
}

// The shard a client is sent to takes it only where a random join would go, and only while the
// room has a seat for a search from elsewhere; otherwise the search fails there, or, for a client
// that had asked to create, a room is made there.
TEST(Shards, ADirectedJoinIsTakenOnlyWhereARandomJoinWouldBe) {
    using namespace net::proto;
    NetWorld w;
    RawPeer& waiting = w.addRaw("v1");
    waiting.send(CreateRoom{RoomOptions{}, "waiting", {}});
    ASSERT_TRUE(w.pumpUntil([&] { return !waiting.all<RoomJoined>().empty(); }));
    const std::string room = waiting.all<RoomJoined>().front().roomName;

    struct Case {
        const char* what;
        std::string version, room;
        bool orCreate;
        bool joins, creates;
    };
    for (const Case& c : {Case{"the partner", "v1", room, false, true, false},
                          Case{"a third player", "v1", room, false, false, false},
                          Case{"a third that asked to create", "v1", room, true, false, true},
                          Case{"another game version", "v2", room, false, false, false},
                          Case{"a room that is not here", "v1", "room-77", false, false, false}}) {
        SCOPED_TRACE(c.what);
        RawPeer& p = w.addRaw(c.version);
        p.send(JoinRoom{c.room, "", c.what, {}, c.orCreate});
        ASSERT_TRUE(
            w.pumpUntil([&] { return !p.all<RoomJoined>().empty() || !p.all<JoinRandomFailed>().empty(); }));
        auto joined = p.all<RoomJoined>();
        EXPECT_EQ(!joined.empty(), c.joins || c.creates);
        if (!joined.empty()) {
            EXPECT_EQ(joined.front().created, c.creates);
            EXPECT_EQ(joined.front().roomName == room, c.joins);
        }
    }
    auto rooms = w.server().service().rooms();
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms.front().actors.size(), 2u) << "never three in a room made for two";
}

// A search sent to a shard that does not answer goes back to the first server, where it ends as a
// failed random join: the game makes its room there, with no disconnect reported.
TEST(Shards, ARoomOnAShardOutOfReachEndsTheSearchOnTheFirstServer) {
    NetWorld w;
    const std::string home = "127.0.0.1:" + std::to_string(w.server().port());
    const std::string gone =
        "127.0.0.1:" + std::to_string(server::freeLoopbackTcpPort());  // nothing listens there
    auto directory = std::make_unique<server::MemoryRoomDirectory>();
    std::string why;
    ASSERT_TRUE(directory->renewLease(home, 60, &why) && directory->renewLease(gone, 60, &why)) << why;
    ASSERT_TRUE(
        directory->publish({gone + "/room-1", "Rollvane_Debug_v1", "", gone, true, true, 1, 2}, &why));
    server::DirectoryClaims claims(std::move(directory));
    w.server().service().useDirectory(&claims, home);

    auto& d = w.add();
    d.engine->createObject("search")->addComponent<Searcher>();
    ASSERT_TRUE(d.net->connect("Rollvane_Debug_v1"));
    ASSERT_TRUE(w.pumpUntil(
        [&] {
            w.server().service().takeDirectoryAnswers();
            return d.net->inRoom();
        },
        10));
    EXPECT_EQ(d.recorder->events,
              (std::vector<std::string>{"connected", "ready", "join failed", "created", "joined"}));
    EXPECT_TRUE(w.serverLogged("redirect: "));
    EXPECT_EQ(w.server().service().rooms().size(), 1u);
}

// Two shard processes on one Redis: a match across them, Redis dying and coming back, and a shard
// dying with a match in it.
TEST(Shards, ProcessesSharingRedisMatchAcrossThemAndOutliveRedisWhileADeadShardEndsItsMatches) {
    RedisServer redis;
    RV_NEED_REDIS(redis);
    const std::string where = "127.0.0.1:" + std::to_string(redis.port());
    auto shardProcess = [&] {
        return std::make_unique<server::ServerProcess>(
            RV_SERVER_BINARY,
            std::vector<std::string>{"--address", "127.0.0.1", "--port", "0", "--redis", where,
                                     "--lease-seconds", "1", "--player-ttl-seconds", "2", "--status-interval",
                                     "0"},
            -1);
    };
    auto one = shardProcess(), two = shardProcess();
    ASSERT_NE(one->port(), 0);
    ASSERT_NE(two->port(), 0);
    server::RedisRoomDirectory view({"127.0.0.1", redis.port(), "rv:", 200ms, 200ms, 50ms});
    auto roomsOf = [&](std::uint16_t port) {
        std::size_t n = 0;
        if (auto all = view.rooms(nullptr))
            for (auto& r : *all)
                n += r.shard == "127.0.0.1:" + std::to_string(port);
        return n;
    };

    Players all;
    Player& a = all.add(one->port(), "a");
    ASSERT_TRUE(a.net().connect("Rollvane_Debug_v1"));
    ASSERT_TRUE(all.runUntil([&] { return a.net().inRoom() && roomsOf(one->port()) == 1; }));
    Player& b = all.add(two->port(), "b");
    ASSERT_TRUE(b.net().connect("Rollvane_Debug_v1"));
    ASSERT_TRUE(all.runUntil([&] { return together(a, b); })) << "clients of two processes meet";
    EXPECT_TRUE(all.runUntil([&] { return logged(*two, "redirect: ") == 1; }, 2));
    expectOneServersCallbacks(b, "b");
    expectExchange(all, a, b);

    // Redis goes away: the running match goes on; a new search is matched on its own shard
    // without waiting for Redis.
    redis.stop();
    a.net().setLocalPlayerProperties({{"Avatar_ID", std::int32_t{3}}});
    EXPECT_TRUE(all.runUntil(
        [&] { return b.recorder->saw("properties " + std::to_string(a.net().localActorNumber())); }));
    Player& c = all.add(two->port(), "c");
    ASSERT_TRUE(c.net().connect("Rollvane_Debug_v1"));
    EXPECT_TRUE(all.runUntil([&] { return c.net().inRoom(); }, 5))
        << "a search does not hang on a dead Redis";
    EXPECT_TRUE(all.runUntil([&] { return logged(*two, "is matched on this shard alone") > 0; }, 2));

    // Redis comes back (empty): the shards list their rooms again, and a search on the other
    // process finds c's room.
    redis.start();
    ASSERT_TRUE(redis.running());
    ASSERT_TRUE(all.runUntil([&] { return roomsOf(two->port()) == 1 && roomsOf(one->port()) == 1; }));
    Player& d = all.add(one->port(), "d");
    ASSERT_TRUE(d.net().connect("Rollvane_Debug_v1"));
    ASSERT_TRUE(all.runUntil([&] { return together(c, d); })) << "new matches work again with Redis back";

    // The shard that holds a and b's room dies: both are told their connection is lost once their
    // places expire, its room leaves the directory within the lease, and c and d play on.
    one->signal(SIGKILL);
    one->waitExit(2000);
    const std::string lost = "disconnected: connection lost";
    EXPECT_TRUE(all.runUntil([&] { return a.recorder->saw(lost) && b.recorder->saw(lost); }, 15));
    EXPECT_TRUE(a.recorder->saw("interrupted"));
    EXPECT_EQ(a.net().state(), net::ClientState::Disconnected);
    EXPECT_TRUE(all.runUntil([&] { return roomsOf(one->port()) == 0; }, 3));
    EXPECT_TRUE(together(c, d));
    EXPECT_FALSE(c.recorder->saw(lost) || d.recorder->saw(lost));
}

}  // namespace
}  // namespace rv::test
