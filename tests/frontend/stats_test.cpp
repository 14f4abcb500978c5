// Finished games reach the device's history from the lanes, and the menu's stats screen, history
// list and stored sheet show them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "computer_match/ai_multiplayer.h"
#include "frontend/player_stats.h"
#include "frontend/stats_screen.h"
#include "lane/game_manager.h"
#include "menu_driver.h"
#include "platform/history/history.h"
#include "support/scripted_lane.h"

namespace rv {
namespace {

using namespace test;

DeviceOptions scripted() {
    DeviceOptions o;
    o.physics = false;  // the scripted lane makes the lane's calls itself
    return o;
}

// The last argument, the throw count, tells a throw that knocked down nothing from one never made:
// 9, 0, 0 with two throws is an open round, not a round of three throws.
StoredRound round(int f1, int f2, int f3, int total, int throws) {
    return {f1, f2, f3, total, throws};
}

// Every match gets an opponent total of 100, and the result is stored as given, not worked out
// from the totals, so callers pick a pair that fits, such as 120 with Win or 90 with Loss. The
// time of play keeps its default.
StoredGame game(GameMode mode, int total, GameResult result, std::vector<StoredRound> rounds = {}) {
    StoredGame g;
    g.mode = mode;
    g.result = result;
    g.player.name = "Ann";
    g.player.total = total;
    // Copying stops at the end of the shorter list, so a test can give just the first rounds; the
    // others keep their default values.
    for (std::size_t i = 0; i < rounds.size() && i < g.player.rounds.size(); ++i)
        g.player.rounds[i] = rounds[i];
    if (mode != GameMode::SinglePlayer) {
        g.opponent.name = mode == GameMode::Computer ? "Robo" : "Ben";
        g.opponent.total = 100;
    }
    return g;
}

TEST(PlayerStats, FiguresFromTheKeptGames) {
    // Two strikes, one spare of three chances, one open round: strikes 2 of 6 rounds, spares 1 of 4.
    const std::vector<StoredRound> rounds = {round(10, 0, 0, 20, 1), round(10, 0, 0, 15, 1),
                                             round(3, 7, 0, 12, 2), round(2, 5, 0, 7, 2)};
    std::vector<StoredGame> games = {game(GameMode::SinglePlayer, 54, GameResult::None, rounds),
                                     game(GameMode::Computer, 120, GameResult::Win),
                                     game(GameMode::Computer, 90, GameResult::Loss),
                                     game(GameMode::Online, 100, GameResult::Draw, {round(0, 0, 0, 0, 2)})};
    PlayerStats s = computeStats(games);
    EXPECT_EQ(s.games, 4);
    EXPECT_EQ(s.best, 120);
    // (54 + 120 + 90 + 100) / 4 = 364 / 4 = 91.
    EXPECT_DOUBLE_EQ(s.average, 91);
    // Five rounds were played: four in the first game and the gutter round of the online game. Two
    // are strikes. The two computer games were given no rounds and must add nothing to the count.
    EXPECT_DOUBLE_EQ(s.strikeRate, 2.0 / 5);
    // A strike leaves no chance of a spare, so the two strikes drop out of the five rounds. Of the
    // other three (3 and 7, 2 and 5, 0 and 0), one is a spare.
    EXPECT_DOUBLE_EQ(s.spareRate, 1.0 / 3);
    // The counts stand in the order single player, computer, online.
    EXPECT_EQ(s.perMode, (std::array<int, 3>{1, 2, 1}));
    EXPECT_EQ(s.computer.wins, 1);
    EXPECT_EQ(s.computer.losses, 1);
    EXPECT_EQ(s.online.draws, 1);
    EXPECT_EQ(s.recentTotals, (std::vector<int>{54, 120, 90, 100}));

    // Only the last thirty totals are plotted, oldest first.
    for (int i = 0; i < 40; ++i)
        games.push_back(game(GameMode::SinglePlayer, i, GameResult::None));
    // There are now 44 totals, the four above and then 0 to 39. The last thirty of them run from
    // 10 to 39.
    s = computeStats(games);
    ASSERT_EQ(s.recentTotals.size(), 30u);
    EXPECT_EQ(s.recentTotals.front(), 10);
    EXPECT_EQ(s.recentTotals.back(), 39);

    // With no games there is nothing to average or take a maximum of, and the figures must still
    // come out as zero.
    EXPECT_EQ(computeStats({}).games, 0);
    EXPECT_EQ(computeStats({}).best, 0);
}

// A single-player lane whose throws come from the test. The lane's callbacks capture this object's
// address, so it has to stay where it was built.
struct ScriptedSinglePlayer {
    Device d{scripted()};
    GameManager* gm = nullptr;
    // The callbacks read gm when they are called, not when they are made. That is why the lane can
    // be built here while gm is still null; d has to be declared before it, since the lane is
    // constructed on it.
    ScriptedLane lane{d, [this](int n) { gm->DownPins(n); }, [this] { gm->RoundPlayed(); },
                      [this] { gm->ResetRound(); }};
    ScriptedSinglePlayer() {
        // The name is set before the scene loads, because the finished game is expected to carry
        // it.
        d->prefs().setString("PlayerNickName", "Ann");
        d.load(scenes::kSinglePlayerLaneScene);
        gm = GameManager::instance(d.engine()).get();
    }
    // A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // end the whole test. The 1.1 seconds let the scoring step happen before the next throw.
    void bowl(int pins) {
        ASSERT_TRUE(lane.bowl(pins));
        d.run(1.1);
    }
};

TEST(FinishedGames, ASinglePlayerGameIsKeptOnceWithItsSheet) {
    ScriptedSinglePlayer g;
    // A strike, a spare, then 3, 4 to the end: the tenth round has its three throws.
    std::vector<int> throws = {10, 6, 4};
    // Indexes 2 to 8 are the third to ninth rounds: seven open rounds of 7 pins.
    for (int r = 2; r < 9; ++r)
        throws.insert(throws.end(), {3, 4});
    // 3 and 4 make neither a strike nor a spare, yet the single-player lane still takes a third
    // throw. The computer match further down ends its tenth round after two.
    throws.insert(throws.end(), {3, 4, 5});
    for (int p : throws)
        ASSERT_NO_FATAL_FAILURE(g.bowl(p));
    ASSERT_TRUE(g.gm->gameover);
    const std::vector<StoredGame> kept = History::of(g.d.engine())->games();
    ASSERT_EQ(kept.size(), 1u);
    const StoredGame& s = kept.front();
    EXPECT_EQ(s.mode, GameMode::SinglePlayer);
    EXPECT_EQ(s.result, GameResult::None);
    EXPECT_EQ(s.player.name, "Ann");
    EXPECT_EQ(s.player.total, g.gm->Player_1_TotalScore);
    EXPECT_EQ(s.player.rounds[0], round(10, 0, 0, g.gm->rounds[0].total, 1));
    // The spare's total includes the next throw: 6 + 4 + 3 = 13.
    EXPECT_EQ(s.player.rounds[1], round(6, 4, 0, 13, 2));
    EXPECT_EQ(s.player.rounds[9], round(3, 4, 5, 12, 3));
    EXPECT_GT(s.playedAt, 0);

    // The lane goes on after the end; a ball bowled then is no new game.
    ASSERT_NO_FATAL_FAILURE(g.bowl(7));
    EXPECT_EQ(History::of(g.d.engine())->games().size(), 1u);
}

TEST(FinishedGames, AComputerMatchIsKeptWithTheOpponentAndTheResult) {
    Device d(scripted());
    d->prefs().setString("PlayerNickName", "Ann");
    d.load(scenes::kComputerLaneScene);
    AI_Multiplayer* ai = AI_Multiplayer::instance(d.engine()).get();
    ScriptedLane lane(
        d, [&](int n) { ai->DownPins(n); }, [&] { ai->RoundPlayed(); }, [&] { ai->ResetRound(); });
    // The player opens 9, 0 and the computer 0, 0 in every round.
    for (int i = 0; i < 40 && !ai->gameover; ++i) {
        // Turn and frame are read afresh before each throw, since the lane moves them on. Two
        // players with ten rounds of two throws need exactly the 40 throws the loop allows, and
        // nobody earns an extra one.
        ASSERT_TRUE(lane.bowl(ai->whoesTurn == AI_Multiplayer::Player_1 && ai->Frame_Number_P1 == 1 ? 9 : 0));
        d.run(1.1);
    }
    ASSERT_TRUE(ai->gameover);
    const std::vector<StoredGame> kept = History::of(d.engine())->games();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].mode, GameMode::Computer);
    EXPECT_EQ(kept[0].result, GameResult::Win);
    // Ten open rounds of 9 pins make 90, against 0 for the computer.
    EXPECT_EQ(kept[0].player.total, 90);
    // The lane picks the opponent's name itself, so the kept name is compared with that choice and
    // not with a fixed text.
    EXPECT_EQ(kept[0].opponent.name, ai->SelectedOpponentName);
    EXPECT_EQ(kept[0].opponent.total, 0);
    EXPECT_EQ(kept[0].player.rounds[9], round(9, 0, 0, 9, 2)) << "no third throw was earned";
}

