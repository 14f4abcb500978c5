/*
 * Runs a bowling match between the player and the computer as a cycle of timed sequences.
 * ResetRound brings out a ball and, when Reset is set, a fresh rack; falling pins add to
 * PinsDroped; the ball's arrival in the pit reaches RoundPlayed, which has the throw scored after
 * a delay. CalculateScore then settles whose turn it is and whether a new rack is due, and the
 * camera's return starts ResetRound again. The sequences share Reset, PinsDroped, BallInHole and
 * whoesTurn, so the order in which these change matters.
 */
#include "computer_match/ai_multiplayer.h"

#include "frontend/ads_manager.h"
#include "frontend/level_manager.h"
#include "frontend/sound_setting.h"
#include "lane/finished_game.h"
#include "lane/pin_rack.h"
#include "lane/two_bowler_turn.h"
#include "platform/core/game_object.h"

namespace rv {

namespace {
constexpr double kPinsWait = 3.0;
constexpr double kPinsClearWait = 0.3;
constexpr double kBallWait = 2.3;
constexpr float kScoreDelay = 3.0f;
constexpr const char* kOpen = "Open";
constexpr const char* kPlayerNameKey = "PlayerNickName";
}  // namespace

// Gathers one bowler's figures so that the same scoring routines serve both; PinsDroped goes into
// either bundle because it counts the current ball, whoever threw it.
BowlerScoring AI_Multiplayer::bowler(WhoesTurn who) {
    if (who == Player_2)
        return BowlerScoring{Player_2_Rounds, Round_Number_P2,     Frame_Number_P2, AI_TotalScore,
                             IsSpear_P2,      AI_ScoreTable.get(), PinsDroped};
    return BowlerScoring{Player_1_Rounds, Round_Number_P1,           Frame_Number_P1, Player_1_TotalScore,
                         IsSpear_P1,      Player_1_ScoreTable.get(), PinsDroped};
}

void AI_Multiplayer::start() {
    AC = gameObject().getComponent<AudioSource>();
    // With no names to draw from, Player_2Name keeps the value it already had.
    if (!OpponentsNames.empty()) {
        int i = engine().random().range(0, static_cast<int>(OpponentsNames.size()));
        SelectedOpponentName = OpponentsNames[static_cast<std::size_t>(i)];
        Player_2Name = SelectedOpponentName;
    }
    Player_1Name = engine().prefs().getString(kPlayerNameKey);
    whoesTurn = Player_1;
    gameover = false;
    totalScorePerFrame = {};
    Player_1_Rounds = {};
    Player_2_Rounds = {};
    GrandTotal = 0;
    Frame_Number_P1 = 1;
    Round_Number_P1 = 0;
    Frame_Number_P2 = 1;
    Round_Number_P2 = 0;
    instance(engine()) = this;
    registerLaneMatch(*this);
    AssignSpownPoints();
    // SpawnPins gives up without this flag, so the first rack depends on it.
    Reset = true;
    ResetRound();
    clearScoreSheet(Player_1_ScoreTable.get());
    clearScoreSheet(AI_ScoreTable.get());
    if (PlayerScoreTable* s = Player_1_ScoreTable.get()) writeText(s->PlayerNameText, Player_1Name);
    if (PlayerScoreTable* s = AI_ScoreTable.get()) writeText(s->PlayerNameText, Player_2Name);
}

void AI_Multiplayer::AssignSpownPoints() {
    SpawnPoints = pinSpotsUnder(PinsSpawnParent);
}

// Both sequences start together: the ball appears at 2.3 s, and the old pins are replaced at 3.3 s
// (3.0 + 0.3) if a new rack is due.
void AI_Multiplayer::ResetRound() {
    if (Animator* a = FrameAnimator.get()) a->setBool(kOpen, true);
    startSequence(SpawnPins());
    startSequence(SpawnBall());
}

Sequence AI_Multiplayer::SpawnPins() {
    co_await wait(kPinsWait);
    // Without a reset the pins left standing stay for the next ball; CalculateScore has already
    // zeroed the count.
    if (!Reset) co_return;
    if (soundOn(engine()))
        if (AudioSource* ac = AC.get()) ac->playOneShot(RoundResetSound);
    if (Animator* a = FrameAnimator.get()) a->setBool(kOpen, false);
    PinsDroped = 0;
    co_await wait(kPinsClearWait);
    removeAllPins(engine());
    putUpPins(engine(), SpawnPoints, PinPrefab);
    Reset = false;
}

Sequence AI_Multiplayer::SpawnBall() {
    co_await wait(kBallWait);
    // The turn is read after the wait, so the ball belongs to whoever is up at that moment.
    const Template* t = whoesTurn == Player_2 ? BallPrefab_AI : BallPrefabPlayer_1;
    if (t && BallSpawnPoint) engine().instantiate(*t, BallSpawnPoint->position(), BallSpawnPoint->rotation());
    if (Animator* a = FrameAnimator.get()) a->setBool(kOpen, false);
    BallInHole = false;
}

void AI_Multiplayer::DownPins(int x) {
    PinsDroped += x;
}

void AI_Multiplayer::RoundPlayed() {
    // Only the first report is scored until SpawnBall clears the flag for the next ball. Pins that
    // fall during the 3 s delay still count.
    if (BallInHole) return;
    BallInHole = true;
    startSequence(CalculateScore(kScoreDelay));
}

Sequence AI_Multiplayer::CalculateScore(float timeDelay) {
    co_await wait(timeDelay);
    // Kept for the whole pass, since whoesTurn may change below; the scoring calls read whoesTurn
    // themselves and so must come before passTurn.
    const bool player = whoesTurn == Player_1;
    UpdateScore();
    CalculateSpearsScore(player ? SpearRound_P1 : SpearRound_P2);
    if (player)
        CalculateStrikeScore_P1();
    else
        CalculateStrikeScore_P2();
    UpdateScoreTable();

    const turns::Step step = turns::advance(turns::bowlerOf(*this, player), PinsDroped);
    turns::announce(engine(), step, StrikeAnimatingText, SpearAnimatingText, CanvasTransform.get());
    if (step.renew) Reset = true;
    if (step.roundOver && player) ExtraTurn_p1 = false;
    if (step.thirdThrow) {
        if (player)
            ExtraTurn_p1 = true;
        else
            ExtraTurn_p2 = false;
    }
    if (step.passTurn) passTurn();
    if (step.decided) GameOver();

    const turns::EndCheck end = turns::endCheck(whoesTurn == Player_2, Round_Number_P1, Frame_Number_P1,
                                                Round_Number_P2, Frame_Number_P2, LastFrame);
    if (end.decided) GameOver();
    if (end.handOver) {
        whoesTurn = Player_2;
        Reset = true;
    }
    // Each ball is counted on its own: after 7 pins and then 2, the second pass works with 2, not
    // 9.
    PinsDroped = 0;
}

void AI_Multiplayer::SwitchTurn() {
    passTurn();
}

void AI_Multiplayer::GameOver() {
    // One pass of CalculateScore can get here twice; testing the flag before setting it stores the
    // game once.
    if (!gameover)
        keepFinishedGame(engine(), GameMode::Computer,
                         storedSheet(Player_1Name, Player_1_Rounds, Player_1_TotalScore, false),
                         storedSheet(Player_2Name, Player_2_Rounds, AI_TotalScore, false));
    gameover = true;
    if (LevelManager* lm = gameObject().getComponent<LevelManager>()) {
        if (Player_1_TotalScore > AI_TotalScore)
            lm->YouWinPanel_AI();
        else if (Player_1_TotalScore < AI_TotalScore)
            lm->YouLosePanel_AI();
        else
            lm->Draw_AI();
    }
    requestInterstitial(engine());
}

void AI_Multiplayer::UpdateScore() {
    scoring::updateScore(bowler(whoesTurn));
}
void AI_Multiplayer::CalculateSpearsScore(int Round) {
    scoring::calculateSpearsScore(bowler(whoesTurn), Round);
}
// Tied to Player_1 rather than to whoesTurn, and uses a different scoring form from the
// computer's; CalculateScore picks between the two.
void AI_Multiplayer::CalculateStrikeScore_P1() {
    scoring::calculateStrikeScoreFirstForm(bowler(Player_1));
}
void AI_Multiplayer::CalculateStrikeScore_P2() {
    scoring::calculateStrikeScoreSecondForm(bowler(Player_2));
}
void AI_Multiplayer::UpdateScoreTable() {
    scoring::updateScoreTable(bowler(whoesTurn));
}

}  // namespace rv
