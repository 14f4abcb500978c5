// The online match on two devices that meet in a room of a real room service on loopback. Each
// device runs the online lane; throws are played by pin counts (the calls the lane's triggers
// make) or with the finger and real physics.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frontend/avatars.h"
#include "frontend/level_manager.h"
#include "lane/throw_replay.h"
#include "online/ball_script_multiplayer.h"
#include "online/game_manager_multiplayer.h"
#include "platform/history/history.h"
#include "platform/net/network_view.h"
#include "platform/physics/physics.h"
#include "scenes/lane_layout.h"
#include "scenes/scenes.h"
#include "support/finger.h"
#include "support/online_world.h"

namespace rv {
namespace {

using test::Device;
using test::OnlineWorld;
using GMM = GameManagerMultiplayer;
using Ball = BallScript_Multiplayer;

constexpr const char* kVersion = "Rollvane_Debug_v1";

GMM* gm(Device& d) {
    return GMM::instance(d.engine()).get();
}

bool near(Vec3 p, Vec3 q) {
    return (p - q).length() < 1e-3f;
}

// Over the spot (a ball made ready settles onto the approach from just above it).
bool over(Vec3 p, Vec3 q) {
    return std::abs(p.x - q.x) < 0.02f && std::abs(p.z - q.z) < 0.02f;
}

std::vector<std::string> sheetTexts(PlayerScoreTable* s) {
    std::vector<std::string> out;
    for (const RoundUI& r : s->Table)
        for (const Ref<Text>* t : {&r.Frame_1_Text, &r.Frame_2_Text, &r.Frame_3_text, &r.RoundTotalText})
            out.push_back((*t)->text);
    out.push_back(s->GrandTotalScore->text);
    return out;
}

class OnlineMatch : public ::testing::Test {
  protected:
    OnlineWorld w;
    Device* a = nullptr;  // the master client: player 1, "Ann"
    Device* b = nullptr;  // player 2, "Ben"

    // Both devices in one room with their names and avatars, then the online lane on both.
    void enter(bool physics) {
        test::DeviceOptions o;
        o.physics = physics;
        a = &w.add(o);
        b = &w.add(o);
        ASSERT_NO_FATAL_FAILURE(join(*a, "Ann", 3, true));
        ASSERT_NO_FATAL_FAILURE(join(*b, "Ben", 6, false));
        auto named = [](Device& d, const char* other) {
            auto others = OnlineWorld::net(d).playerListOthers();
            return others.size() == 1 && others[0].nickName == other &&
                   others[0].customProperties.count("Avatar_ID") == 1;
        };
        ASSERT_TRUE(w.runUntil([&] { return named(*a, "Ben") && named(*b, "Ann"); }, 5));
        OnlineWorld::net(*a).loadScene(scenes::kOnlineLaneScene);
        OnlineWorld::net(*b).loadScene(scenes::kOnlineLaneScene);
        ASSERT_TRUE(w.runUntil(
            [&] { return gm(*a) && gm(*b) && gm(*a)->AllBallsFound && gm(*b)->AllBallsFound; }, 5));
    }

    void join(Device& d, const char* name, int avatar, bool create) {
        net::NetworkClient& n = OnlineWorld::net(d);
        ASSERT_TRUE(n.connect(kVersion));
        ASSERT_TRUE(w.runUntil([&] { return n.state() == net::ClientState::Connected; }, 5));
        if (create)
            n.createRoom();
        else
            n.joinRandomRoom();
        ASSERT_TRUE(w.runUntil([&] { return n.inRoom(); }, 5));
        n.setLocalPlayerProperties({{"Avatar_ID", net::NetValue(std::int32_t{avatar})}});
        n.setNickname(name);
    }