// The menu of a device that has kept these games.
struct MenuWithHistory {
    Device d;
    explicit MenuWithHistory(const std::vector<StoredGame>& games) {
        // Games go in oldest first, so the last one of the vector is the newest, which the history
        // list shows at the top. They are added before the menu starts.
        for (const StoredGame& g : games)
            History::of(d.engine())->add(g);
        d->prefs().setString("PlayerNickName", "Ann");
        startAtMenu(d);
        closeAd(d);
    }
};

TEST(StatsScreen, ShowsTheFiguresAndAPlotOfTheLastTotals) {
    {
        MenuWithHistory empty({});
        ASSERT_TRUE(tap(empty.d, "StatsButton"));
        // computeStats gives 0 as the best of no games; the screen shows a dash for it.
        EXPECT_EQ(textOf(empty.d, "StatsFigure1"), "Best score: -");
        EXPECT_NE(onScreen(empty.d, "EmptyPlotText"), nullptr);
        EXPECT_EQ(onScreen(empty.d, "TotalBar1"), nullptr);
    }
    std::vector<StoredGame> games = {
        game(GameMode::SinglePlayer, 150, GameResult::None, {round(10, 0, 0, 30, 1)}),
        game(GameMode::Computer, 75, GameResult::Loss), game(GameMode::Online, 300, GameResult::Win)};
    MenuWithHistory m(games);
    ASSERT_TRUE(tap(m.d, "StatsButton"));
    ASSERT_NE(onScreen(m.d, "StatsPanel"), nullptr);
    EXPECT_EQ(textOf(m.d, "StatsFigure1"), "Best score: 300");
    // (150 + 75 + 300) / 3 = 525 / 3 = 175.
    EXPECT_EQ(textOf(m.d, "StatsFigure2"), "Average: 175.0");
    // Only one round is stored in all three games, and it is a strike.
    EXPECT_EQ(textOf(m.d, "StatsFigure3"), "Strikes: 100%");
    EXPECT_EQ(textOf(m.d, "StatsFigure5"), "Games: 1 single, 1 computer, 1 online");
    EXPECT_EQ(textOf(m.d, "StatsFigure6"), "vs Computer: 0 won, 1 lost, 0 drawn");
    EXPECT_EQ(textOf(m.d, "StatsFigure7"), "Online: 1 won, 0 lost, 0 drawn");
    EXPECT_EQ(onScreen(m.d, "EmptyPlotText"), nullptr);
    // Bar heights follow the totals on a scale up to the best of them.
    EXPECT_EQ(textOf(m.d, "PlotCaption"), "Last 30 games, 0 to 300");
    auto height = [&](const char* bar) { return onScreen(m.d, bar)->getComponent<RectTransform>()->size.y; };
    const StatsScreen* s = m.d->findObjectOfType<StatsScreen>();
    // The best total, 300, takes the full height, so 150 gets half of it and 75 a quarter. Bars
    // run from the oldest game to the newest.
    EXPECT_FLOAT_EQ(height("TotalBar3"), s->PlotHeight);
    EXPECT_FLOAT_EQ(height("TotalBar1"), s->PlotHeight / 2);
    EXPECT_FLOAT_EQ(height("TotalBar2"), s->PlotHeight / 4);
    EXPECT_EQ(onScreen(m.d, "TotalBar4"), nullptr);
    ASSERT_TRUE(tap(m.d, "StatsCloseButton"));
    EXPECT_EQ(onScreen(m.d, "StatsPanel"), nullptr);
}

