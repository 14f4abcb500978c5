// The room directory, in memory and in a real redis-server that each test starts on a free
// loopback port of its own and stops at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "directory_claims.h"
#include "redis_room_directory.h"
#include "room_directory.h"
#include "support/redis_server.h"

namespace rv::server {
namespace {

using namespace std::chrono_literals;
using test::RedisServer;

// Exercises the directory through which shards list rooms and players claim seats in them. The
// typed tests run the same steps against the in-memory and the Redis directory; later ones cover
// what only Redis brings, such as racing clients, an outage and unusual text, and then the
// DirectoryClaims queue that answers searches on behalf of clients. The order is the same
// throughout: a shard renews its lease, publishes rooms under it, and a claim then picks a room
// and counts the newcomer in. Rooms vanish from the listing once their shard's lease runs out or
// is released.
RedisRoomDirectory::Settings settingsFor(int port) {
    RedisRoomDirectory::Settings s;
    s.port = port;
    // Kept short because the outage test must sleep past it before the directory tries Redis
    // again.
    s.retryAfter = 100ms;
    return s;
}

// By default one of two seats is taken, so a room can be claimed exactly once before it is full.
// Fields not set here keep the defaults of DirectoryRoom, and tests change them on the returned
// copy.
DirectoryRoom room(std::string name, std::string shard = "10.0.0.1:47400", std::int32_t players = 1,
                   std::int32_t max = 2) {
    DirectoryRoom r;
    r.name = std::move(name);
    r.gameVersion = "Rollvane_Debug_v1";
    r.shard = std::move(shard);
    r.players = players;
    r.maxPlayers = max;
    return r;
}

// Both directories behind one face; `advance` moves the memory directory's clock, and waits for
// real with Redis, whose leases run on its own clock.
struct MemoryCase {
    double clock = 0;
    // The lambda holds a pointer to this object and reads the clock at each call, so a MemoryCase
    // must stay where it was built.
    MemoryRoomDirectory dir{[this] { return clock; }};
    RoomDirectory& directory() { return dir; }
    void advance(double s) { clock += s; }
};
// The server is declared first: its port is needed to build the directory, and on the way out the
// directory is destroyed before the server is.
struct RedisCase {
    RedisServer server;
    RedisRoomDirectory dir{settingsFor(server.port())};
    RoomDirectory& directory() { return dir; }
    void advance(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }
};

// Runs each typed test once per directory kind. Its base class depends on T, so test bodies must
// reach the members through this->.
template <class T>
class DirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running at all. The members, including the
        // RedisServer, have already been constructed by then.
        if (std::is_same_v<T, RedisCase> && !rv::test::redisInstalled())
            GTEST_SKIP() << "redis-server is not installed here (scripts/setup installs it)";
    }
    T c;
    // Bound to the directory inside c, so c has to be declared above it.
    RoomDirectory& d = c.directory();
    std::string why;
};
using Directories = ::testing::Types<MemoryCase, RedisCase>;
TYPED_TEST_SUITE(DirectoryTest, Directories);