    Device& thrower() { return gm(*a)->whoesTurn == GMM::Player_1 ? *a : *b; }
    Device& watcher() { return &thrower() == a ? *b : *a; }
    static Ball* ballOf(Device& d, GMM::WhoesTurn who) {
        return (who == GMM::Player_1 ? gm(d)->Player_1_Ball : gm(d)->Player_2_Ball).get();
    }

    // Waits until the thrower's ball is ready on its own device and the pins have been renewed.
    bool waitForBall() {
        if (!w.runUntil(
                [&] {
                    Ball* ball = ballOf(thrower(), gm(thrower())->whoesTurn);
                    return ball && over(ball->gameObject().position(), Ball::kStartPosition) &&
                           !ball->BallThrown;
                },
                15)) {
            for (Device* d : {a, b}) {
                GMM* g = gm(*d);
                ADD_FAILURE() << (d == a ? "A" : "B") << " turn " << g->whoesTurn << " P1 r"
                              << g->Round_Number_P1 << " f" << g->Frame_Number_P1 << " P2 r"
                              << g->Round_Number_P2 << " f" << g->Frame_Number_P2 << " ball1 "
                              << g->Player_1_Ball->gameObject().position().x << " ball2 "
                              << g->Player_2_Ball->gameObject().position().x << " thrown1 "
                              << g->Player_1_Ball->BallThrown << " thrown2 " << g->Player_2_Ball->BallThrown;
            }
            return false;
        }
        w.run(1.2);
        return true;
    }

    // One throw downing `pins`, with the calls and timing of the lane: the camera trigger 1 s
    // after the release (on both devices, as the ball's copy rolls on both), the pins 0.5 s later
    // (each device's detectors), the thrower's pit at 2 s parking the ball 1 s later, and the
    // camera triggers' resets 3 s after their entry.
    bool scriptedThrow(int pins) {
        if (!waitForBall()) return false;
        return throwNow(pins);
    }
    bool throwNow(int pins) {
        Device& t = thrower();
        Device& o = watcher();
        Ball* ball = ballOf(t, gm(t)->whoesTurn);
        ball->ReleaseTheBall();
        w.run(1.5);
        gm(t)->DownPins(pins);
        gm(o)->DownPins(pins);
        w.run(0.5);
        gm(t)->RoundPlayed();
        w.run(1.0);
        ball->DeActivateBall();
        w.run(1.0);
        gm(t)->ResetRound();
        gm(o)->ResetRound();
        return true;
    }

    static bool shown(Device&, const Ref<GameObject>& panel) { return panel && panel->activeSelf(); }
    static LevelManager* level(Device& d) { return gm(d)->gameObject().getComponent<LevelManager>(); }
};

TEST_F(OnlineMatch, BothDevicesKeepTheSameMatchAndEachShowsItsOwnResult) {
    ASSERT_NO_FATAL_FAILURE(enter(false));
    // Names and avatars by role on both devices: the master's beside player 1's sheet.
    for (Device* d : {a, b}) {
        EXPECT_EQ(gm(*d)->Player_1_ScoreTable->PlayerNameText->text, "Ann");
        EXPECT_EQ(gm(*d)->Player_2_ScoreTable->PlayerNameText->text, "Ben");
        auto avatars = d->engine().findObjectsOfType<GamePlayAvatar_MP>();
        ASSERT_EQ(avatars.size(), 2u);
        for (GamePlayAvatar_MP* av : avatars) {
            EXPECT_EQ(av->SelectedAvatar_P1, 2);
            EXPECT_EQ(av->SelectedAvatar_P2, 5);
        }
    }

    // Player 1 opens every round with 9, 0 until a tenth round of strike, 0 (a spare) and 5;
    // player 2 strikes every ball.
    std::vector<int> p1;
    for (int r = 0; r < 9; ++r)
        p1.insert(p1.end(), {9, 0});
    p1.insert(p1.end(), {10, 0, 5});
    std::size_t next1 = 0;
    std::vector<GMM::WhoesTurn> order;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(waitForBall()) << "throw " << i;
        if (gm(*a)->gameover) break;  // decided while the last ball was being scored
        const GMM::WhoesTurn who = gm(*a)->whoesTurn;
        ASSERT_EQ(gm(*b)->whoesTurn, who) << "throw " << i;
        order.push_back(who);
        const int pins = who == GMM::Player_1 ? p1.at(next1++) : 10;
        ASSERT_TRUE(throwNow(pins)) << "throw " << i;
    }
    w.run(3);
    ASSERT_TRUE(gm(*a)->gameover && gm(*b)->gameover);
    EXPECT_EQ(next1, p1.size());
    EXPECT_EQ(gm(*a)->Frame_Number_P1, 4);  // player 1's third throw handed over the turn