TEST(StatsScreen, TheHistoryListPagesNewestFirstAndOpensAStoredSheet) {
    std::vector<StoredGame> games;
    for (int i = 0; i < 7; ++i)
        games.push_back(game(GameMode::SinglePlayer, 100 + i, GameResult::None));
    // The eighth and newest game, the one whose sheets are opened below. Its rounds are made up to
    // show the cells and do not add up to its total.
    StoredGame last = game(GameMode::Computer, 126, GameResult::Win);
    for (int r = 0; r < 9; ++r)
        last.player.rounds[static_cast<std::size_t>(r)] = round(9, 0, 0, 9, 2);
    last.player.rounds[0] = round(10, 0, 0, 19, 1);
    last.player.rounds[9] = round(10, 3, 4, 17, 3);
    last.opponent.rounds[9] = round(2, 3, 0, 5, 2);
    games.push_back(last);
    MenuWithHistory m(games);
    ASSERT_TRUE(tap(m.d, "StatsButton"));
    ASSERT_TRUE(tap(m.d, "HistoryButton"));
    EXPECT_EQ(textOf(m.d, "HistoryPageText"), "Page 1 of 2");
    // Only part of the label is compared, so the test does not depend on what else the row shows.
    EXPECT_NE(textOf(m.d, "HistoryRow1Label").find("vs Computer\n126 : 100 Robo  Won"), std::string::npos)
        << textOf(m.d, "HistoryRow1Label");
    EXPECT_NE(textOf(m.d, "HistoryRow2Label").find("Single Player\n106"), std::string::npos);
    EXPECT_EQ(onScreen(m.d, "HistoryPrevious"), nullptr);
    ASSERT_TRUE(tap(m.d, "HistoryNext"));
    EXPECT_EQ(textOf(m.d, "HistoryPageText"), "Page 2 of 2");
    // Five rows fit on a page. The first holds 126 and 106 down to 103, the second 102, 101 and
    // 100, so the oldest game is in its third row.
    EXPECT_NE(textOf(m.d, "HistoryRow3Label").find("Single Player\n100"), std::string::npos);
    EXPECT_EQ(onScreen(m.d, "HistoryRow4"), nullptr) << "eight games: three on the second page";
    EXPECT_EQ(onScreen(m.d, "HistoryNext"), nullptr);
    ASSERT_TRUE(tap(m.d, "HistoryPrevious"));

    // The newest game's sheets, as the lane showed them.
    ASSERT_TRUE(tap(m.d, "HistoryRow1"));
    ASSERT_NE(onScreen(m.d, "StoredGamePanel"), nullptr);
    const StatsScreen* s = m.d->findObjectOfType<StatsScreen>();
    const PlayerScoreTable* sheet = s->PlayerSheet.get();
    EXPECT_EQ(sheet->PlayerNameText->text, "Ann");
    EXPECT_EQ(sheet->Table[0].Frame_1_Text->text, "10");
    EXPECT_EQ(sheet->Table[0].Frame_2_Text->text, "-") << "a strike's second cell keeps its dash";
    EXPECT_EQ(sheet->Table[0].RoundTotalText->text, "19");
    EXPECT_EQ(sheet->Table[9].Frame_3_text->text, "4");
    // The grand total is the stored one. The rounds alone would give 19 + 8 * 9 + 17 = 108.
    EXPECT_EQ(sheet->GrandTotalScore->text, "126");
    const PlayerScoreTable* other = s->OpponentSheet.get();
    ASSERT_TRUE(other->gameObject().activeInHierarchy());
    EXPECT_EQ(other->PlayerNameText->text, "Robo");
    EXPECT_EQ(other->Table[9].Frame_3_text->text, "") << "no third throw, no third mark";
    EXPECT_EQ(other->GrandTotalScore->text, "100");
    ASSERT_TRUE(tap(m.d, "StoredGameBack"));
    EXPECT_NE(onScreen(m.d, "HistoryPanel"), nullptr);

    // A single-player game has one sheet.
    ASSERT_TRUE(tap(m.d, "HistoryRow2"));
    // The sheet is left open, as the back key steps below start from it.
    EXPECT_FALSE(s->OpponentSheet->gameObject().activeInHierarchy());

    // The back key steps out one screen at a time, then asks to quit as anywhere on the menu.
    auto back = [&] {
        // The key goes down and up before the frame runs, so the press has to count even though
        // the key is no longer held.
        m.d.input().keyDown(InputSystem::kEscapeKey);
        m.d.input().keyUp(InputSystem::kEscapeKey);
        m.d.step();
    };
    // Panels are listed from the innermost outwards. Each turn first requires its panel to be
    // open, so a press that closed two at once would fail on the next turn.
    for (const char* closes : {"StoredGamePanel", "HistoryPanel", "StatsPanel"}) {
        ASSERT_NE(onScreen(m.d, closes), nullptr) << closes;
        back();
        EXPECT_EQ(onScreen(m.d, closes), nullptr) << closes;
        EXPECT_EQ(onScreen(m.d, "QuitPanel"), nullptr) << closes;
    }
    back();
    EXPECT_NE(onScreen(m.d, "QuitPanel"), nullptr);
}

}  // namespace
}  // namespace rv