TYPED_TEST(DirectoryTest, ClaimTakesOnlyJoinableRoomsOfTheSameVersionAndLobby) {
    // Publishing needs a live lease for the room's shard; 30 seconds outlasts the test, so expiry
    // plays no part here.
    ASSERT_TRUE(this->d.renewLease("10.0.0.1:47400", 30, &this->why)) << this->why;
    struct Case {
        DirectoryRoom room;
        bool claimable;
    };
    std::vector<Case> cases;
    auto add = [&](DirectoryRoom r, bool ok) { cases.push_back({std::move(r), ok}); };
    add(room("open"), true);
    DirectoryRoom hidden = room("hidden");
    hidden.visible = false;
    add(hidden, false);
    DirectoryRoom closed = room("closed");
    closed.open = false;
    add(closed, false);
    add(room("full", "10.0.0.1:47400", 2, 2), false);
    DirectoryRoom other = room("other version");
    other.gameVersion = "Rollvane_Debug_v2";
    add(other, false);
    DirectoryRoom lobby = room("other lobby");
    lobby.lobby = "ranked";
    add(lobby, false);
    // A maximum of 0 means no limit: 7 players do not make this room full, and the claim brings it
    // to 8.
    add(room("no limit", "10.0.0.1:47400", 7, 0), true);

    for (auto& k : cases) {
        // One room at a time, so each case is the only candidate.
        ASSERT_TRUE(this->d.publish(k.room, &this->why)) << this->why;
        ClaimResult r = this->d.claimRandom("Rollvane_Debug_v1", "");
        EXPECT_EQ(r.outcome, k.claimable ? ClaimResult::Claimed : ClaimResult::NoMatch) << k.room.name;
        if (k.claimable) {
            EXPECT_EQ(r.room.name, k.room.name);
            EXPECT_EQ(r.room.shard, "10.0.0.1:47400");
            EXPECT_EQ(r.room.players, k.room.players + 1);  // the claim counts the newcomer
        }
        // Removed whether or not it was claimed; a room left behind could answer the next case's
        // search.
        ASSERT_TRUE(this->d.remove(k.room.name, &this->why)) << this->why;
    }
    EXPECT_EQ(this->d.claimRandom("Rollvane_Debug_v1", "").outcome, ClaimResult::NoMatch);
}

TYPED_TEST(DirectoryTest, ClaimsFillAWaitingPlayerFirstAndNeverOverfill) {
    ASSERT_TRUE(this->d.renewLease("a:1", 30, &this->why)) << this->why;
    ASSERT_TRUE(this->d.publish(room("empty", "a:1", 0, 2), &this->why));
    ASSERT_TRUE(this->d.publish(room("waiting", "a:1", 1, 2), &this->why));
    ClaimResult first = this->d.claimRandom("Rollvane_Debug_v1", "");
    ASSERT_EQ(first.outcome, ClaimResult::Claimed);
    // Both rooms now stand at 1 of 2.
    EXPECT_EQ(first.room.name, "empty");  // the fewest players first: 0 before 1
    // A multiset keeps repeats, so a room claimed twice would not pass as one claim.
    std::multiset<std::string> claimed;
    // Five searches for two seats: two succeed and three must find nothing. Which of the tied
    // rooms goes first is left open.
    for (int i = 0; i < 5; ++i) {
        ClaimResult r = this->d.claimRandom("Rollvane_Debug_v1", "");
        if (r.outcome == ClaimResult::Claimed) claimed.insert(r.room.name);
    }
    // Two seats were left, one in each room.
    EXPECT_EQ(claimed, (std::multiset<std::string>{"empty", "waiting"}));
    // A shard's publish sets the count again: a player left "waiting".
    ASSERT_TRUE(this->d.publish(room("waiting", "a:1", 1, 2), &this->why));
    EXPECT_EQ(this->d.claimRandom("Rollvane_Debug_v1", "").room.name, "waiting");
}