    // Player 1 keeps the turn for a whole round, then player 2 for one strike.
    std::vector<GMM::WhoesTurn> expected;
    for (int r = 0; r < 9; ++r)
        expected.insert(expected.end(), {GMM::Player_1, GMM::Player_1, GMM::Player_2});
    expected.insert(expected.end(), {GMM::Player_1, GMM::Player_1, GMM::Player_1, GMM::Player_2,
                                     GMM::Player_2, GMM::Player_2});
    EXPECT_EQ(order, expected);

    // Both copies agree cell for cell.
    EXPECT_EQ(sheetTexts(gm(*a)->Player_1_ScoreTable.get()), sheetTexts(gm(*b)->Player_1_ScoreTable.get()));
    EXPECT_EQ(sheetTexts(gm(*a)->Player_2_ScoreTable.get()), sheetTexts(gm(*b)->Player_2_ScoreTable.get()));
    const int t1 = gm(*a)->Player_1_TotalScore;
    const int t2 = gm(*a)->Player_2_TotalScore;
    EXPECT_EQ(gm(*b)->Player_1_TotalScore, t1);
    EXPECT_EQ(gm(*b)->Player_2_TotalScore, t2);
    ASSERT_GT(t2, t1);
    EXPECT_GE(a->engine().log().countContaining("Spear"), 1u);
    EXPECT_GE(b->engine().log().countContaining("Spear"), 1u);

    // Each device from its own side: its own name and total first.
    EXPECT_TRUE(shown(*a, level(*a)->YOuLosePanel_MP));
    EXPECT_FALSE(shown(*a, level(*a)->YouWinPanel_MP));
    EXPECT_EQ(level(*a)->ScoreDetails_YouLose_MP->text,
              "Scores\n Ann : " + std::to_string(t1) + "\n Ben : " + std::to_string(t2));
    EXPECT_TRUE(shown(*b, level(*b)->YouWinPanel_MP));
    EXPECT_FALSE(shown(*b, level(*b)->YOuLosePanel_MP));
    EXPECT_EQ(level(*b)->ScoreDetails_YouWin_MP->text,
              "Scores\n Ben : " + std::to_string(t2) + "\n Ann : " + std::to_string(t1));

