// The online search from the main menu: "Play Online" on devices that talk to a room service on
// loopback, the waiting panel and its names, the start of the match two seconds after a second
// player arrives, cancelling, and a server that is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/avatars.h"
#include "frontend/ball_skin_store.h"
#include "frontend/main_menu_manager.h"
#include "frontend/menu_driver.h"
#include "online/game_manager_multiplayer.h"
#include "online/online_names.h"
#include "online/photon_manager.h"
#include "platform/net/network_view.h"
#include "scenes/ball_skins.h"
#include "support/online_world.h"

#include <enet/enet.h>

namespace rv {
namespace {

using namespace test;

constexpr const char* kSeparator = "\n VS \n";
constexpr double kLimit = 5;  // game seconds for anything that crosses the network

// How often this device has built its online lane (a stand-in: the lane itself is not under test).
struct LaneLoads {
    int count = 0;
};

void standInLane(Device& d) {
    d->scenes().add(online_names::kOnlineLaneScene, "OnlineLaneStandIn", [](Engine& e) {
        ++e.deviceValue<LaneLoads>().count;
        e.createObject("OnlineLaneStandIn");
    });
}

int laneLoads(Device& d) {
    return d->deviceValue<LaneLoads>().count;
}

// A device at the main menu with what the player has stored (nothing, when not given).
Device& player(OnlineWorld& w, std::optional<std::string> name, std::optional<int> avatar = std::nullopt,
               bool realLane = false) {
    Device& d = w.add();
    if (name) d->prefs().setString(kPlayerNickNameKey, *name);
    if (avatar) d->prefs().setInt(kSelectedAvatarKey, *avatar);
    if (!realLane) standInLane(d);
    startAtMenu(d);
    return d;
}

GameObject* connectionOf(Device& d) {
    auto* menu = d->findObjectOfType<MainMenuManager>();
    return menu ? menu->ConnectionObject.get() : nullptr;
}

bool waiting(Device& d) {
    return onScreen(d, "SearchingGorPlayerPanel") != nullptr;
}

// Rounds of the server and of `only` (the other devices frozen) until done() holds.
bool runOnly(OnlineWorld& w, std::initializer_list<Device*> only, const std::function<bool()>& done) {
    for (int i = 0; i < 600 && !done(); ++i) {
        w.server().poll(0);
        for (Device* d : only)
            d->step();
    }
    return done();
}

bool roomHidden(Device& d) {
    const net::RoomInfo* room = OnlineWorld::net(d).room();
    return room && !room->options.visible;
}

// Searches and runs the world until the device shows the waiting panel.
void searchUntilWaiting(OnlineWorld& w, Device& d) {
    ASSERT_TRUE(tap(d, "MultiplayerButton"));
    ASSERT_TRUE(w.runUntil([&] { return waiting(d); }, kLimit));
}

// Device a searches first, then b joins; runs until both play in the online lane with both balls.
void searchUntilBothPlay(OnlineWorld& w, Device& a, Device& b) {
    searchUntilWaiting(w, a);
    ASSERT_TRUE(tap(b, "MultiplayerButton"));
    auto ready = [](Device& d) {
        GameManagerMultiplayer* gm = GameManagerMultiplayer::instance(d.engine()).get();
        return gm && gm->AllBallsFound;
    };
    ASSERT_TRUE(w.runUntil([&] { return ready(a) && ready(b); }, 2 * kLimit));
}

std::int32_t avatarOf(const net::Player& p) {
    auto it = p.customProperties.find("Avatar_ID");
    return it == p.customProperties.end() ? -1 : std::get<std::int32_t>(it->second);
}

// The connection lines, in the order they were written.
std::vector<std::string> connectionLines(Device& d) {
    const std::vector<std::string> known = {"Connecting To Photon Server", "Connected to photon",
                                            "Joining to random room has failed!", "room created",
                                            "Joined Room"};
    std::vector<std::string> out;
    for (const std::string& line : d->log().lines())
        for (const std::string& k : known)
            if (line == k) out.push_back(line);
    return out;
}

TEST(OnlineSearch, FirstClientAloneCreatesTheRoomAndShowsItsOwnNameWithTheSeparator) {
    struct Case {
        bool joinLobby;
        std::optional<std::string> name;
        std::optional<int> avatar;
        std::string shownName;
    };
    const Case cases[] = {
        {false, "Alice", 3, "Alice"},
        // The other path after connecting, and a player who has not entered a name (the menu
        // stores a random avatar on its first start).
        {true, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joinLobby ? "through the lobby" : "ready at once");
        OnlineWorld w;
        Device& a = player(w, c.name, c.avatar);
        net::NetworkClient& net = OnlineWorld::net(a);
        net::NetworkSettings s = net.settings();
        s.joinLobby = c.joinLobby;
        net.setSettings(s);

        ASSERT_TRUE(tap(a, "MultiplayerButton"));
        EXPECT_NE(onScreen(a, "ConnectingPanel"), nullptr);
        EXPECT_FALSE(waiting(a));
        ASSERT_TRUE(w.runUntil([&] { return waiting(a); }, kLimit));

        EXPECT_EQ(onScreen(a, "ConnectingPanel"), nullptr);
        EXPECT_EQ(textOf(a, "PlayersNamesText"), c.shownName + kSeparator);
        EXPECT_EQ(net.gameVersion(), "Rollvane_Debug_v1");
        EXPECT_TRUE(net.isMasterClient());
        EXPECT_EQ(net.room()->options.maxPlayers, 0) << "the room takes any number of players";
        EXPECT_TRUE(net.room()->options.visible);
        ASSERT_TRUE(net.localPlayer());
        EXPECT_EQ(avatarOf(*net.localPlayer()), a->prefs().getInt(kSelectedAvatarKey));
        if (c.avatar) {
            EXPECT_EQ(avatarOf(*net.localPlayer()), *c.avatar);
        }
        EXPECT_EQ(net.nickname(), c.shownName);

        std::vector<std::string> expected = {"Connecting To Photon Server",
                                             "Joining to random room has failed!", "room created",
                                             "Joined Room"};
        if (c.joinLobby) expected.insert(expected.begin() + 1, "Connected to photon");
        EXPECT_EQ(connectionLines(a), expected);
    }
}

TEST(OnlineSearch, SecondClientJoinsBothShowMasterThenJoinerAndTwoSecondsLaterLoadTheLane) {
    OnlineWorld w;
    Device& a = player(w, "Alice", 3);
    Device& b = player(w, "Bob", 5);
    searchUntilWaiting(w, a);
    ASSERT_TRUE(tap(b, "MultiplayerButton"));

    // The master hides the room the moment it sees the joiner; the names follow.
    const std::string both = std::string("Alice") + kSeparator + "Bob";
    double arrival = -1;
    ASSERT_TRUE(w.runUntil(
        [&] {
            if (arrival < 0 && roomHidden(a)) arrival = a.now();
            return textOf(a, "PlayersNamesText") == both && textOf(b, "PlayersNamesText") == both;
        },
        kLimit));
    ASSERT_GE(arrival, 0);
    EXPECT_FALSE(OnlineWorld::net(b).isMasterClient());
    EXPECT_EQ(onScreen(b, "ConnectingPanel"), nullptr);
    EXPECT_TRUE(OnlineWorld::net(a).room()->options.open) << "hidden, not closed";
    // Each sees the other's avatar.
    ASSERT_EQ(OnlineWorld::net(a).playerListOthers().size(), 1u);
    EXPECT_EQ(avatarOf(OnlineWorld::net(a).playerListOthers()[0]), 5);
    EXPECT_EQ(avatarOf(OnlineWorld::net(b).playerListOthers()[0]), 3);

    double loadedAt = -1;
    ASSERT_TRUE(w.runUntil(
        [&] {
            if (loadedAt < 0 && a->activeScene() == online_names::kOnlineLaneScene) loadedAt = a.now();
            return loadedAt >= 0 && b->activeScene() == online_names::kOnlineLaneScene;
        },
        kLimit));
    // The wait is 2 s of game time; the load itself happens at the start of the next frame.
    EXPECT_GE(loadedAt - arrival, PhotonManager::kStartDelaySeconds - 1e-9);
    EXPECT_LE(loadedAt - arrival, PhotonManager::kStartDelaySeconds + 2 * kFrame + 1e-9);
    w.run(1);
    EXPECT_EQ(laneLoads(a), 1);
    EXPECT_EQ(laneLoads(b), 1);
    EXPECT_TRUE(OnlineWorld::net(a).inRoom() && OnlineWorld::net(b).inRoom())
        << "the room goes on in the lane";
}

TEST(OnlineSearch, TheSearchHandsBothDevicesToTheOnlineLaneWithTheirNamesAndAvatars) {
    OnlineWorld w;
    Device& a = player(w, "Alice", 3, true);
    Device& b = player(w, "Bob", 5, true);
    searchUntilBothPlay(w, a, b);
    if (HasFatalFailure()) return;
    for (Device* d : {&a, &b}) {
        SCOPED_TRACE(d == &a ? "master" : "joiner");
        GameManagerMultiplayer* gm = GameManagerMultiplayer::instance(d->engine()).get();
        EXPECT_EQ(gm->Player_1Name, "Alice");
        EXPECT_EQ(gm->Player_2Name, "Bob");
        std::vector<std::pair<int, int>> pictures;
        for (auto* image : (*d)->findObjectsOfType<GamePlayAvatar_MP>())
            pictures.push_back({image->SelectedAvatar_P1, image->SelectedAvatar_P2});
        ASSERT_FALSE(pictures.empty());
        for (auto [p1, p2] : pictures) {
            EXPECT_EQ(p1, 3 - 1);
            EXPECT_EQ(p2, 5 - 1);
        }
    }
}

// Each player's skin travels as "Ball_ID"; a second ball of the same skin wears a ring.
TEST(OnlineSearch, BothDevicesShowEachPlayersChosenSkinAndRingASecondBallOfTheSameSkin) {
    struct Case {
        std::optional<int> alice, bob;
        int ball1, ball2;
        bool ring;
    };
    for (Case c : {Case{3, 3, 3, 3, true}, Case{2, std::nullopt, 2, 1, false}, Case{4, 1, 4, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.ball1 << " and " << c.ball2);
        OnlineWorld w;
        Device& a = player(w, "Alice", 3, true);
        if (c.alice) a->prefs().setInt(kSelectedBallKey, *c.alice);
        Device& b = player(w, "Bob", 5, true);
        if (c.bob) b->prefs().setInt(kSelectedBallKey, *c.bob);
        searchUntilBothPlay(w, a, b);
        if (HasFatalFailure()) return;
        for (Device* d : {&a, &b}) {
            SCOPED_TRACE(d == &a ? "master" : "joiner");
            const auto& m = scenes::ballSkinMaterials(d->engine());
            const MaterialRef byNumber[] = {nullptr, m.yellow, m.green, m.blue, m.black};
            auto skins = (*d)->findObjectsOfType<OnlineBallSkin>();
            ASSERT_EQ(skins.size(), 2u);
            for (OnlineBallSkin* skin : skins) {
                const int want = skin->IsPlayer_1 ? c.ball1 : c.ball2;
                EXPECT_EQ(skin->Rend->material, byNumber[want]) << "player " << (skin->IsPlayer_1 ? 1 : 2);
                const bool ringed = skin->SameSkinMark && skin->SameSkinMark->activeSelf();
                EXPECT_EQ(ringed, !skin->IsPlayer_1 && c.ring) << "player " << (skin->IsPlayer_1 ? 1 : 2);
            }
        }
    }
}

TEST(OnlineSearch, UsesItsOwnGameVersionSoOnlyClientsOfThatVersionMeetIt) {
    struct Case {
        const char* version;
        bool meets;
    };
    const Case cases[] = {{"Rollvane_Debug_v1", true}, {"Rollvane_Debug_v2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        OnlineWorld w;
        // A bare client of that version with a room of its own, waiting for anyone.
        Device& other = w.add();
        net::NetworkClient& raw = OnlineWorld::net(other);
        raw.setNickname("Rae");
        ASSERT_TRUE(raw.connect(c.version));
        ASSERT_TRUE(w.runUntil([&] { return raw.state() == net::ClientState::Connected; }, kLimit));
        ASSERT_TRUE(raw.createRoom());
        ASSERT_TRUE(w.runUntil([&] { return raw.inRoom(); }, kLimit));

        Device& a = player(w, "Alice");
        searchUntilWaiting(w, a);
        net::NetworkClient& net = OnlineWorld::net(a);
        EXPECT_EQ(net.room()->name == raw.room()->name, c.meets);
        EXPECT_EQ(net.isMasterClient(), !c.meets);
        EXPECT_EQ(textOf(a, "PlayersNamesText"),
                  c.meets ? std::string("Rae") + kSeparator + "Alice" : std::string("Alice") + kSeparator);
        EXPECT_EQ(raw.playerList().size(), c.meets ? 2u : 1u);
    }
}

// Hears "LoadScene" on the connection's view id, as a client without the menu.
class LoadSceneEar : public Component {
  public:
    std::vector<std::int32_t> senders;
    void awake() override {
        gameObject().getComponent<net::NetworkView>()->addRpc(PhotonManager::kLoadSceneRpc, this,
                                                              &LoadSceneEar::LoadScene);
    }
    void LoadScene() { senders.push_back(net::NetworkClient::of(engine())->currentRpcSender()); }
    long from(std::int32_t actor) const { return std::count(senders.begin(), senders.end(), actor); }
};

// Held back by its master, a fresh pair is passed over by random joins for the service's pair
// hold; a room still visible after it takes a third. The hold is off here, so the third gets in.
TEST(OnlineSearch, AThirdClientLetInBeforeTheRoomIsHiddenMakesEveryClientInTheRoomStartTheMatch) {
    OnlineWorld w([](server::ServerConfig& config) { config.limits.pairHoldSeconds = 0; });
    Device& a = player(w, "Alice");
    Device& b = player(w, "Bob");
    Device& c = w.add();
    searchUntilWaiting(w, a);
    const std::uint64_t viewId = connectionOf(b)->getComponent<net::NetworkView>()->viewId();
    GameObject* listener = c->createObject("Listener");
    listener->addComponent<net::NetworkView>()->setSceneViewId(static_cast<std::uint32_t>(viewId));
    auto* ear = listener->addComponent<LoadSceneEar>();

    // The master is held back while Bob, then the third client, get in: it has not hidden the room.
    auto withoutMaster = [&](const std::function<bool()>& done) { return runOnly(w, {&b, &c}, done); };
    ASSERT_TRUE(tap(b, "MultiplayerButton"));
    ASSERT_TRUE(withoutMaster([&] { return OnlineWorld::net(b).inRoom(); }));
    net::NetworkClient& third = OnlineWorld::net(c);
    ASSERT_TRUE(third.connect(PhotonManager::kGameVersion));
    ASSERT_TRUE(withoutMaster([&] { return third.state() == net::ClientState::Connected; }));
    ASSERT_TRUE(third.joinRandomRoom());
    ASSERT_TRUE(withoutMaster([&] { return third.inRoom(); }));
    ASSERT_EQ(third.playerList().size(), 3u);

    ASSERT_TRUE(w.runUntil([&] { return ear->senders.size() >= 3; }, kLimit));
    w.run(0.5);
    // The master saw two arrivals, Bob one: each running start sends its own call.
    const std::int32_t master = OnlineWorld::net(a).localActorNumber();
    const std::int32_t bob = OnlineWorld::net(b).localActorNumber();
    EXPECT_EQ(ear->from(master), 2);
    EXPECT_EQ(ear->from(bob), 1);
    EXPECT_EQ(ear->senders.size(), 3u);
    EXPECT_EQ(a->activeScene(), online_names::kOnlineLaneScene);
    EXPECT_EQ(b->activeScene(), online_names::kOnlineLaneScene);
}

// A search made while a fresh pair's master has not yet hidden its room (a slow device) is not
// sent in as a third: it waits in a room of its own, and the pair plays on.
TEST(OnlineSearch, ASearchMadeBeforeAFreshPairIsHiddenWaitsInARoomOfItsOwn) {
    OnlineWorld w;
    Device& a = player(w, "Alice");
    Device& b = player(w, "Bob");
    Device& c = player(w, "Cid");
    searchUntilWaiting(w, a);
    auto withoutMaster = [&](const std::function<bool()>& done) { return runOnly(w, {&b, &c}, done); };
    ASSERT_TRUE(tap(b, "MultiplayerButton"));
    ASSERT_TRUE(withoutMaster([&] { return OnlineWorld::net(b).inRoom(); }));
    ASSERT_TRUE(tap(c, "MultiplayerButton"));
    ASSERT_TRUE(withoutMaster([&] { return OnlineWorld::net(c).inRoom(); }));
    EXPECT_NE(OnlineWorld::net(c).room()->name, OnlineWorld::net(a).room()->name);
    EXPECT_TRUE(OnlineWorld::net(c).isMasterClient());

    ASSERT_TRUE(w.runUntil([&] { return laneLoads(a) > 0 && laneLoads(b) > 0; }, kLimit));
    w.run(1);
    EXPECT_EQ(OnlineWorld::net(a).playerList().size(), 2u);
    EXPECT_EQ(laneLoads(c), 0);
    EXPECT_TRUE(waiting(c));
    EXPECT_EQ(OnlineWorld::net(c).playerList().size(), 1u);
}

// Five players press "Play Online" on the same frame: every random join fails before any room
// exists, yet they end up as two pairs in the online lane and one player waiting alone.
TEST(OnlineSearch, SearchesThatStartTogetherArePaired) {
    OnlineWorld w;
    const char* names[] = {"Ann", "Ben", "Cid", "Dot", "Eve"};
    std::vector<Device*> players;
    for (const char* n : names)
        players.push_back(&player(w, n));
    for (Device* d : players)
        ASSERT_TRUE(tap(*d, "MultiplayerButton"));
    auto inLane = [&](Device* d) { return laneLoads(*d) > 0; };
    ASSERT_TRUE(
        w.runUntil([&] { return std::count_if(players.begin(), players.end(), inLane) == 4; }, 3 * kLimit));
    w.run(2);
    EXPECT_EQ(std::count_if(players.begin(), players.end(), inLane), 4);
    int alone = 0;
    for (Device* d : players) {
        if (inLane(d)) {
            EXPECT_EQ(OnlineWorld::net(*d).playerList().size(), 2u);
        } else {
            ++alone;
            EXPECT_TRUE(waiting(*d));
            EXPECT_EQ(OnlineWorld::net(*d).playerList().size(), 1u);
        }
    }
    EXPECT_EQ(alone, 1);
    std::vector<std::size_t> sizes;
    for (const auto& r : w.server().service().rooms())
        sizes.push_back(r.actors.size());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2, 2}));
}

TEST(OnlineSearch, ActivatingTheObjectAgainWhileConnectedDropsTheConnectionFirst) {
    OnlineWorld w;
    Device& a = player(w, "Alice");
    searchUntilWaiting(w, a);
    net::NetworkClient& net = OnlineWorld::net(a);
    const std::string firstRoom = net.room()->name;

    GameObject* connection = connectionOf(a);
    connection->setActive(false);
    connection->setActive(true);
    EXPECT_EQ(net.state(), net::ClientState::Connecting) << "a new connection, not the old one";
    EXPECT_NE(onScreen(a, "ConnectingPanel"), nullptr);
    EXPECT_FALSE(waiting(a));

    ASSERT_TRUE(w.runUntil([&] { return waiting(a); }, kLimit));
    EXPECT_NE(net.room()->name, firstRoom);
    EXPECT_EQ(a->log().count("Connecting To Photon Server"), 2u);
    auto stats = w.server().service().stats();
    EXPECT_EQ(stats.clients, 1u) << "the old connection is gone from the server";
    EXPECT_EQ(stats.rooms, 1u);
}

TEST(OnlineSearch, CancelDuringTheWaitSendsNoLoadSceneAndTakesThePanelsAway) {
    OnlineWorld w;
    Device& a = player(w, "Alice");
    Device& b = player(w, "Bob");
    searchUntilWaiting(w, a);
    ASSERT_TRUE(tap(b, "MultiplayerButton"));
    ASSERT_TRUE(w.runUntil([&] { return roomHidden(a) && waiting(b); }, kLimit));
    w.run(1);

    GameObject* connection = connectionOf(a);
    ASSERT_TRUE(tap(a, "SearchingGorPlayerPanelCancel"));
    EXPECT_FALSE(connection->activeSelf());
    EXPECT_FALSE(connection->findChild("ConnectingPanel")->activeSelf());
    EXPECT_FALSE(connection->findChild("SearchingGorPlayerPanel")->activeSelf());
    EXPECT_EQ(OnlineWorld::net(a).state(), net::ClientState::Disconnected);

    w.run(3);
    EXPECT_EQ(a->activeScene(), scenes::kMainMenuScene);
    EXPECT_EQ(b->activeScene(), scenes::kMainMenuScene);
    EXPECT_EQ(laneLoads(a) + laneLoads(b), 0);
    // The joiner stays in its room, still waiting, until it cancels too.
    EXPECT_TRUE(OnlineWorld::net(b).inRoom());
    EXPECT_TRUE(waiting(b));
    ASSERT_TRUE(tap(b, "SearchingGorPlayerPanelCancel"));
    EXPECT_EQ(onScreen(b, "Connection"), nullptr);
}

// A bound socket that never answers: nothing else can take its port while the test runs.
struct SilentServer {
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    std::uint16_t port = 0;
    SilentServer() {
        ENetAddress addr{};
        enet_address_set_host_ip(&addr, "127.0.0.1");
        enet_socket_bind(socket, &addr);
        enet_socket_get_address(socket, &addr);
        port = addr.port;
    }
    ~SilentServer() { enet_socket_destroy(socket); }
};

// Without a server the connecting panel says so, with Retry and Cancel: at once when the package
// gives up, and after 10 s when it is still trying. Retry starts a new search; Cancel ends it.
TEST(OnlineSearch, WithoutAServerThePanelSaysSoAndOffersRetryAndCancel) {
    SilentServer silent;
    struct Case {
        const char* what;
        std::uint32_t connectTimeoutMs;  // the package's own limit
        double saysSoWithin;             // game seconds
    } cases[] = {{"the package gives up", 300, 2}, {"the package keeps trying", 60000, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net::NetworkSettings s;
        s.serverAddress = "127.0.0.1";
        s.serverPort = silent.port;
        s.connectTimeoutMs = c.connectTimeoutMs;
        DeviceOptions o;
        o.network = s;
        Device d(o);
        d->prefs().setString(kPlayerNickNameKey, "Alice");
        standInLane(d);
        startAtMenu(d);
        net::NetworkClient& net = *net::NetworkClient::of(d.engine());
        auto* photon = connectionOf(d)->getComponent<PhotonManager>();
        auto retry = [&] { return onScreen(d, "ConnectingPanelRetry"); };

        ASSERT_TRUE(tap(d, "MultiplayerButton"));
        d.run(0.1);
        EXPECT_EQ(photon->ConnectingText->text, "Connecting...");
        EXPECT_EQ(retry(), nullptr);
        ASSERT_TRUE(d.runUntil([&] { return photon->showsUnreachable(); }, c.saysSoWithin));
        if (c.connectTimeoutMs > 10000) {
            EXPECT_GE(d.now(), PhotonManager::kReachLimitSeconds);
        }
        EXPECT_NE(onScreen(d, "ConnectingPanel"), nullptr);
        EXPECT_EQ(photon->ConnectingText->text, "Can't reach the game server");
        EXPECT_NE(retry(), nullptr);
        EXPECT_NE(onScreen(d, "ConnectingPanelCancel"), nullptr);
        EXPECT_EQ(net.state(), net::ClientState::Disconnected);
        d.run(2);
        EXPECT_EQ(d->log().count("Connecting To Photon Server"), 1u) << "nothing retries by itself";

        ASSERT_TRUE(tap(d, "ConnectingPanelRetry"));
        EXPECT_EQ(net.state(), net::ClientState::Connecting);
        EXPECT_EQ(photon->ConnectingText->text, "Connecting...");
        EXPECT_EQ(retry(), nullptr);
        EXPECT_EQ(d->log().count("Connecting To Photon Server"), 2u);

        ASSERT_TRUE(tap(d, "ConnectingPanelCancel"));
        EXPECT_EQ(onScreen(d, "Connection"), nullptr);
        EXPECT_EQ(net.state(), net::ClientState::Disconnected);
        d.run(11);
        EXPECT_FALSE(connectionOf(d)->findChild("ConnectingPanel")->activeSelf());
    }
}

// A server at its capacity turns the newcomer away with a reason the panel shows, and the player
// already waiting there keeps waiting.
TEST(OnlineSearch, AFullServerIsNamedOnThePanelAndItsPlayersStay) {
    OnlineWorld w([](server::ServerConfig& c) { c.peerLimit = 1; });
    Device& a = player(w, "Alice", 3);
    searchUntilWaiting(w, a);
    Device& b = player(w, "Bob", 5);
    auto* photon = connectionOf(b)->getComponent<PhotonManager>();
    ASSERT_TRUE(tap(b, "MultiplayerButton"));
    ASSERT_TRUE(w.runUntil([&] { return photon->showsUnreachable(); }, 3));
    EXPECT_EQ(photon->ConnectingText->text, "The game server is full (server full)");
    EXPECT_NE(onScreen(b, "ConnectingPanelRetry"), nullptr);
    EXPECT_TRUE(waiting(a));
    EXPECT_EQ(w.server().service().stats().clients, 1u);
}

TEST(OnlineSearch, ADeviceWithoutANetworkClientShowsTheConnectingPanelAndCancelsCleanly) {
    Device d;
    d->prefs().setString(kPlayerNickNameKey, "Alice");
    startAtMenu(d);
    ASSERT_TRUE(tap(d, "MultiplayerButton"));
    d.run(1);
    EXPECT_NE(onScreen(d, "ConnectingPanel"), nullptr);
    EXPECT_TRUE(d->log().contains("no network client"));
    ASSERT_TRUE(tap(d, "ConnectingPanelCancel"));
    EXPECT_EQ(onScreen(d, "Connection"), nullptr);
}

}  // namespace
}  // namespace rv