TYPED_TEST(DirectoryTest, CrossingSearchesMeetSinceTheFirstListsItsRoomAndTheSecondTakesIt) {
    ASSERT_TRUE(this->d.renewLease("a:1", 30, &this->why)) << this->why;
    ASSERT_TRUE(this->d.renewLease("b:2", 30, &this->why)) << this->why;
    // One call either takes a seat in a matching room or lists the given one. NoMatch therefore
    // means that the caller's room is now waiting, not that nothing happened.
    ClaimResult first = this->d.claimOrPublish(room("a:1/room-1", "a:1", 1, 2));
    EXPECT_EQ(first.outcome, ClaimResult::NoMatch) << "nothing to take: its own room is listed";
    ClaimResult second = this->d.claimOrPublish(room("b:2/room-1", "b:2", 1, 2));
    ASSERT_EQ(second.outcome, ClaimResult::Claimed);
    EXPECT_EQ(second.room.name, "a:1/room-1");
    EXPECT_EQ(second.room.shard, "a:1");
    EXPECT_EQ(second.room.players, 2);
    auto listed = this->d.rooms(&this->why);
    ASSERT_TRUE(listed);
    // The listing still includes a room at 2 of 2; being full only keeps it from being claimed.
    EXPECT_EQ(listed->size(), 1u) << "the second room was never listed";
    // A third search finds the pair full and lists its own room; one without a lease lists nothing.
    EXPECT_EQ(this->d.claimOrPublish(room("b:2/room-2", "b:2", 1, 2)).outcome, ClaimResult::NoMatch);
    // This shard never renewed a lease, yet the claim succeeds: a lease is needed to list a room,
    // not to take a seat in someone else's.
    ClaimResult orphan = this->d.claimOrPublish(room("c:3/room-1", "c:3", 1, 2));
    EXPECT_EQ(orphan.outcome, ClaimResult::Claimed) << "b:2/room-2 waits";
    // The claim above filled the last open room, so this call falls through to listing its own and
    // fails there for want of a lease.
    ClaimResult leaseless = this->d.claimOrPublish(room("c:3/room-2", "c:3", 1, 2));
    EXPECT_EQ(leaseless.outcome, ClaimResult::Failed);
    EXPECT_NE(leaseless.error.find("no lease"), std::string::npos) << leaseless.error;
}

TYPED_TEST(DirectoryTest, ADeadShardsRoomsDropOutWithItsLease) {
    EXPECT_FALSE(this->d.publish(room("early", "a:1"), &this->why));
    EXPECT_NE(this->why.find("no lease"), std::string::npos) << this->why;

    bool lapsed = false;
    // The lease times below are traced from here: granted at 0 for 0.4 s, renewed at 0.25 and so
    // good until 0.65.
    ASSERT_TRUE(this->d.renewLease("a:1", 0.4, &this->why, &lapsed)) << this->why;
    EXPECT_TRUE(lapsed) << "a new lease: nothing of the shard's is in the directory yet";
    ASSERT_TRUE(this->d.renewLease("b:2", 30, &this->why)) << this->why;
    ASSERT_TRUE(this->d.publish(room("on a", "a:1"), &this->why)) << this->why;
    ASSERT_TRUE(this->d.publish(room("on b", "b:2", 0, 2), &this->why)) << this->why;
    this->c.advance(0.25);
    ASSERT_TRUE(this->d.renewLease("a:1", 0.4, &this->why, &lapsed));  // a lives on while it renews
    EXPECT_FALSE(lapsed);
    // Now at 0.5 s, past the first expiry at 0.4, so both rooms are still listed only because of
    // the renewal.
    this->c.advance(0.25);
    auto live = this->d.rooms(&this->why);
    ASSERT_TRUE(live) << this->why;
    EXPECT_EQ(live->size(), 2u);

    // At 1.0 s the renewed lease is 0.35 s past its end, while b:2 holds one for 30 s.
    this->c.advance(0.5);  // a stops renewing
    live = this->d.rooms(&this->why);
    ASSERT_TRUE(live) << this->why;
    ASSERT_EQ(live->size(), 1u);
    EXPECT_EQ(live->front().name, "on b");
    // "on b" has two free seats, so the third search finds nothing; the outcome is checked before
    // the shard is read.
    for (int i = 0; i < 3; ++i) {
        ClaimResult r = this->d.claimRandom("Rollvane_Debug_v1", "");
        if (r.outcome == ClaimResult::Claimed) {
            EXPECT_EQ(r.room.shard, "b:2");
        }
    }
    EXPECT_FALSE(this->d.publish(room("late", "a:1"), &this->why));
    ASSERT_TRUE(this->d.renewLease("a:1", 0.4, &this->why, &lapsed));
    EXPECT_TRUE(lapsed) << "a lease that ran out must be told apart, so the shard publishes again";

    // A shard that stops cleanly takes its rooms with it at once.
    ASSERT_TRUE(this->d.releaseLease("b:2", &this->why)) << this->why;
    live = this->d.rooms(&this->why);
    ASSERT_TRUE(live);
    // a:1 holds a lease again at this point, so the empty list also shows that a new lease does
    // not bring back rooms from the lapsed one.
    EXPECT_TRUE(live->empty());
}