    // Each device keeps the match once, from its own side.
    struct Kept {
        Device* device;
        const char* me;
        int mine;
        const char* other;
        int theirs;
        GameResult result;
    } kept[] = {{a, "Ann", t1, "Ben", t2, GameResult::Loss}, {b, "Ben", t2, "Ann", t1, GameResult::Win}};
    for (const Kept& k : kept) {
        const std::vector<StoredGame> games = History::of(k.device->engine())->games();
        ASSERT_EQ(games.size(), 1u) << k.me;
        EXPECT_EQ(games[0].mode, GameMode::Online);
        EXPECT_EQ(games[0].result, k.result) << k.me;
        EXPECT_EQ(games[0].player.name, k.me);
        EXPECT_EQ(games[0].player.total, k.mine);
        EXPECT_EQ(games[0].opponent.name, k.other);
        EXPECT_EQ(games[0].opponent.total, k.theirs);
    }
    EXPECT_EQ(History::of(a->engine())->games()[0].player.rounds[9], (StoredRound{10, 0, 5, 15, 3}));
}

TEST_F(OnlineMatch, TheResultDependsOnWhichDeviceAsks) {
    ASSERT_NO_FATAL_FAILURE(enter(false));
    struct Case {
        int p1, p2;
        const char* onMaster;  // win, lose or draw
        const char* onOther;
    } cases[] = {{150, 140, "win", "lose"}, {140, 150, "lose", "win"}, {120, 120, "draw", "draw"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.p1) + " to " + std::to_string(c.p2));
        for (Device* d : {a, b}) {
            LevelManager* lm = level(*d);
            for (Ref<GameObject>* p : {&lm->YouWinPanel_MP, &lm->YOuLosePanel_MP, &lm->DrawPanel_MP})
                (*p)->setActive(false);
            gm(*d)->Player_1_TotalScore = c.p1;
            gm(*d)->Player_2_TotalScore = c.p2;
            gm(*d)->Get_Winner();
            const std::string want = d == a ? c.onMaster : c.onOther;
            EXPECT_EQ(shown(*d, lm->YouWinPanel_MP), want == "win");
            EXPECT_EQ(shown(*d, lm->YOuLosePanel_MP), want == "lose");
            EXPECT_EQ(shown(*d, lm->DrawPanel_MP), want == "draw");
        }
    }
    EXPECT_EQ(level(*a)->ScoreDetails_DrawPanel->text, "Scores\n Ann : 120\n Ben : 120");
    EXPECT_EQ(level(*b)->ScoreDetails_DrawPanel->text, "Scores\n Ben : 120\n Ann : 120");
}

TEST_F(OnlineMatch, RoundTripAboveThreeHundredMillisecondsShowsTheWarning) {
    ASSERT_NO_FATAL_FAILURE(enter(false));
    for (auto [ms, warned] : {std::pair{300, false}, {301, true}, {40, false}}) {
        OnlineWorld::net(*b).overrideRoundTripTime(ms);
        w.step();
        EXPECT_EQ(gm(*b)->Ping, ms);
        EXPECT_EQ(gm(*b)->PingTooHighImage->activeSelf(), warned) << ms << " ms";
    }
}

TEST_F(OnlineMatch, LeavingThroughTheMenuEndsTheMatchForTheOtherPlayer) {
    ASSERT_NO_FATAL_FAILURE(enter(false));
    // The online lane offers no restart.
    for (const char* name : {"RestartButton", "PauseRestart", "YouWinPanelRestart"}) {
        GameObject* o = nullptr;
        for (const auto& obj : b->engine().objects())
            if (obj->name == name) o = obj.get();
        ASSERT_NE(o, nullptr) << name;
        EXPECT_FALSE(o->activeSelf()) << name;
    }
    level(*b)->MainMenu();
    ASSERT_TRUE(w.runUntil([&] { return shown(*a, level(*a)->PlayerLeftPanel); }, 5));
    EXPECT_EQ(level(*a)->PlayerLeftText->text,
              "Plaer Left \n \nBen Left the game \n You will be re directed to main menu");
    EXPECT_FALSE(OnlineWorld::net(*b).isConnected());
    EXPECT_EQ(b->engine().activeScene(), scenes::kMainMenuScene);
    ASSERT_TRUE(w.runUntil([&] { return a->engine().activeScene() == scenes::kMainMenuScene; }, 4));
    EXPECT_FALSE(OnlineWorld::net(*a).isConnected());
}

