// Running a shard: its Prometheus endpoint, the SIGTERM drain that lets running matches end, and
// its rooms in a room directory that shards share (a real redis-server of the test's own).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "metrics.h"
#include "net_world.h"
#include "server_process.h"
#include "shard_presence.h"
#include "support/redis_server.h"

namespace rv::test {
namespace {

using namespace net::proto;

// Gives a connected loopback socket that the caller must close, or -1 when the connection is
// refused.
int connectTo(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    // Reads give up after 20,000 microseconds, that is 20 ms. Without this limit a recv would
    // block the thread that also has to poll the endpoint, and neither side would move.
    timeval tv{0, 20000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Sends `request` and reads the answer until the server closes; `serve` runs between reads (the
// endpoint's poll in-process, nothing for a server process).
std::string exchange(std::uint16_t port, const std::string& request,
                     const std::function<void()>& serve = {}) {
    int fd = connectTo(port);
    if (fd < 0) return "no connection";
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the whole test program.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    // With 20 ms for each silent read, 250 turns bound the exchange at about five seconds.
    for (int i = 0; i < 250; ++i) {
        if (serve) serve();
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        // Zero means the server closed and the answer is complete. A negative result, such as the
        // read timeout, just uses up a turn.
        if (n == 0) break;
        if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return out;
}

TEST(MetricsEndpoint, AnswersGetMetricsAndRefusesEverythingElseWithoutHoldingUp) {
    server::MetricsEndpoint endpoint("127.0.0.1", 0);
    ASSERT_TRUE(endpoint.ok()) << endpoint.error();
    int asked = 0;
    auto serve = [&] {
        // The endpoint calls this function when it needs a body, so `asked` counts how many times
        // one was made.
        endpoint.poll([&] {
            ++asked;
            return std::string("rv_clients 3\n");
        });
    };
    // A client that connects and says nothing must not keep the others from their answers.
    int silent = connectTo(endpoint.port());
    // This socket stays open until all the answers below have been checked, so each of them is
    // given while a silent client is waiting.
    ASSERT_GE(silent, 0);

    struct Case {
        std::string request, status;
    };
    // The cases cover a plain request, a query string that must not spoil the path match, a wrong
    // path, a wrong method, a line that is no request, and a header of over 9000 bytes.
    for (const Case& k : std::vector<Case>{
             {"GET /metrics HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK"},
             {"GET /metrics?x=1 HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.0 200 OK"},
             {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 404"},
             {"POST /metrics HTTP/1.0\r\n\r\n", "HTTP/1.0 405"},
             {"hello\r\n\r\n", "HTTP/1.0 400"},
             {"GET /metrics HTTP/1.0\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", "HTTP/1.0 431"},
         }) {
        std::string answer = exchange(endpoint.port(), k.request, serve);
        // rfind with position 0 tests for a prefix: it yields 0 only if the answer begins with the
        // expected status.
        EXPECT_EQ(answer.rfind(k.status, 0), 0u) << k.request.substr(0, 40) << " -> " << answer.substr(0, 80);
    }
    EXPECT_EQ(asked, 2);  // the body is made only for a real GET /metrics
    std::string ok = exchange(endpoint.port(), "GET /metrics HTTP/1.0\r\n\r\n", serve);
    EXPECT_NE(ok.find("Content-Type: text/plain; version=0.0.4"), std::string::npos) << ok;
    // The body "rv_clients 3\n" has 10 characters for the name, then a space, a digit and a
    // newline: 13 bytes.
    EXPECT_NE(ok.find("Content-Length: 13\r\n"), std::string::npos) << ok;
    EXPECT_TRUE(ok.ends_with("\r\n\r\nrv_clients 3\n")) << ok;
    close(silent);

    // The first endpoint still holds the port, so the second cannot listen and has to report that
    // through ok() and error().
    server::MetricsEndpoint taken("127.0.0.1", endpoint.port());
    EXPECT_FALSE(taken.ok());
    EXPECT_NE(taken.error().find("cannot listen for metrics on 127.0.0.1:"), std::string::npos)
        << taken.error();
}

TEST(MetricsText, CountersAndTheRoundHistogram) {
    server::TickHistogram h;
    // Buckets are cumulative. 0.00005 falls under 0.0001, so that bucket and the one for 0.0025
    // read 1; the two samples of 0.003 raise 0.005 to 3; 2.0 lies above 1 and shows only in +Inf,
    // which reads 4 like the count.
    for (double s : {0.00005, 0.003, 0.003, 2.0})
        h.add(s);
    server::ShardMetrics m;
    m.stats.clients = 4;
    m.stats.rooms = 2;
    m.stats.relayed = 1234;
    m.stats.rateLimited = 7;
    m.queuedBytes = 99;
    m.peers = 5;
    // Drops from the transport and from the service's own counters come out as one metric, told
    // apart by the reason label.
    m.transportDrops = {{"backlog", 3}};
    m.draining = true;
    // The metrics hold a pointer to the histogram, which must live until the text is made.
    m.ticks = &h;
    std::string t = server::prometheusText(m);
    for (const char* line :
         {"# TYPE rv_clients gauge\nrv_clients 4\n", "rv_rooms 2\n", "# TYPE rv_messages_out_total counter\n",
          "rv_messages_out_total 1234\n", "rv_drops_total{reason=\"rate_limited\"} 7\n",
          "rv_drops_total{reason=\"backlog\"} 3\n", "rv_peers 5\n", "rv_queue_bytes 99\n", "rv_draining 1\n",
          "# TYPE rv_tick_seconds histogram\n", "rv_tick_seconds_bucket{le=\"0.0001\"} 1\n",
          "rv_tick_seconds_bucket{le=\"0.0025\"} 1\n", "rv_tick_seconds_bucket{le=\"0.005\"} 3\n",
          "rv_tick_seconds_bucket{le=\"1\"} 3\n", "rv_tick_seconds_bucket{le=\"+Inf\"} 4\n",
          "rv_tick_seconds_count 4\n"})
        EXPECT_NE(t.find(line), std::string::npos) << line << "\nin:\n" << t;
}

TEST(ServerDrain, RunningRoomsGoOnWhileNewSearchesAreTurnedAwayWithAReason) {
    NetWorld w;
    RawPair p = pairUp(w);
    // Draining starts after the pair has its room; set earlier, it would turn the pair away as
    // well.
    w.server().service().setDraining(true);

    for (bool create : {true, false}) {
        // The handshake still succeeds while draining. The refusal comes with the request for a
        // room, so the newcomer can be told why.
        RawPeer& late = w.addRaw();
        if (create)
            late.send(CreateRoom{RoomOptions{}, "late", {}});
        else
            late.send(JoinRandom{"late", {}});
        ASSERT_TRUE(w.pumpUntil([&] { return late.disconnected; }))
            << "a newcomer is let go, not left waiting";
        EXPECT_EQ(late.disconnectCode, static_cast<std::uint32_t>(DisconnectCode::ServerShutdown));
        auto created = late.all<CreateRoomFailed>();
        auto joined = late.all<JoinRandomFailed>();
        // There is one refusal in total, and the at(0) below demands that it is of the kind
        // matching the request.
        ASSERT_EQ(created.size() + joined.size(), 1u);
        EXPECT_EQ(create ? created.at(0).message : joined.at(0).message,
                  "this server is shutting down and takes no new rooms");
    }
    // The pair's room is still there and the refused CreateRoom added none.
    EXPECT_EQ(w.server().service().stats().rooms, 1u);

    // The match in the room is untouched.
    p.a->send(Rpc{1, "CallResetRPC", RpcTargetCode::Others, {}});
    // The relay reaching the other player shows that the room still carries traffic during the
    // drain.
    ASSERT_TRUE(w.pumpUntil([&] { return !p.b->all<RpcRelay>().empty(); }));
    EXPECT_FALSE(p.a->disconnected || p.b->disconnected);
}

// A real rollvane-server with its metrics endpoint; returns the endpoint's port from the log.
std::uint16_t metricsPortOf(server::ServerProcess& s) {
    // The log of another process arrives in its own time, so this looks for about two seconds (200
    // turns of 10 ms) and returns 0 if the line never comes.
    for (int i = 0; i < 200; ++i) {
        for (auto& l : s.lines()) {
            auto at = l.find("metrics at http://127.0.0.1:");
            // The searched text is 28 characters long, so `at + 28` points at the first digit of
            // the port; atoi stops at the first character that is no digit.
            if (at != std::string::npos) return static_cast<std::uint16_t>(std::atoi(l.c_str() + at + 28));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}
// Looks only at the lines received so far and does not wait; where a line may still be on its way,
// callers repeat the question.
bool logged(server::ServerProcess& s, const std::string& part) {
    for (auto& l : s.lines())
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// Owns its two peers, unlike RawPair, whose pointers refer to peers kept by a NetWorld.
struct ProcessPair {
    std::unique_ptr<RawPeer> a, b;
};
// Pairs two raw peers in a room of a server process (no in-process server to pump).
ProcessPair pairOn(std::uint16_t port) {
    ProcessPair p{std::make_unique<RawPeer>(port), std::make_unique<RawPeer>(port)};
    // Services both peers for up to about 2.5 seconds (500 turns of 5 ms). The results are not
    // checked at each step: joining the room is the last step and depends on those before it, so
    // callers assert that `b` has a RoomJoined.
    auto until = [&](auto pred) {
        for (int i = 0; i < 500 && !pred(); ++i) {
            p.a->service();
            p.b->service();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pred();
    };
    until([&] { return p.a->connected && p.b->connected; });
    p.a->send(Hello{kProtocolVersion, "v1"});
    p.b->send(Hello{kProtocolVersion, "v1"});
    until([&] { return !p.a->all<Welcome>().empty() && !p.b->all<Welcome>().empty(); });
    p.a->send(CreateRoom{RoomOptions{2, true, true, ""}, "a", {}});
    until([&] { return !p.a->all<RoomJoined>().empty(); });
    // The room of `a` has been confirmed by now, so this search has something to find.
    p.b->send(JoinRandom{"b", {}});
    until([&] { return !p.b->all<RoomJoined>().empty(); });
    return p;
}

TEST(ServerDrain, SigtermLetsTheMatchEndThenTheServerExits) {
    // A drain limit of 60 seconds is far longer than the test waits, so an exit within five
    // seconds must come from the match ending.
    server::ServerProcess s(
        RV_SERVER_BINARY,
        {"--address", "127.0.0.1", "--port", "0", "--metrics-port", "0", "--drain-seconds", "60"}, -1);
    ASSERT_NE(s.port(), 0);
    std::uint16_t metrics = metricsPortOf(s);
    ASSERT_NE(metrics, 0) << "the server logs where its metrics are";
    ProcessPair p = pairOn(s.port());
    ASSERT_FALSE(p.b->all<RoomJoined>().empty());

    std::string before = exchange(metrics, "GET /metrics HTTP/1.0\r\n\r\n");
    // The newline in front ties the match to the start of a line, so that the name inside a longer
    // line does not count.
    EXPECT_NE(before.find("\nrv_clients 2\n"), std::string::npos) << before;
    EXPECT_NE(before.find("\nrv_rooms 1\n"), std::string::npos) << before;
    EXPECT_NE(before.find("\nrv_draining 0\n"), std::string::npos) << before;

    s.signal(SIGTERM);
    std::string during;
    // The signal is handled in the other process at some later moment, so the metrics are asked
    // again until the drain shows.
    for (int i = 0; i < 100 && during.find("\nrv_draining 1\n") == std::string::npos; ++i) {
        during = exchange(metrics, "GET /metrics HTTP/1.0\r\n\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(during.find("\nrv_draining 1\n"), std::string::npos) << during;
    // waitExit gives -1 when the process is still running after the given milliseconds.
    EXPECT_EQ(s.waitExit(300), -1) << "a running match keeps the server up";

    // The match ends: both players leave, and the server goes.
    p.a->send(LeaveRoom{});
    p.b->send(LeaveRoom{});
    // The room empties only after both have left, and an exit status of 0 shows an orderly stop
    // rather than death by the signal.
    int status = s.waitExit(5000);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(logged(s, "draining: no new rooms; 1 rooms"));
    EXPECT_TRUE(logged(s, "drained: every match has ended"));
}

TEST(ServerDrain, AMatchThatOutlastsTheDrainTimeHearsTheShutdown) {
    // The match is never ended by its players here, so the limit of 0.3 seconds is what closes the
    // server.
    server::ServerProcess s(RV_SERVER_BINARY,
                            {"--address", "127.0.0.1", "--port", "0", "--drain-seconds", "0.3"}, -1);
    ASSERT_NE(s.port(), 0);
    ProcessPair p = pairOn(s.port());
    ASSERT_FALSE(p.b->all<RoomJoined>().empty());
    s.signal(SIGTERM);
    EXPECT_EQ(s.waitExit(5000), 0);
    // The peers were not serviced during the wait for the exit, so the goodbye is still in their
    // sockets and is read only now.
    for (int i = 0; i < 200 && !(p.a->disconnected && p.b->disconnected); ++i) {
        p.a->service();
        p.b->service();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(p.a->disconnected && p.b->disconnected);
    EXPECT_EQ(p.b->disconnectCode, static_cast<std::uint32_t>(DisconnectCode::ServerShutdown));
    EXPECT_TRUE(logged(s, "drain time over; 1 rooms still running end now"));
}

// A handle on a directory that the test keeps and looks into.
std::unique_ptr<server::RoomDirectory> handleOn(server::RoomDirectory& d) {
    // ShardPresence wants a handle it owns, while the test keeps the directory. The empty deleter
    // makes the shared pointer a mere reference, so the directory must outlive the handle.
    return std::make_unique<server::SharedRoomDirectory>(
        std::shared_ptr<server::RoomDirectory>(&d, [](server::RoomDirectory*) {}),
        std::make_shared<std::mutex>());
}

TEST(ShardPresence, PublishesTheShardsRoomsClosesThemWhileDrainingAndTakesThemAway) {
    NetWorld w;
    RawPair p = pairUp(w);
    (void)p;
    server::MemoryRoomDirectory directory;
    std::vector<std::string> log;
    {
        // The inner block ends the life of this object, and the check after it sees what its
        // destructor leaves in the directory.
        server::ShardPresence presence(handleOn(directory), {"10.0.0.7:47400", 5, false},
                                       [&](const std::string& l) { log.push_back(l); });
        // offer() hands over the shard's current list of rooms and sync() carries it to the
        // directory, so each change below needs both before it can be seen.
        presence.offer(server::directoryRooms(w.server().service(), "10.0.0.7:47400", false));
        ASSERT_TRUE(presence.sync());
        auto rooms = directory.rooms(nullptr);
        ASSERT_EQ(rooms->size(), 1u);
        const server::DirectoryRoom& r = rooms->front();
        // The shard's address in front keeps equal room names of different shards apart.
        EXPECT_EQ(r.name, "10.0.0.7:47400/" + w.server().service().rooms().front().name);
        EXPECT_EQ(r.shard, "10.0.0.7:47400");
        EXPECT_EQ(r.gameVersion, "v1");
        EXPECT_EQ(r.players, 2);
        EXPECT_EQ(r.maxPlayers, 2);
        // The room is full with 2 of 2 players and still open and visible: those flags do not
        // follow from the number of seats taken.
        EXPECT_TRUE(r.open && r.visible);

        // Only the draining flag differs from the first offer, so the closed room in the directory
        // is due to it.
        presence.offer(server::directoryRooms(w.server().service(), "10.0.0.7:47400", true));
        ASSERT_TRUE(presence.sync());
        EXPECT_FALSE(directory.rooms(nullptr)->front().open) << "a draining shard's rooms take nobody new";

        // An offer replaces the earlier list, so an empty one withdraws the room.
        presence.offer({});
        ASSERT_TRUE(presence.sync());
        EXPECT_TRUE(directory.rooms(nullptr)->empty());
        // Withdrawing the rooms does not end the presence: the same object can publish again.
        presence.offer(server::directoryRooms(w.server().service(), "10.0.0.7:47400", false));
        ASSERT_TRUE(presence.sync());
        EXPECT_EQ(directory.rooms(nullptr)->size(), 1u);
    }
    EXPECT_TRUE(directory.rooms(nullptr)->empty()) << "a shard that stops gives up its lease and its rooms";
    EXPECT_TRUE(log.empty());
}

// A search elsewhere claims the seat of a waiting room, and its client never arrives: the seat is
// held for the claim's time, then offered again.
TEST(ShardPresence, ASeatClaimedForAClientThatNeverArrivesIsOfferedAgainInTime) {
    server::MemoryRoomDirectory directory;
    const server::DirectoryRoom waiting{
        "10.0.0.7:47400/room-1", "v1", "", "10.0.0.7:47400", true, true, 1, 2};
    // The room has 1 of 2 players, so one claim fills it. At 60 seconds the claim outlasts the
    // next sync and a second claim finds no seat; at 0 it has run out by then, and the seat is
    // offered again.
    for (double claimSeconds : {60.0, 0.0}) {
        SCOPED_TRACE(claimSeconds);
        server::ShardPresence presence(handleOn(directory), {"10.0.0.7:47400", 5, false, claimSeconds}, {});
        presence.offer({waiting});
        ASSERT_TRUE(presence.sync());
        ASSERT_EQ(directory.claimRandom("v1", "").outcome, server::ClaimResult::Claimed);
        presence.offer({waiting});  // the room as the shard sees it: still one player
        ASSERT_TRUE(presence.sync());
        EXPECT_EQ(directory.claimRandom("v1", "").outcome == server::ClaimResult::Claimed, claimSeconds == 0);
    }
}

// Gives the first room listed for the shard. An unreadable directory and a shard without rooms
// both give nullopt, so absence alone does not tell which it was.
std::optional<server::DirectoryRoom> roomOfShard(server::RoomDirectory& d, const std::string& shard) {
    std::string why;
    auto all = d.rooms(&why);
    if (all)
        for (auto& r : *all)
            if (r.shard == shard) return r;
    return std::nullopt;
}

// Two shard processes sharing one Redis; Redis and then a shard die while matches run.
TEST(ShardPresence, TwoShardsShareRedisAndOutliveItsFaultsWhileADeadShardDropsOut) {
    RedisServer redis;
    RV_NEED_REDIS(redis);
    std::string where = "redis://127.0.0.1:" + std::to_string(redis.port());
    auto shardProcess = [&] {
        return std::make_unique<server::ServerProcess>(
            RV_SERVER_BINARY,
            std::vector<std::string>{"--address", "127.0.0.1", "--port", "0", "--directory", where,
                                     "--lease-seconds", "1"},
            -1);
    };
    // Each process binds a port of its own, and that makes the two shard addresses differ.
    auto one = shardProcess(), two = shardProcess();
    ASSERT_NE(one->port(), 0);
    ASSERT_NE(two->port(), 0);
    std::string shardOne = "127.0.0.1:" + std::to_string(one->port());
    std::string shardTwo = "127.0.0.1:" + std::to_string(two->port());
    ProcessPair first = pairOn(one->port()), second = pairOn(two->port());
    ASSERT_FALSE(first.b->all<RoomJoined>().empty());
    ASSERT_FALSE(second.b->all<RoomJoined>().empty());

    // The test reads Redis through its own connection, so it sees what the shards really published
    // and not what they believe.
    server::RedisRoomDirectory view({"127.0.0.1", redis.port(), "rv:", std::chrono::milliseconds(200),
                                     std::chrono::milliseconds(200), std::chrono::milliseconds(50)});
    // All four peers are serviced on every turn because ENet drops a peer that stops
    // acknowledging. 400 turns of 10 ms allow at least four seconds.
    auto eventually = [&](auto pred) {
        for (int i = 0; i < 400 && !pred(); ++i) {
            for (auto* peer : {first.a.get(), first.b.get(), second.a.get(), second.b.get()})
                peer->service();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pred();
    };
    auto listed = [&](const std::string& shard) {
        auto r = roomOfShard(view, shard);
        // Two players are required, so a listing made before the second one joined does not count
        // yet.
        return r && r->players == 2;
    };
    ASSERT_TRUE(eventually([&] { return listed(shardOne) && listed(shardTwo); }))
        << "each shard lists its room under its own address";

    // Redis goes away mid-match: the matches go on, the shards say why their rooms are not listed.
    redis.stop();
    first.a->send(Rpc{1, "CallResetRPC", RpcTargetCode::Others, {}});
    EXPECT_TRUE(eventually([&] { return !first.b->all<RpcRelay>().empty(); }));
    // A shard finds out about the loss only when it next uses the directory, so the line may take
    // a while to appear.
    EXPECT_TRUE(eventually([&] { return logged(*one, "room directory unavailable (redis 127.0.0.1:"); }));
    EXPECT_FALSE(first.a->disconnected || first.b->disconnected || second.a->disconnected);

    // It comes back empty; both shards list their rooms again.
    redis.start();
    ASSERT_TRUE(redis.running());
    // Redis has lost the rooms, so they can be listed again only if the running shards publish
    // them anew.
    EXPECT_TRUE(eventually([&] { return listed(shardOne) && listed(shardTwo); }));
    EXPECT_TRUE(logged(*one, "room directory reached again: 1 rooms published"));

    // A shard that dies without a word drops out within its lease; the other stays.
    one->signal(SIGKILL);
    one->waitExit(2000);
    EXPECT_TRUE(eventually([&] { return !roomOfShard(view, shardOne); }));
    // This also shows that the directory can still be read, so the missing room of the first shard
    // is a real absence.
    EXPECT_TRUE(listed(shardTwo));
    // One that stops takes its rooms away at once.
    two.reset();
    // Asked once, without waiting: the room has to be gone when reset() returns, not when the
    // lease runs out.
    EXPECT_FALSE(roomOfShard(view, shardTwo));
}

}  // namespace
}  // namespace rv::test