TEST(RedisRoomDirectory, TwoDirectoryClientsRacingNeverTakeTheSameLastSeat) {
    RedisServer redis;
    RV_NEED_REDIS(redis);
    // Two separate directory objects on one server stand for two processes; only Redis can settle
    // which of them gets a seat.
    RedisRoomDirectory a(settingsFor(redis.port())), b(settingsFor(redis.port()));
    std::string why;
    ASSERT_TRUE(a.renewLease("s:1", 30, &why)) << why;
    const int rooms = 200;
    for (int i = 0; i < rooms; ++i)
        ASSERT_TRUE(a.publish(room("r" + std::to_string(i), "s:1", 1, 2), &why)) << why;

    std::vector<std::string> byA, byB;
    // Stops at the first result that is not a claim. An error would end the loop too, and would
    // show later as fewer than 200 seats.
    auto claimAll = [](RedisRoomDirectory& d, std::vector<std::string>& out) {
        for (;;) {
            ClaimResult r = d.claimRandom("Rollvane_Debug_v1", "");
            if (r.outcome != ClaimResult::Claimed) return;
            out.push_back(r.room.name);
        }
    };
    // Each thread writes only to its own vector, so no lock is needed, and the vectors are read
    // after both joins. std::ref is required because std::thread copies its arguments.
    std::thread ta(claimAll, std::ref(a), std::ref(byA)), tb(claimAll, std::ref(b), std::ref(byB));
    ta.join();
    tb.join();

    std::set<std::string> seats(byA.begin(), byA.end());
    for (auto& n : byB)
        EXPECT_TRUE(seats.insert(n).second) << n << " was claimed twice";
    EXPECT_EQ(seats.size(), static_cast<std::size_t>(rooms));
    // Both must have won something: a run where one client took every room before the other began
    // would prove nothing about racing.
    EXPECT_GT(byA.size(), 0u);
    EXPECT_GT(byB.size(), 0u);
    auto all = a.rooms(&why);
    ASSERT_TRUE(all) << why;
    // Each room began with 1 player and was claimed once, so 2 is exact; a higher count would mean
    // an overfilled room.
    for (auto& r : *all)
        EXPECT_EQ(r.players, 2) << r.name;
}

TEST(RedisRoomDirectory, RedisGoingAwayGivesClearErrorsAndComingBackWorksAgain) {
    RedisServer redis;
    RV_NEED_REDIS(redis);
    RedisRoomDirectory d(settingsFor(redis.port()));
    std::string why;
    ASSERT_TRUE(d.renewLease("s:1", 30, &why)) << why;
    ASSERT_TRUE(d.publish(room("r", "s:1"), &why)) << why;

    redis.stop();
    auto start = std::chrono::steady_clock::now();
    // Repeated so that calls made soon after a failure, within the retry pause, are checked as
    // well as the first one.
    for (int i = 0; i < 3; ++i) {
        // Cleared so that the message found below must come from this round's call.
        why.clear();
        EXPECT_FALSE(d.renewLease("s:1", 30, &why));
        EXPECT_NE(
            why.find("room directory unavailable (redis 127.0.0.1:" + std::to_string(redis.port()) + ")"),
            std::string::npos)
            << why;
        ClaimResult r = d.claimRandom("Rollvane_Debug_v1", "");
        EXPECT_EQ(r.outcome, ClaimResult::Failed);
        EXPECT_NE(r.error.find("room directory unavailable"), std::string::npos) << r.error;
        EXPECT_FALSE(d.rooms(&why));
    }
    // Nothing waits on a dead Redis beyond the settings' timeouts: a stuck call would show here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // The directory keeps the port it was built with, so the server has to return on the same one.
    redis.start();
    ASSERT_TRUE(redis.running());
    std::this_thread::sleep_for(150ms);  // past retryAfter
    // Redis came back empty (nothing is saved): the shard renews and publishes again.
    ASSERT_TRUE(d.renewLease("s:1", 30, &why)) << why;
    ASSERT_TRUE(d.publish(room("again", "s:1"), &why)) << why;
    ClaimResult r = d.claimRandom("Rollvane_Debug_v1", "");
    ASSERT_EQ(r.outcome, ClaimResult::Claimed) << r.error;
    // The earlier room "r" was lost with the old server's memory, so only the newly published one
    // can be found.
    EXPECT_EQ(r.room.name, "again");
}