TEST_F(OnlineMatch, APinCountNoThrowCanGiveIsRefusedAndScoresNothing) {
    ASSERT_NO_FATAL_FAILURE(enter(false));
    ASSERT_TRUE(waitForBall());
    for (int bad : {11, -1, 57}) {
        gm(*b)->gameObject().getComponent<net::NetworkView>()->rpc("OtherPlayerCalculateScore",
                                                                   net::RpcTarget::Others, bad);
        w.run(1.5);
    }
    EXPECT_EQ(a->engine().log().countContaining("ignored a pin count of"), 3u);
    EXPECT_EQ(gm(*a)->PinsDroped, 0);
    EXPECT_EQ(gm(*a)->Frame_Number_P1, 1);
    EXPECT_EQ(gm(*a)->Player_1_ScoreTable->Table[0].Frame_1_Text->text, "-");
    // The match goes on.
    ASSERT_TRUE(throwNow(7));
    w.run(2);
    EXPECT_EQ(gm(*a)->Player_1_ScoreTable->Table[0].Frame_1_Text->text, "7");
    EXPECT_EQ(gm(*b)->Player_1_ScoreTable->Table[0].Frame_1_Text->text, "7");
}

TEST_F(OnlineMatch, AServerThatGoesAwayEndsTheMatchOnBothDevicesWithAClearNotice) {
    ASSERT_NO_FATAL_FAILURE(enter(false));
    ASSERT_TRUE(scriptedThrow(7));
    w.stopServer();
    for (Device* d : {a, b}) {
        ASSERT_TRUE(w.runUntil([&] { return shown(*d, level(*d)->PlayerLeftPanel); }, 3));
        EXPECT_NE(level(*d)->PlayerLeftText->text.find("Connection Lost"), std::string::npos)
            << level(*d)->PlayerLeftText->text;
    }
    ASSERT_TRUE(w.runUntil(
        [&] {
            return a->engine().activeScene() == scenes::kMainMenuScene &&
                   b->engine().activeScene() == scenes::kMainMenuScene;
        },
        4));
}

// Real physics on both devices: the master bowls at the pins it put up; both devices count what
// fell, only the owner removes the pins, and both sheets agree. Then the turn passes and the other
// device bowls with its own ball, which the master cannot drag.
TEST_F(OnlineMatch, ThrowsWithTheFingerAreCountedAlikeOnBothDevices) {
    ASSERT_NO_FATAL_FAILURE(enter(true));
    // Light on the 3 pin: pins are left standing, so the renewal has pins of the master to remove.
    const float z = layout::kLaneCentreZ + 0.2f;
    int throwsByP1 = 0;
    while (gm(*a)->whoesTurn == GMM::Player_1 && throwsByP1 < 2) {
        ASSERT_TRUE(waitForBall());
        if (throwsByP1 == 0) {
            EXPECT_EQ(a->engine().findAllWithTag("Pin").size(), 10u);
        }
        EXPECT_EQ(b->engine().findAllWithTag("Pin").size(), a->engine().findAllWithTag("Pin").size());
        // Player 2's device cannot move player 1's ball.
        Ball* theirs = ballOf(*b, GMM::Player_1);
        test::Finger(*b).bowlFrom(&theirs->gameObject(), -1.0f, z);
        EXPECT_FALSE(theirs->IsControllable);
        EXPECT_EQ(theirs->ballstate, Ball::atEase);

        Ball* mine = ballOf(*a, GMM::Player_1);
        ASSERT_TRUE(mine->IsControllable);
        ASSERT_TRUE(test::Finger(*a).bowlFrom(&mine->gameObject(), -1.0f, z));
        EXPECT_TRUE(mine->BallThrown);
        ASSERT_TRUE(w.runUntil([&] { return gm(*a)->BallInHole; }, 6)) << "the ball never reached the pit";
        w.run(4.5);  // past both scoring steps
        ++throwsByP1;
        EXPECT_EQ(sheetTexts(gm(*a)->Player_1_ScoreTable.get()),
                  sheetTexts(gm(*b)->Player_1_ScoreTable.get()));
        EXPECT_EQ(gm(*a)->Player_1_TotalScore, gm(*b)->Player_1_TotalScore);
    }
    EXPECT_GT(gm(*a)->Player_1_TotalScore, 0);
    EXPECT_GT(a->engine().log().countContaining("Rolling Sound On"), 0u);

    ASSERT_EQ(gm(*a)->whoesTurn, GMM::Player_2);
    ASSERT_TRUE(waitForBall());
    // The renewal for player 2: the master's pins were the master's to remove; the other device's
    // requests were refused, and it put up its own.
    EXPECT_GT(b->engine().log().countContaining("refused: it belongs to actor"), 0u);
    EXPECT_EQ(a->engine().findAllWithTag("Pin").size(), 10u);
    Ball* p2 = ballOf(*b, GMM::Player_2);
    ASSERT_TRUE(p2->IsControllable);
    ASSERT_TRUE(test::Finger(*b).bowlFrom(&p2->gameObject(), -1.0f, z));
    ASSERT_TRUE(w.runUntil([&] { return gm(*b)->BallInHole; }, 6));
    EXPECT_FALSE(gm(*a)->BallInHole);  // the master's pit is off in player 2's turn
    w.run(1.5);
    // Parked on both devices, at player 2's place beside the lane.
    EXPECT_TRUE(near(ballOf(*a, GMM::Player_2)->gameObject().position(), Ball::kParkingPlayer_2));
    EXPECT_TRUE(near(p2->gameObject().position(), Ball::kParkingPlayer_2));
    w.run(3);
    EXPECT_EQ(sheetTexts(gm(*a)->Player_2_ScoreTable.get()), sheetTexts(gm(*b)->Player_2_ScoreTable.get()));
    EXPECT_GT(gm(*b)->Player_2_TotalScore, 0);
}

