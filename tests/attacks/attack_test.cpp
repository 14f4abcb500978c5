// Hostile clients against the real rollvane-server on loopback: for each kind of attack, the
// server keeps serving honest players. Each test is bounded in count and time (seconds).
//
// RV_ATTACK_SERVER names another server binary to attack, one of protocol 1: its settings are
// then reduced to the ones every version takes, and the clients speak its protocol.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "hostile.h"
#include "server_process.h"

namespace rv::test {
namespace {

using namespace hostile;
using clock = std::chrono::steady_clock;

// Set once, before any test: an older server is spoken to in its own protocol.
const bool kLegacy = (legacyWire = std::getenv("RV_ATTACK_SERVER") != nullptr);

using Settings = std::vector<std::pair<std::string, std::string>>;

// Owns one server process for the length of a test. The tests check the port against 0 before they
// connect.
struct Server {
    std::unique_ptr<server::ServerProcess> process;
    std::uint16_t port = 0;

    // Port 0 lets the system pick a free port, which is read back from the process, so runs do not
    // collide over a fixed number.
    explicit Server(Settings settings) {
        const char* other = std::getenv("RV_ATTACK_SERVER");
        static const std::set<std::string> everyVersion = {"--peers", "--timeout-ms"};
        std::vector<std::string> args{"--address", "127.0.0.1", "--port", "0", "--status-interval", "0"};
        for (auto& [k, v] : settings) {
            // Settings outside the common set are dropped without a word, so against another
            // binary a test runs with that server's own values for them.
            if (other && !everyVersion.count(k)) continue;
            args.push_back(k);
            args.push_back(v);
        }
        process = std::make_unique<server::ServerProcess>(other ? other : RV_SERVER_BINARY, args, -1);
        port = process->port();
    }
    // The number before `name` in a status line ("3 peers" -> 3); -1 when absent.
    long field(const std::string& name) {
        std::string s = process->status();
        std::size_t at = s.find(" " + name);
        if (at == std::string::npos) return -1;
        // When the number opens the line there is no space before it; rfind then gives npos, and
        // adding 1 wraps to 0, the start of the string.
        std::size_t start = s.rfind(' ', at - 1);
        return std::atol(s.c_str() + start + 1);
    }
    std::size_t logLines() { return process->lines().size(); }
};

// An honest client that connects and is welcomed within `seconds`.
bool honestGetsIn(std::uint16_t port, double seconds) {
    auto start = clock::now();
    while (secondsSince(start) < seconds) {
        // Every pass starts over with a new connection and waits a second at most, so one
        // unanswered request does not use up the whole allowance.
        WireClient c(port);
        if (c.waitConnected(std::min(1.0, seconds - secondsSince(start))) && c.hello()) return true;
    }
    return false;
}

// Waits while giving every client its turn. A plain sleep would leave ENet's pings unanswered and
// incoming messages unread, and a connection could then end for reasons the test is not about.
void keepServicing(std::vector<std::unique_ptr<WireClient>>& clients, double seconds) {
    auto start = clock::now();
    while (secondsSince(start) < seconds) {
        for (auto& c : clients)
            c->service(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Returns null when the connection or the greeting fails, so callers check the result before using
// it.
std::unique_ptr<WireClient> welcomed(std::uint16_t port, const std::string& from) {
    auto c = std::make_unique<WireClient>(port, from);
    if (!c->waitConnected(2) || !c->hello()) return nullptr;
    return c;
}

// ---------------------------------------------------------------- [SECTION] transport

TEST(Attack, GhostPeersAreResetAndHonestClientsGetIn) {
    // Every slot taken by a connection left acknowledging a disconnect, which ENet never ends.
    Server s(Settings{{"--peers", "24"}, {"--timeout-ms", "1500"}, {"--handshake-timeout-ms", "500"}});
    ASSERT_NE(s.port, 0);
    int ghosts = 0;
    for (int i = 0; i < 24; ++i)
        ghosts += makeGhost(s.port, sourceAddress(i));
    // As many attempts are made as the server has slots, and up to four may fail before the set-up
    // counts as broken.
    ASSERT_GE(ghosts, 20) << "the attack made its ghosts";
    // Three seconds is twice the 1500 ms timeout set above, which leaves the server time to clear
    // the slots.
    EXPECT_TRUE(honestGetsIn(s.port, 3.0)) << "the ghosts still hold the server";
    // Connections that ENet keeps alive (it answers pings) but that say nothing of their own.
    std::vector<std::unique_ptr<WireClient>> mute;
    mute.push_back(std::make_unique<WireClient>(s.port, sourceAddress(30)));  // never says Hello
    mute.push_back(welcomed(s.port, sourceAddress(31)));                      // says nothing after it
    ASSERT_TRUE(mute[0]->waitConnected(2) && mute[1]);
    // 2.5 s outlasts both timeouts set above. Because the clients are serviced throughout, the
    // transport stays alive and the close has to come from the server's rule on silence, which the
    // code checked below confirms.
    keepServicing(mute, 2.5);
    for (auto& m : mute) {
        EXPECT_TRUE(m->closed) << "a mute connection holds its slot";
        EXPECT_EQ(m->closeData, static_cast<std::uint32_t>(proto::DisconnectCode::Silent));
    }
    mute.clear();
    // Gives the server time to let go of the last connections before its status is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_LE(s.field("peers"), 1) << "ghosts are left behind";
}

TEST(Attack, HalfOpenRequestsExpireAndAreAnsweredOnceAtMost) {
    Server s(Settings{{"--peers", "24"}, {"--handshake-timeout-ms", "500"}});
    ASSERT_NE(s.port, 0);
    // From distinct addresses, filling every slot with a handshake nobody finishes.
    std::vector<std::unique_ptr<HalfOpener>> spread;
    for (int i = 0; i < 24; ++i) {
        spread.push_back(std::make_unique<HalfOpener>(s.port, sourceAddress(i)));
        spread.back()->sendConnect();
    }
    // And from one address, many requests at once.
    HalfOpener one(s.port, sourceAddress(100));
    // These all share one source address, so they test the limit per address, while the loop above
    // tests the number of slots.
    for (int i = 0; i < 40; ++i)
        one.sendConnect();
    EXPECT_TRUE(honestGetsIn(s.port, 2.0)) << "half-open connections lock honest clients out";
    // More than three times the handshake timeout, so repeated answers have been sent and are
    // waiting in the sockets when drain counts them.
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    std::size_t out = 0, in = 0;
    for (auto& h : spread) {
        h->drain();
        out += h->bytesOut;
        in += h->bytesIn;
    }
    // Without this check the next one would also pass for a server that sent nothing at all.
    EXPECT_GT(in, 0u) << "the requests were answered";
    // The sender of an unfinished handshake is unproven, and a server that replied with more bytes
    // than it got would multiply traffic towards whoever owns that address.
    EXPECT_LE(in, out) << "the answers to unfinished handshakes outweigh the requests";
    one.drain();
    EXPECT_LE(one.datagramsIn, 10u) << "one address may not open more than a burst of handshakes";
}

TEST(Attack, ASlowReceiverIsDroppedAndTheSenderGoesOn) {
    Server s(Settings{});
    ASSERT_NE(s.port, 0);
    auto receiver = welcomed(s.port, sourceAddress(1));
    auto sender = welcomed(s.port, sourceAddress(2));
    ASSERT_TRUE(receiver && sender);
    receiver->send(proto::CreateRoom{});
    // The room must exist before the sender asks for a random one, or the two might not meet.
    ASSERT_TRUE(receiver->waitFor<proto::RoomJoined>(2));
    sender->send(proto::JoinRandom{});
    ASSERT_TRUE(sender->waitFor<proto::RoomJoined>(2));

    // At 500 calls a second this comes to about 3.9 MB a second for a receiver that reads only
    // four times in that second.
    net::Bytes big = net::encodeValues({std::string(7800, 'x')});
    auto start = clock::now();
    auto lastRead = start;
    int sent = 0;
    while (secondsSince(start) < 4 && !receiver->closed) {
        // 500 calls a second, inside the rate limit; the receiver reads every 250 ms.
        while (sent < 500 * secondsSince(start)) {
            // Sends as many calls as the elapsed time asks for, five after 10 ms for example, so
            // an uneven sleep does not change the average rate.
            sender->send(proto::Rpc{1, "Flood", proto::RpcTargetCode::Others, big});
            ++sent;
        }
        sender->service(0);
        if (secondsSince(lastRead) >= 0.25) {
            // The receiver learns that it was dropped only when it is serviced, so closed can lag
            // by up to a quarter of a second.
            receiver->service(0);
            lastRead = clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(receiver->closed) << "the slow receiver is never dropped";
    EXPECT_EQ(receiver->closeData, static_cast<std::uint32_t>(proto::DisconnectCode::Backlog));
    // The penalty must fall on the slow side alone; the sender stayed inside its rate.
    EXPECT_FALSE(sender->closed);
    EXPECT_TRUE(sender->waitFor<proto::PlayerLeft>(2)) << "the sender hears the receiver go";
}

TEST(Attack, AClientOfTheOldProtocolIsToldSoAndForgedDisconnectsMissTheirMark) {
    Server s(Settings{});
    ASSERT_NE(s.port, 0);
    // With another server the clients speak the old protocol themselves, so there is no mismatch
    // to report.
    if (!kLegacy) {
        WireClient old(s.port, "", false);
        ASSERT_TRUE(old.waitUntil([&] { return old.closed; }, 2))
            << "a request without checksum goes unanswered";
        EXPECT_EQ(old.closeData, static_cast<std::uint32_t>(proto::DisconnectCode::ProtocolMismatch));
    }
    auto victim = welcomed(s.port, "127.0.0.1");
    ASSERT_TRUE(victim);
    // The forged datagrams carry the victim's address and port, which is why its local port is
    // needed. The skip comes after the protocol check above, so that part runs even without the
    // privilege.
    if (!forgeDisconnects(s.port, "127.0.0.1", victim->localPort()))
        GTEST_SKIP() << "no raw socket here (needs CAP_NET_RAW) to forge datagrams";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A full round trip shows that the server still knows this connection, which the client's own
    // state could not prove.
    victim->send(proto::Ping{42});
    EXPECT_TRUE(victim->waitFor<proto::Pong>(2)) << "the forged disconnects ended the victim's connection";
}

// ---------------------------------------------------------------- [SECTION] rooms

TEST(Attack, StoredObjectsStayWithinTheRoomsBudget) {
    Server s(Settings{});
    ASSERT_NE(s.port, 0);
    std::vector<std::unique_ptr<WireClient>> clients;
    int toldFull = 0;
    for (int i = 0; i < 12; ++i) {
        auto c = welcomed(s.port, sourceAddress(i));
        ASSERT_TRUE(c);
        // Adds 1 for each budget error and 0 for other messages, over all twelve clients together.
        c->onMessage = [&toldFull](const proto::ServerMessage& m) {
            auto* e = std::get_if<proto::Error>(&m);
            toldFull += e && e->code == proto::ErrorCode::ByteBudget;
        };
        c->send(proto::CreateRoom{});
        ASSERT_TRUE(c->waitFor<proto::RoomJoined>(2));
        clients.push_back(std::move(c));
    }
    // 1024 objects of 7500 characters come to about 7.7 MB for each room.
    net::Bytes data = net::encodeValues({std::string(7500, 'o')});
    for (std::uint32_t k = 1; k <= 1024; ++k) {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            // The view ids count up from the actor's own first id. The join was awaited above, so
            // the RoomJoined message is there to read.
            auto actor = clients[i]->last<proto::RoomJoined>()->localActor;
            clients[i]->send(proto::Instantiate{proto::firstViewIdOf(actor) + k, 1, "Pin", {}, {}, 0, data});
        }
        // Lets the queued objects go out and the answers come in now and then, rather than piling
        // up all twelve thousand first.
        if (k % 64 == 0) keepServicing(clients, 0.01);
    }
    keepServicing(clients, 1.0);
    EXPECT_GE(toldFull, 12) << "each creator is told its room's objects are over the budget";
}

TEST(Attack, RoomsMadeWithoutALimitTakeTheDefaultNumberOfPlayers) {
    Server s(Settings{{"--room-players", "4"}});
    ASSERT_NE(s.port, 0);
    auto owner = welcomed(s.port, "127.0.0.1");
    ASSERT_TRUE(owner);
    owner->send(proto::CreateRoom{});  // no player limit, as the game's rooms are made
    ASSERT_TRUE(owner->waitFor<proto::RoomJoined>(2));
    int entered = 0;
    // Set only after the owner has joined, so it counts the others who enter and not the owner.
    owner->onMessage = [&](const proto::ServerMessage& m) {
        entered += std::holds_alternative<proto::PlayerEntered>(m);
    };
    std::vector<std::unique_ptr<WireClient>> churn;
    for (int i = 0; i < 24; ++i) {
        auto c = welcomed(s.port, sourceAddress(i));
        ASSERT_TRUE(c);
        c->send(proto::JoinRandom{});
        churn.push_back(std::move(c));
    }
    // The owner has to be serviced with the rest, or its counter would never move.
    churn.push_back(std::move(owner));
    keepServicing(churn, 1.0);
    // Four places less the owner's leaves three, although 24 clients asked for a random room.
    EXPECT_EQ(entered, 3) << "every random join piles into the one unlimited room";
}

TEST(Attack, AFatRoomCannotStallRandomMatchmaking) {
    Server s(Settings{});
    ASSERT_NE(s.port, 0);
    std::vector<std::unique_ptr<WireClient>> fat;
    for (int i = 0; i < 2; ++i) {
        auto c = welcomed(s.port, sourceAddress(i));
        ASSERT_TRUE(c);
        // The first client makes the room and the second joins it at random, so both fill the same
        // one.
        if (i == 0)
            c->send(proto::CreateRoom{});
        else
            c->send(proto::JoinRandom{});
        ASSERT_TRUE(c->waitFor<proto::RoomJoined>(2));
        for (int k = 0; k < 32; ++k) {
            // Each change uses a new key, so values add up instead of replacing each other: 32 *
            // 8000 is 256,000 characters per player.
            net::PropertyChange change;
            change.values["p" + std::to_string(k)] = std::string(8000, 'f');
            c->send(proto::SetProperties{change});
        }
        fat.push_back(std::move(c));
    }
    keepServicing(fat, 0.5);
    for (auto& c : fat) {
        auto* e = c->last<proto::Error>();
        EXPECT_TRUE(e && e->code == proto::ErrorCode::ByteBudget);
    }
    auto honest = welcomed(s.port, "127.0.0.1");
    ASSERT_TRUE(honest);
    honest->send(proto::JoinRandom{"honest", {}});
    // Either answer will do; what counts is that a reply reaches the client within two seconds.
    EXPECT_TRUE(honest->waitUntil(
        [&] { return honest->last<proto::RoomJoined>() || honest->last<proto::JoinRandomFailed>(); }, 2.0))
        << "the join report is larger than a client accepts";
}

TEST(Attack, ASquattedRoomStopsTakingRandomJoins) {
    Server s(Settings{{"--random-join-window", "1"}});
    ASSERT_NE(s.port, 0);
    std::vector<std::unique_ptr<WireClient>> squatters;
    auto squatter = welcomed(s.port, sourceAddress(1));
    ASSERT_TRUE(squatter);
    squatter->send(proto::CreateRoom{});  // visible, the game's version, and never started
    ASSERT_TRUE(squatter->waitFor<proto::RoomJoined>(2));
    squatters.push_back(std::move(squatter));
    // Outlasts the one second window while keeping the squatter connected, so the room is still
    // there and only its age can keep others out.
    keepServicing(squatters, 1.3);
    MatchResult m = playHonestMatch(s.port, 5, 0.02, "honest");
    EXPECT_TRUE(m.admitted && m.played && m.finished) << m.failure;
    // The squatter was not serviced during the match, so this picks up whatever arrived meanwhile
    // before the check that nobody entered.
    squatters[0]->service(50);
    EXPECT_EQ(squatters[0]->last<proto::PlayerEntered>(), nullptr)
        << "honest players landed in the squatted room";
}

TEST(Attack, RefusalFloodsKeepTheLogWithinItsRate) {
    Server s(Settings{{"--log-lines-per-second", "20"}});
    ASSERT_NE(s.port, 0);
    std::vector<std::unique_ptr<WireClient>> flood;
    for (int i = 0; i < 30; ++i) {
        auto c = welcomed(s.port, sourceAddress(i));
        ASSERT_TRUE(c);
        flood.push_back(std::move(c));
    }
    // Taken after all the clients are in, so lines logged for their arrival are not counted.
    std::size_t before = s.logLines();
    auto start = clock::now();
    // Each pass sends 300 calls that will be refused, far more than 20 lines a second can record.
    while (secondsSince(start) < 2) {
        for (auto& c : flood)
            for (int k = 0; k < 10; ++k)
                c->send(
                    proto::Rpc{1, "outside", proto::RpcTargetCode::Others, {}});  // refused: not in a room
        keepServicing(flood, 0.02);
    }
    std::size_t written = s.logLines() - before;
    // Two seconds of flood at 20 lines each, plus one second's worth of slack, makes 60.
    EXPECT_LE(written, 20u * 3) << "refusals were logged without a global cap";
    // Shows that the limit really took effect, and that the flood was not simply too small to
    // reach it.
    EXPECT_GT(s.field("log lines dropped"), 0);
}

}  // namespace
}  // namespace rv::test