TEST(RedisRoomDirectory, OddVersionAndRoomTextStaysData) {
    RedisServer redis;
    RV_NEED_REDIS(redis);
    RedisRoomDirectory d(settingsFor(redis.port()));
    std::string why;
    ASSERT_TRUE(d.renewLease("s:1", 30, &why)) << why;
    // The name holds a quote that would end a Lua string and line breaks that would end a Redis
    // protocol field. Spliced into either as plain text it could run FLUSHALL and empty the store;
    // passed as data it must come back unchanged.
    DirectoryRoom r = room("x' .. redis.call('FLUSHALL') .. '\n*1\r\n$8\r\nFLUSHALL\r\n", "s:1");
    r.gameVersion = "v:1:";
    r.lobby = "";
    DirectoryRoom neighbour = room("n", "s:1");
    neighbour.gameVersion = "v:";
    neighbour.lobby = "1:";  // would share a key with r's if the key were joined plainly
    ASSERT_TRUE(d.publish(r, &why)) << why;
    ASSERT_TRUE(d.publish(neighbour, &why)) << why;
    ClaimResult c = d.claimRandom("v:1:", "");
    ASSERT_EQ(c.outcome, ClaimResult::Claimed) << c.error;
    EXPECT_EQ(c.room.name, r.name);
    // The first room is now full. The neighbour still has a seat but differs in version and lobby,
    // so it must not be offered.
    EXPECT_EQ(d.claimRandom("v:1:", "").outcome, ClaimResult::NoMatch);
    auto all = d.rooms(&why);
    ASSERT_TRUE(all) << why;
    EXPECT_EQ(all->size(), 2u);
}

// Polls for up to 500 rounds of 5 ms, about 2.5 s, and stops once n answers are in. It may return
// fewer on a timeout, so callers assert the size before indexing.
std::vector<DirectoryClaims::Answer> collect(DirectoryClaims& claims, std::size_t n) {
    std::vector<DirectoryClaims::Answer> all;
    for (int i = 0; i < 500 && all.size() < n; ++i) {
        for (auto& a : claims.answers())
            all.push_back(std::move(a));
        std::this_thread::sleep_for(5ms);
    }
    return all;
}