// Each device records the throw from what it shows (its own ball, or the other's synchronised
// copy) and can replay it; the match is not held, as the other device plays on.
TEST_F(OnlineMatch, BothDevicesRecordTheThrowAndReplayItWithoutHoldingTheMatch) {
    ASSERT_NO_FATAL_FAILURE(enter(true));
    ASSERT_TRUE(waitForBall());
    Ball* mine = ballOf(*a, GMM::Player_1);
    ASSERT_TRUE(test::Finger(*a).bowlFrom(&mine->gameObject(), -1.0f, layout::kLaneCentreZ));
    auto replayOf = [](Device& d) { return d->findObjectOfType<ThrowReplay>(); };
    ASSERT_TRUE(w.runUntil([&] { return replayOf(*a)->hasReplay() && replayOf(*b)->hasReplay(); }, 8));
    for (Device* d : {a, b}) {
        const ThrowReplay& r = *replayOf(*d);
        EXPECT_GT(r.recordedSeconds(), 1.5) << (d == a ? "A" : "B");
        float furthest = 0;
        for (const auto& s : r.samples())
            if (s.poses[0].shown) furthest = std::max(furthest, s.poses[0].position.x);
        EXPECT_GT(furthest, 17.0f) << (d == a ? "A" : "B") << ": the ball was followed to the pins";
        EXPECT_NE(d->engine().findByName("ReplayButton"), nullptr);
    }

    ThrowReplay& r = *replayOf(*b);
    b->engine().findByName("ReplayButton")->getComponent<Button>()->click();
    ASSERT_TRUE(r.playing());
    const double before = b->now();
    w.run(1.0);
    EXPECT_EQ(b->engine().timeScale(), 1);
    EXPECT_GT(b->now(), before + 0.9) << "the match runs on under the replay";
    ASSERT_NE(r.standIn(0), nullptr);
    EXPECT_TRUE(r.standIn(0)->activeSelf());
    ASSERT_TRUE(w.runUntil([&] { return !r.playing(); }, r.recordedSeconds() / r.PlaybackSpeed + 1));
    EXPECT_EQ(b->engine().findByName("ReplayStandIn"), nullptr);
    EXPECT_EQ(b->engine().findByName("ReplayLayer"), nullptr);
}

}  // namespace
}  // namespace rv
