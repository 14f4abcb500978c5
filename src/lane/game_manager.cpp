/*
 * Runs the single-player game as a loop of timed sequences. ResetRound starts two side by side:
 * one makes a ball ready, the other renews the pins if Reset is set. Fallen pins add up in
 * PinsDroped until the ball reaches the pit; CalculateScore then waits, scores the throw, moves to
 * the next throw or round and decides whether a new rack is due. The camera's return calls
 * ResetRound again, and its pin sequence reads the Reset flag that scoring left behind.
 */
#include "lane/game_manager.h"

#include "frontend/ads_manager.h"
#include "frontend/level_manager.h"
#include "frontend/sound_setting.h"
#include "lane/finished_game.h"
#include "lane/pin_rack.h"
#include "platform/core/game_object.h"

namespace rv {

namespace {
constexpr double kPinsWait = 3.0;
constexpr double kPinsClearWait = 0.3;
constexpr double kBallWait = 2.3;
constexpr double kScoreWait = 3.0;
constexpr const char* kOpen = "Open";
constexpr const char* kPlayerNameKey = "PlayerNickName";
}  // namespace

// The round, throw, totals and spare flag are references, but the pin count is copied, so a fresh
// view is built for each step.
BowlerScoring GameManager::bowler() {
    return BowlerScoring{rounds,  Round_Number,     Frame_Number, Player_1_TotalScore,
                         IsSpear, ScoreTable.get(), PinsDroped};
}

void GameManager::start() {
    AC = gameObject().getComponent<AudioSource>();
    gameover = false;
    totalScorePerFrame = {};
    rounds = {};
    Round_Number = 0;
    GrandTotal = 0;
    Frame_Number = 1;
    instance(engine()) = this;
    registerLaneMatch(*this);
    AssignSpownPoints();
    ResetRound();
    // Setting this after ResetRound still works, because SpawnPins reads it only after its 3 s
    // wait.
    Reset = true;
    clearScoreSheet(ScoreTable.get());
}

void GameManager::AssignSpownPoints() {
    SpawnPoints = pinSpotsUnder(PinsSpawnParent);
}

void GameManager::ResetRound() {
    if (Animator* a = FrameAnimator.get()) a->setBool(kOpen, true);
    startSequence(SpawnPins());
    startSequence(SpawnBall());
}

Sequence GameManager::SpawnPins() {
    co_await wait(kPinsWait);
    // Between the two throws of an ordinary round Reset is false, so the pins left standing stay
    // for the second ball.
    if (!Reset) co_return;
    if (soundOn(engine()))
        if (AudioSource* ac = AC.get()) ac->playOneShot(RoundResetSound);
    if (Animator* a = FrameAnimator.get()) a->setBool(kOpen, false);
    // Drops whatever was counted since the last score, so pins of the old rack don't count for the
    // new one.
    PinsDroped = 0;
    co_await wait(kPinsClearWait);
    removeAllPins(engine());
    putUpPins(engine(), SpawnPoints, PinPrefab);
    Reset = false;
}

Sequence GameManager::SpawnBall() {
    co_await wait(kBallWait);
    if (BallPrefab && BallSpawnPoint)
        engine().instantiate(*BallPrefab, BallSpawnPoint->position(), Quat::identity());
    if (Animator* a = FrameAnimator.get()) a->setBool(kOpen, false);
    // Reopens RoundPlayed for the new ball.
    BallInHole = false;
}

void GameManager::DownPins(int x) {
    PinsDroped += x;
}

void GameManager::RoundPlayed() {
    // Lets one ball be scored once, even if the pit reports it again before the next ball is
    // ready.
    if (BallInHole) return;
    BallInHole = true;
    startSequence(CalculateScore());
}

Sequence GameManager::CalculateScore() {
    co_await wait(kScoreWait);
    // All four steps run before the round and throw numbers change below, so they work on the
    // throw just bowled.
    UpdateScore();
    CalculateSpearsScore(SpearRoundNumber);
    CalculateStrikeScore();
    UpdateScoreTable();

    // These are references, so changing r and t moves the match itself on.
    int& r = Round_Number;
    int& t = Frame_Number;
    const int n = PinsDroped;
    if (r <= kLastRound) {
        if (t == 1) {
            round_1_Scored = n;
            if (n == kAllPins) {
                engine().log().write("Strike");
                if (StrikeAnimatingText) engine().instantiate(*StrikeAnimatingText, CanvasTransform.get());
                IsStrike = true;
                ++NumberOfStrikes;
                Reset = true;
                // Before the tenth round a strike ends the round, and t stays 1 for the next. In
                // the tenth the bowler goes on to the second throw with a full rack.
                if (r < kLastRound)
                    ++r;
                else
                    t = 2;
            } else {
                t = 2;
            }
        } else if (t == 2) {
            round_2_Scored = n;
            if (round_1_Scored + n == kAllPins) {
                // Recorded before r advances, and after this throw's spare step has run, so the
                // next throw pays the bonus to this round.
                SpearRoundNumber = r;
                IsSpear = true;
                engine().log().write("Spear");
                if (SpearAnimatingText) engine().instantiate(*SpearAnimatingText, CanvasTransform.get());
            }
            if (r < kLastRound) {
                t = 1;
                ++r;
            } else {
                t = 3;
            }
            Reset = true;
        }
        // The second throw of the tenth sets t to 3 and only arms LastFrame. The third throw finds
        // it set and ends the game, so the tenth has three throws whatever they score.
        if (r == kLastRound && t == 3) {
            if (LastFrame)
                GameOver();
            else
                LastFrame = true;
        }
    }
    PinsDroped = 0;
}

void GameManager::GameOver() {
    requestInterstitial(engine());
    // A ball bowled after the end is scored again; the game was kept when it first ended.
    if (!gameover)
        keepFinishedGame(
            engine(), GameMode::SinglePlayer,
            storedSheet(engine().prefs().getString(kPlayerNameKey), rounds, Player_1_TotalScore, true));
    gameover = true;
    if (LevelManager* lm = gameObject().getComponent<LevelManager>())
        lm->ShowGameOverPanel(Player_1_TotalScore);
}

void GameManager::UpdateScore() {
    scoring::updateScore(bowler());
}
void GameManager::CalculateSpearsScore(int Round) {
    scoring::calculateSpearsScore(bowler(), Round);
}
void GameManager::CalculateStrikeScore() {
    scoring::calculateStrikeScoreFirstForm(bowler());
}
void GameManager::UpdateScoreTable() {
    scoring::updateScoreTable(bowler());
}

}  // namespace rv
