// The online match on two devices that meet in a room of a real room service on loopback. Each
// device runs the online lane; throws are played by pin counts (the calls the lane's triggers
// make) or with the finger and real physics.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <tuple>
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
        // Generous for slow (emulated) devices; the wait ends as soon as both lanes are ready.
        ASSERT_TRUE(w.runUntil(
            [&] { return gm(*a) && gm(*b) && gm(*a)->AllBallsFound && gm(*b)->AllBallsFound; }, 15));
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

    // Presses the ball where it is seen and drags it a little; the pixel the press began at.
    Vec2 pressAndDrag(test::Finger& finger, Ball& ball) {
        const Vec2 from = finger.pixelOf(ball.gameObject().position());
        finger.press(from);
        w.step();
        finger.moveTo(from + Vec2{0, -40});
        w.step();
        return from;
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

// The thrower's device sends its count 2 s after the pit and scores 3 s after it; the other
// device's own detectors may have seen more or fewer pins before the count arrived. Both score
// the count that was sent, and a pin the thrower counts late goes to its next throw.
TEST_F(OnlineMatch, BothDevicesScoreTheCountTheThrowerSent) {
    ASSERT_NO_FATAL_FAILURE(enter(false));
    ASSERT_TRUE(waitForBall());
    ballOf(*a, GMM::Player_1)->ReleaseTheBall();
    w.run(1.5);
    gm(*a)->DownPins(7);
    gm(*b)->DownPins(8);  // seen on the other device before the count arrives
    w.run(0.5);
    gm(*a)->RoundPlayed();
    w.run(1.0);
    ballOf(*a, GMM::Player_1)->DeActivateBall();
    w.run(1.5);
    gm(*a)->DownPins(1);  // between the sending and the thrower's own scoring step
    w.run(2.0);
    for (Device* d : {a, b}) {
        EXPECT_EQ(gm(*d)->Player_1_Rounds[0].Frame_1, 7) << (d == a ? "A" : "B");
        EXPECT_EQ(gm(*d)->Player_1_ScoreTable->Table[0].Frame_1_Text->text, "7");
    }
    gm(*a)->ResetRound();
    gm(*b)->ResetRound();
    ASSERT_TRUE(scriptedThrow(2));
    w.run(5);
    for (Device* d : {a, b})
        EXPECT_EQ(gm(*d)->Player_1_Rounds[0].Frame_2, 3) << (d == a ? "A" : "B");
    EXPECT_EQ(sheetTexts(gm(*a)->Player_1_ScoreTable.get()), sheetTexts(gm(*b)->Player_1_ScoreTable.get()));
    EXPECT_EQ(a->engine().log().countContaining("CompareScores"), 0u);
    EXPECT_EQ(b->engine().log().countContaining("CompareScores"), 0u);
}

// After each scoring step the devices compare digests of the whole match; a copy that drifted
// takes the thrower's record of the bowler who threw, sheet included, and says so once.
TEST_F(OnlineMatch, ACopyThatDriftedTakesTheThrowersRecord) {
    ASSERT_NO_FATAL_FAILURE(enter(false));
    ASSERT_TRUE(scriptedThrow(7));
    w.run(4);
    GMM* drifted = gm(*b);
    drifted->Player_1_Rounds[0].Frame_1 = 6;
    drifted->Player_1_Rounds[0].total = 6;
    drifted->Player_1_ScoreTable->Table[0].Frame_1_Text->text = "6";
    ASSERT_TRUE(scriptedThrow(2));
    w.run(5);
    EXPECT_EQ(drifted->Player_1_Rounds[0].Frame_1, 7);
    EXPECT_EQ(drifted->Player_1_TotalScore, 9);
    EXPECT_EQ(sheetTexts(gm(*a)->Player_1_ScoreTable.get()), sheetTexts(drifted->Player_1_ScoreTable.get()));
    EXPECT_EQ(b->engine().log().countContaining("took the record of Ann from the thrower's device"), 1u);
    EXPECT_EQ(a->engine().log().countContaining("CompareScores"), 0u);

    // A record that is not one leaves the copy as it is, with a line that says why.
    const int steps = drifted->scoringSteps();
    for (const char* bad : {"", "1;2;3|x", "garbage|;;;"}) {
        drifted->CompareScores(steps, GMM::Player_1, 12345, bad);
        EXPECT_EQ(drifted->Player_1_TotalScore, 9);
    }
    EXPECT_EQ(b->engine().log().countContaining("the thrower's record is unusable"), 3u);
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
    // Pins the two throws left standing (none after a spare; how many fall is up to the physics).
    const std::size_t standing = b->engine().findAllWithTag("Pin").size();
    ASSERT_TRUE(waitForBall());
    // The renewal for player 2: the master's pins were the master's to remove; the other device's
    // requests were refused, and it put up its own.
    if (standing > 0) {
        EXPECT_GT(b->engine().log().countContaining("refused: it belongs to actor"), 0u);
    }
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

// A finger that dragged the ball over the foul line and stays down: the parked ball does not
// follow it, lifting it throws nothing, and the ball made ready for the next throw waits for a
// press of its own.
TEST_F(OnlineMatch, OnlyAFreshPressThrowsTheBall) {
    ASSERT_NO_FATAL_FAILURE(enter(true));
    ASSERT_TRUE(waitForBall());
    Ball* mine = ballOf(*a, GMM::Player_1);
    test::Finger finger(*a);
    const float z = layout::kLaneCentreZ + 0.4f;  // wide of the head pin: the round goes on
    const Vec2 from = finger.pixelOf(mine->gameObject().position());
    const Vec2 past = finger.pixelOf({layout::kFoulLineX + 0.6f, layout::kLaneTopY, z});
    finger.press(from);
    w.step();
    for (int i = 1; i <= 20; ++i) {
        finger.moveTo(from + (past - from) * (static_cast<float>(i) / 20.0f));
        w.step();
    }
    ASSERT_TRUE(mine->BallThrown) << "the foul line did not release the ball";
    // The finger stays down and keeps moving about the approach.
    int frame = 0;
    auto hold = [&] {
        const float wiggle = static_cast<float>((frame++ % 20) - 10);
        finger.moveTo(from + (past - from) * 0.5f + Vec2{wiggle, wiggle});
    };
    bool parked = false, followed = false;
    ASSERT_TRUE(w.runUntil(
        [&] {
            hold();
            if (!mine->inPlay()) {
                parked = true;
                followed = followed || !near(mine->gameObject().position(), Ball::kParkingPlayer_1);
            }
            return parked && mine->inPlay();
        },
        20))
        << "the ball was not made ready again";
    EXPECT_FALSE(followed) << "the parked ball followed the finger";
    ASSERT_EQ(gm(*a)->whoesTurn, GMM::Player_1);
    for (int i = 0; i < 30; ++i) {
        hold();
        w.step();
    }
    finger.lift();
    w.run(2.0);
    EXPECT_FALSE(mine->BallThrown);
    EXPECT_TRUE(over(mine->gameObject().position(), Ball::kStartPosition));
    EXPECT_LT(mine->RB->velocity().length(), 0.05f);

    // A new press throws it.
    ASSERT_TRUE(test::Finger(*a).bowlFrom(&mine->gameObject(), -1.0f, layout::kLaneCentreZ));
    EXPECT_TRUE(mine->BallThrown);
}

bool panelUp(const Ref<GameObject>& panel) {
    return panel && panel->activeSelf();
}
LevelManager* levelOf(Device& d) {
    return gm(d)->gameObject().getComponent<LevelManager>();
}

GameObject* rejoinNotice(Device& d) {
    GameObject* p = d->findByName("RejoinNoticePanel");
    return p && p->activeInHierarchy() ? p : nullptr;
}
std::string rejoinText(Device& d) {
    GameObject* p = rejoinNotice(d);
    return p ? p->findChild("RejoinNoticeText")->getComponent<Text>()->text : "";
}

// A device whose connection breaks (a network change) while the other plays a throw: it shows
// "Reconnecting…", comes back into its place, gets the calls of the throw it missed, and the
// match goes on with both sheets alike.
TEST_F(OnlineMatch, ADeviceThatLostItsConnectionComesBackIntoTheMatch) {
    ASSERT_NO_FATAL_FAILURE(enter(false));
    ASSERT_TRUE(scriptedThrow(7));
    ASSERT_TRUE(waitForBall());

    OnlineWorld::net(*b).loseConnection();
    b->step(test::kFrame);
    EXPECT_EQ(rejoinText(*b), "Reconnecting\u2026");
    // Player 1's second throw while the other device is gone: its calls wait for it at the server.
    Ball* ball = ballOf(*a, GMM::Player_1);
    ball->ReleaseTheBall();
    w.runRealTime(0.05, {a});
    auto onlyA = [&](double s) {
        for (long i = 0; i < static_cast<long>(s / test::kFrame); ++i) {
            w.server().poll(0);
            a->step(test::kFrame);
        }
    };
    onlyA(2.0);
    gm(*a)->DownPins(2);
    gm(*a)->RoundPlayed();
    onlyA(1.0);
    ball->DeActivateBall();
    onlyA(1.0);
    gm(*a)->ResetRound();
    onlyA(4.0);
    ASSERT_EQ(gm(*a)->whoesTurn, GMM::Player_2);
    EXPECT_EQ(gm(*b)->Frame_Number_P1, 2) << "the device that was away missed the throw";

    ASSERT_TRUE(w.runUntil([&] { return OnlineWorld::net(*b).inRoom() && gm(*b)->Frame_Number_P1 == 1; }, 5));
    w.run(1);
    EXPECT_EQ(rejoinNotice(*b), nullptr);
    EXPECT_EQ(OnlineWorld::net(*b).localActorNumber(), 2);
    EXPECT_EQ(sheetTexts(gm(*a)->Player_1_ScoreTable.get()), sheetTexts(gm(*b)->Player_1_ScoreTable.get()));
    EXPECT_EQ(gm(*b)->whoesTurn, GMM::Player_2);
    EXPECT_EQ(gm(*b)->Player_1_TotalScore, 9);
    EXPECT_FALSE(shown(*a, level(*a)->PlayerLeftPanel));
    EXPECT_FALSE(shown(*b, level(*b)->PlayerLeftPanel));

    // The match goes on: player 2 throws on its own device, and both score it.
    ASSERT_TRUE(scriptedThrow(10));
    w.run(5);
    EXPECT_EQ(gm(*a)->Player_2_Rounds[0].Frame_1, 10);
    EXPECT_EQ(sheetTexts(gm(*a)->Player_2_ScoreTable.get()), sheetTexts(gm(*b)->Player_2_ScoreTable.get()));
    EXPECT_EQ(sheetTexts(gm(*a)->Player_1_ScoreTable.get()), sheetTexts(gm(*b)->Player_1_ScoreTable.get()));

    // Both lose their connection at once (the service's network): each offers its match, both
    // keep the one with more throws scored, and the match goes on.
    OnlineWorld::net(*a).loseConnection();
    OnlineWorld::net(*b).loseConnection();
    ASSERT_TRUE(w.runUntil(
        [&] { return OnlineWorld::net(*a).inRoom() && OnlineWorld::net(*b).inRoom() && !rejoinNotice(*b); },
        5));
    ASSERT_TRUE(scriptedThrow(4));
    w.run(5);
    EXPECT_EQ(gm(*a)->Player_1_Rounds[1].Frame_1, 4);
    EXPECT_EQ(gm(*a)->scoringSteps(), gm(*b)->scoringSteps());
    EXPECT_EQ(sheetTexts(gm(*a)->Player_1_ScoreTable.get()), sheetTexts(gm(*b)->Player_1_ScoreTable.get()));
    EXPECT_EQ(sheetTexts(gm(*a)->Player_2_ScoreTable.get()), sheetTexts(gm(*b)->Player_2_ScoreTable.get()));
}

// A device whose app stops running: within 3 s the other device shows "Waiting for Ben to
// reconnect…"; a device that runs again before its place expires takes up the match where it was;
// one that does not comes back to no place, and the other device shows the player-left card.
TEST(OnlineRejoin, TheOtherDeviceWaitsForAnAbsentPlayerUntilItsPlaceExpires) {
    OnlineWorld w([](server::ServerConfig& c) {
        c.timeoutMs = 30000;  // the place (10 s) expires long before the transport notices, even on a
                              // device slow enough to take seconds over loading the lane
        c.limits.playerTtlSeconds = 10;
    });
    test::DeviceOptions o;
    o.physics = false;
    Device& a = w.add(o);
    Device& b = w.add(o);
    for (auto [d, name, create] : {std::tuple{&a, "Ann", true}, {&b, "Ben", false}}) {
        net::NetworkClient& n = OnlineWorld::net(*d);
        ASSERT_TRUE(n.connect(kVersion));
        ASSERT_TRUE(w.runUntil([&] { return n.state() == net::ClientState::Connected; }, 5));
        n.setNickname(name);
        create ? n.createRoom() : n.joinRandomRoom();
        ASSERT_TRUE(w.runUntil([&] { return n.inRoom(); }, 5));
    }
    ASSERT_TRUE(w.runUntil([&] { return OnlineWorld::net(a).playerList().size() == 2; }, 5));
    OnlineWorld::net(a).loadScene(scenes::kOnlineLaneScene);
    OnlineWorld::net(b).loadScene(scenes::kOnlineLaneScene);
    ASSERT_TRUE(
        w.runUntil([&] { return gm(a) && gm(b) && gm(a)->AllBallsFound && gm(b)->AllBallsFound; }, 15));
    w.run(1);

    // A short absence: the notice, then the match as it was.
    w.runRealTime(1.2, {&a});
    EXPECT_EQ(rejoinNotice(a), nullptr) << "not before the silence is 2 s old";
    w.runRealTime(1.6, {&a});
    EXPECT_EQ(rejoinText(a), "Waiting for Ben to reconnect\u2026");
    ASSERT_TRUE(w.runUntil([&] { return rejoinNotice(a) == nullptr; }, 3));
    EXPECT_FALSE(panelUp(levelOf(a)->PlayerLeftPanel));

    // An absence longer than the place is kept.
    w.runRealTime(2.5, {&a});
    EXPECT_EQ(rejoinText(a), "Waiting for Ben to reconnect\u2026");
    EXPECT_FALSE(panelUp(levelOf(a)->PlayerLeftPanel)) << "the place is still kept";
    const auto from = std::chrono::steady_clock::now();
    while (!panelUp(levelOf(a)->PlayerLeftPanel) &&
           std::chrono::steady_clock::now() - from < std::chrono::seconds(14))
        w.runRealTime(0.02, {&a});
    ASSERT_TRUE(panelUp(levelOf(a)->PlayerLeftPanel));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count(), 0.5);
    EXPECT_NE(levelOf(a)->PlayerLeftText->text.find("Ben Left the game"), std::string::npos);
    EXPECT_EQ(rejoinNotice(a), nullptr);
    // Ben's device runs again: its place is gone.
    ASSERT_TRUE(w.runUntil([&] { return panelUp(levelOf(b)->PlayerLeftPanel); }, 15));
}

// The app sent to the background holds the device's input: a press under way when it goes is
// void, no press throws while it is away (even with its pause card dismissed), and back in front
// a new press throws.
TEST_F(OnlineMatch, TheBackgroundHoldsTheDevicesInputUntilItComesBack) {
    ASSERT_NO_FATAL_FAILURE(enter(true));
    ASSERT_TRUE(waitForBall());
    Ball* mine = ballOf(*a, GMM::Player_1);
    test::Finger finger(*a);
    const Vec2 from = pressAndDrag(finger, *mine);
    ASSERT_EQ(mine->ballstate, Ball::Grab);
    a->engine().enterBackground();
    finger.moveTo(from + Vec2{0, -80});
    w.step();
    finger.lift();
    w.run(1);
    EXPECT_FALSE(mine->BallThrown);
    EXPECT_TRUE(over(mine->gameObject().position(), Ball::kStartPosition));
    if (levelOf(*a)->Paused) levelOf(*a)->PauseGame();
    ASSERT_TRUE(test::Finger(*a).bowlFrom(&mine->gameObject(), -1.0f, layout::kLaneCentreZ));
    EXPECT_FALSE(mine->BallThrown) << "input is held while the app is in the background";
    a->engine().enterForeground();
    if (levelOf(*a)->Paused) levelOf(*a)->PauseGame();
    ASSERT_TRUE(test::Finger(*a).bowlFrom(&mine->gameObject(), -1.0f, layout::kLaneCentreZ));
    EXPECT_TRUE(mine->BallThrown);
}

// The pause card going up under a held press lets go of the ball without a throw: the finger's
// moves and lift in the pause do nothing, and after the resume a new press throws.
TEST_F(OnlineMatch, APressHeldIntoThePauseLetsGoWithoutAThrow) {
    ASSERT_NO_FATAL_FAILURE(enter(true));
    ASSERT_TRUE(waitForBall());
    Ball* mine = ballOf(*a, GMM::Player_1);
    test::Finger finger(*a);
    const Vec2 from = pressAndDrag(finger, *mine);
    ASSERT_EQ(mine->ballstate, Ball::Grab);
    levelOf(*a)->PauseGame();
    ASSERT_TRUE(levelOf(*a)->Paused);
    EXPECT_EQ(mine->ballstate, Ball::atEase);
    EXPECT_TRUE(over(mine->gameObject().position(), Ball::kStartPosition));
    finger.moveTo(from + Vec2{0, -80});
    w.step();
    finger.lift();
    w.step();
    levelOf(*a)->PauseGame();
    w.run(1);
    EXPECT_FALSE(mine->BallThrown);
    EXPECT_TRUE(over(mine->gameObject().position(), Ball::kStartPosition));
    ASSERT_TRUE(test::Finger(*a).bowlFrom(&mine->gameObject(), -1.0f, layout::kLaneCentreZ));
    EXPECT_TRUE(mine->BallThrown);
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
