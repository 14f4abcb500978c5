#include "computer_match/ai_multiplayer.h"

#include "frontend/ads_manager.h"
#include "frontend/level_manager.h"
#include "frontend/sound_setting.h"
#include "lane/pin_rack.h"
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

BowlerScoring AI_Multiplayer::bowler(WhoesTurn who) {
    if (who == Player_2)
        return BowlerScoring{Player_2_Rounds, Round_Number_P2,     Frame_Number_P2, AI_TotalScore,
                             IsSpear_P2,      AI_ScoreTable.get(), PinsDroped};
    return BowlerScoring{Player_1_Rounds, Round_Number_P1,           Frame_Number_P1, Player_1_TotalScore,
                         IsSpear_P1,      Player_1_ScoreTable.get(), PinsDroped};
}

void AI_Multiplayer::start() {
    AC = gameObject().getComponent<AudioSource>();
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
    AssignSpownPoints();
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

void AI_Multiplayer::ResetRound() {
    if (Animator* a = FrameAnimator.get()) a->setBool(kOpen, true);
    startSequence(SpawnPins());
    startSequence(SpawnBall());
}

Sequence AI_Multiplayer::SpawnPins() {
    co_await wait(kPinsWait);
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
    const Template* t = whoesTurn == Player_2 ? BallPrefab_AI : BallPrefabPlayer_1;
    if (t && BallSpawnPoint) engine().instantiate(*t, BallSpawnPoint->position(), BallSpawnPoint->rotation());
    if (Animator* a = FrameAnimator.get()) a->setBool(kOpen, false);
    BallInHole = false;
}

void AI_Multiplayer::DownPins(int x) {
    PinsDroped += x;
}

void AI_Multiplayer::RoundPlayed() {
    if (BallInHole) return;
    BallInHole = true;
    startSequence(CalculateScore(kScoreDelay));
}

Sequence AI_Multiplayer::CalculateScore(float timeDelay) {
    co_await wait(timeDelay);
    const WhoesTurn s = whoesTurn;
    const bool player = s == Player_1;
    UpdateScore();
    CalculateSpearsScore(player ? SpearRound_P1 : SpearRound_P2);
    if (player)
        CalculateStrikeScore_P1();
    else
        CalculateStrikeScore_P2();
    UpdateScoreTable();

    int& r = player ? Round_Number_P1 : Round_Number_P2;
    int& t = player ? Frame_Number_P1 : Frame_Number_P2;
    int& s1 = player ? round_1_Scored_P1 : round_1_Scored_P2;
    const int n = PinsDroped;
    const RoundArray& rounds = player ? Player_1_Rounds : Player_2_Rounds;

    if (t == 1) {
        s1 = n;
        if (n == kAllPins) {
            engine().log().write("Strike");
            if (StrikeAnimatingText) engine().instantiate(*StrikeAnimatingText, CanvasTransform.get());
            (player ? IsStrike_P1 : IsStrike_P2) = true;
            Reset = true;
            if (r < kLastRound) {
                ++r;
                passTurn();
            } else {
                t = 2;
            }
        } else {
            t = 2;
        }
    } else if (t == 2) {
        (player ? round_2_Scored_P1 : round_2_Scored_P2) = n;
        if (s1 + n == kAllPins) {
            (player ? SpearRound_P1 : SpearRound_P2) = r;
            (player ? IsSpear_P1 : IsSpear_P2) = true;
            engine().log().write("Spear");
            if (SpearAnimatingText) engine().instantiate(*SpearAnimatingText, CanvasTransform.get());
        }
        if (r < kLastRound) {
            t = 1;
            ++r;
            Reset = true;
            passTurn();
            if (player) ExtraTurn_p1 = false;
        } else if (rounds[kLastRound].total >= kAllPins) {
            t = 3;
            Reset = true;
            if (player)
                ExtraTurn_p1 = true;
            else
                ExtraTurn_p2 = false;
        } else {
            Reset = true;
            if (player)
                passTurn();
            else
                GameOver();
        }
    } else if (t == 3) {
        if (player) t = 4;
    }

    if (whoesTurn == Player_2 && Round_Number_P2 == kLastRound && Frame_Number_P2 == 3) {
        if (LastFrame)
            GameOver();
        else
            LastFrame = true;
    } else if (whoesTurn == Player_1 && Round_Number_P1 == kLastRound && Frame_Number_P1 == 4) {
        whoesTurn = Player_2;
        Reset = true;
    }
    PinsDroped = 0;
}

void AI_Multiplayer::SwitchTurn() {
    passTurn();
}

void AI_Multiplayer::GameOver() {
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