TEST(DirectoryClaims, AnswersComeBackInOrderAndADeadRedisFailsTheSearchAtOnce) {
    RedisServer redis;
    RV_NEED_REDIS(redis);
    auto dir = std::make_unique<RedisRoomDirectory>(settingsFor(redis.port()));
    std::string why;
    ASSERT_TRUE(dir->renewLease("s:1", 30, &why)) << why;
    ASSERT_TRUE(dir->publish(room("last seat", "s:1", 1, 2), &why)) << why;
    // The queue takes ownership here and dir is null afterwards, so the lease and the room had to
    // be set up first.
    DirectoryClaims claims(std::move(dir));
    // Three searches for one seat: handled in the order asked, client 7 gets it and the other two
    // find nothing.
    for (ClientId c : {7u, 8u, 9u})
        claims.ask(c, "Rollvane_Debug_v1", "");
    auto all = collect(claims, 3);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].client, 7u);
    EXPECT_EQ(all[0].result.outcome, ClaimResult::Claimed);
    EXPECT_EQ(all[0].result.room.name, "last seat");
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_EQ(all[i].result.outcome, ClaimResult::NoMatch) << all[i].client;

    redis.stop();
    claims.ask(10, "Rollvane_Debug_v1", "");
    all = collect(claims, 1);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].result.outcome, ClaimResult::Failed);
    EXPECT_NE(all[0].result.error.find("room directory unavailable"), std::string::npos)
        << all[0].result.error;
    // A failed search must leave the queue too, or failures would gradually use up its places.
    EXPECT_EQ(claims.waiting(), 0u);
}

// A directory that answers a claim only when the test lets it.
struct GatedDirectory : MemoryRoomDirectory {
    // Must be set before the first claim, since waiting on an empty future is undefined. Once
    // opened it stays ready, so later claims pass straight through.
    std::shared_future<void> gate;
    ClaimResult claimRandom(const std::string& v, const std::string& l) override {
        gate.wait();
        return MemoryRoomDirectory::claimRandom(v, l);
    }
};

TEST(DirectoryClaims, SearchesPastTheCapAreTurnedDownAtOnceWithTheReason) {
    std::promise<void> open;
    auto dir = std::make_unique<GatedDirectory>();
    // Assigned while the test still owns the directory, before the queue can call it.
    dir->gate = open.get_future().share();
    DirectoryClaims claims(std::move(dir), 2);
    // With a cap of 2, the search held at the gate still counts: clients 1 and 2 fill both places
    // and client 3 is refused.
    for (ClientId c : {1u, 2u, 3u})
        claims.ask(c, "v", "");
    // Read with no waiting: the refusal is already there when ask() returns, and the other two
    // cannot be answered while the gate is shut.
    auto early = claims.answers();
    open.set_value();  // before any assertion, so a failure cannot leave the thread waiting
    ASSERT_EQ(early.size(), 1u) << "the third search does not wait behind a stuck directory";
    EXPECT_EQ(early[0].client, 3u);
    EXPECT_EQ(early[0].result.outcome, ClaimResult::Failed);
    EXPECT_NE(early[0].result.error.find("too many searches waiting"), std::string::npos);
    auto rest = collect(claims, 2);
    ASSERT_EQ(rest.size(), 2u);
    // The released searches reach a memory directory with no rooms in it.
    EXPECT_EQ(rest[0].result.outcome, ClaimResult::NoMatch);
}

TEST(RoomDirectory, MadeFromItsSetting) {
    struct Case {
        const char* where;
        bool ok;
        const char* error;
    };
    // The Redis rows expect a directory although no server is started for them, so making one must
    // not depend on a connection. The port may be left out, but if given it must be a whole number
    // in range: 0, 70000 and 63x are all refused.
    for (const Case& k : std::initializer_list<Case>{{"", true, ""},
                                                     {"memory", true, ""},
                                                     {"redis://127.0.0.1:6379", true, ""},
                                                     {"redis://localhost", true, ""},
                                                     {"redis://127.0.0.1:0", false, "bad port"},
                                                     {"redis://127.0.0.1:70000", false, "bad port"},
                                                     {"redis://127.0.0.1:63x", false, "bad port"},
                                                     {"redis://:6379", false, "no host"},
                                                     {"postgres://db", false, "unknown room directory"}}) {
        std::string why;
        auto d = makeRoomDirectory(k.where, &why);
        // A null pointer is the sign of refusal, with the reason left in why.
        EXPECT_EQ(d != nullptr, k.ok) << k.where;
        EXPECT_NE(why.find(k.error), std::string::npos) << k.where << ": " << why;
    }
}

}  // namespace
}  // namespace rv::server
