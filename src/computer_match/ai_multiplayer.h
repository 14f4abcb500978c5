// The match against the computer: the player and a computer bowler take turns by whole rounds on
// one lane, each with ten rounds and a score sheet; the match ends when the computer has finished
// its tenth round, with a win, a loss or a draw. Lane components reach it as the lane match.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "lane/frame_scoring.h"
#include "lane/lane_match.h"
#include "lane/round.h"
#include "lane/score_sheet.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/ref.h"
#include "platform/core/template.h"

namespace rv {

class AI_Multiplayer : public Component, public LaneMatch {
  public:
    enum WhoesTurn : std::int32_t { Player_1 = 0, Player_2 = 1 };
    using Round = rv::Round;

    ClipRef RoundResetSound;
    Ref<AudioSource> AC;
    std::vector<std::string> OpponentsNames;
    std::string SelectedOpponentName;
    Ref<GameObject> PlayersTurnText;
    static Ref<AI_Multiplayer>& instance(Engine& e) { return e.instanceSlot<AI_Multiplayer>(); }
    Ref<PlayerScoreTable> Player_1_ScoreTable;
    Ref<PlayerScoreTable> AI_ScoreTable;
    const Template* BallPrefabPlayer_1 = nullptr;
    const Template* BallPrefab_AI = nullptr;
    Ref<GameObject> BallSpawnPoint;
    Ref<GameObject> PinsSpawnParent;
    std::vector<Ref<GameObject>> SpawnPoints;
    Ref<Animator> FrameAnimator;
    const Template* PinPrefab = nullptr;
    const Template* StrikeAnimatingText = nullptr;
    const Template* SpearAnimatingText = nullptr;
    Ref<GameObject> CanvasTransform;
    bool gameover = false;
    int Player_1_TotalScore = 0;
    int AI_TotalScore = 0;
    bool Reset = false;
    int GrandTotal = 0;
    int Frame_Number_P1 = 1;
    int Round_Number_P1 = 0;
    int Frame_Number_P2 = 1;
    int Round_Number_P2 = 0;
    RoundArray Player_1_Rounds{};
    RoundArray Player_2_Rounds{};
    WhoesTurn whoesTurn = Player_1;
    std::array<int, kRoundsPerGame> totalScorePerFrame{};
    int PinsDroped = 0;
    std::string Player_1Name;
    std::string Player_2Name;
    int Ping = 0;
    bool BallInHole = false;
    bool ExtraTurn_p1 = false;
    bool ExtraTurn_p2 = false;
    bool IsSpear_P1 = false;
    bool IsSpear_P2 = false;
    int SpearRound_P1 = 0;
    int SpearRound_P2 = 0;
    bool IsStrike_P1 = false;
    bool IsStrike_P2 = false;
    int round_1_Scored_P1 = 0;
    int round_2_Scored_P1 = 0;
    int round_1_Scored_P2 = 0;
    int round_2_Scored_P2 = 0;
    bool LastFrame = false;

    void start() override;

    void AssignSpownPoints();
    void ResetRound();
    Sequence SpawnPins();
    Sequence SpawnBall();
    void DownPins(int x);
    void RoundPlayed();
    Sequence CalculateScore(float timeDelay);
    void SwitchTurn();
    void GameOver();

    void pinFell() override { DownPins(1); }
    // This lane's pit is Pins_Box_AI, which tells the match itself and parks the ball; the lane's
    // plain pit has nothing to tell it.
    void ballReachedPit() override {}
    void cameraCameBack() override { ResetRound(); }
    int bowlerTotal(int bowler) const override { return bowler == 0 ? Player_1_TotalScore : AI_TotalScore; }
    std::string opponentName() const override { return SelectedOpponentName; }

    void UpdateScore();
    void CalculateSpearsScore(int Round);
    void CalculateStrikeScore_P1();
    void CalculateStrikeScore_P2();
    void UpdateScoreTable();

  private:
    BowlerScoring bowler(WhoesTurn who);
    void passTurn() { whoesTurn = whoesTurn == Player_1 ? Player_2 : Player_1; }
};

}  // namespace rv
