// The single-player match controller: puts up the pins, makes each ball ready, counts fallen pins,
// scores each throw 3 s after its ball fell into the pit, announces strikes and spares, and ends
// the game after the tenth round. Lane components reach it as the lane match.
#pragma once

#include <array>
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

class GameManager : public Component, public LaneMatch {
  public:
    using Round = rv::Round;

    Ref<AudioSource> AC;
    ClipRef RoundResetSound;
    static Ref<GameManager>& instance(Engine& e) { return e.instanceSlot<GameManager>(); }
    Ref<PlayerScoreTable> ScoreTable;
    const Template* BallPrefab = nullptr;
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
    bool Reset = false;
    int GrandTotal = 0;
    int Frame_Number = 1;
    int Round_Number = 0;
    RoundArray rounds{};
    std::array<int, kRoundsPerGame> totalScorePerFrame{};
    int PinsDroped = 0;
    bool BallInHole = false;
    bool IsSpear = false;
    int SpearRoundNumber = 0;
    bool IsStrike = false;
    int NumberOfStrikes = 0;
    int round_1_Scored = 0;
    int round_2_Scored = 0;
    bool LastFrame = false;

    void start() override;

    void AssignSpownPoints();
    void ResetRound();
    Sequence SpawnPins();
    Sequence SpawnBall();
    void DownPins(int x);
    void RoundPlayed();
    Sequence CalculateScore();
    void GameOver();

    void pinFell() override { DownPins(1); }
    void ballReachedPit() override { RoundPlayed(); }
    void cameraCameBack() override { ResetRound(); }
    int bowlerTotal(int bowler) const override { return bowler == 0 ? Player_1_TotalScore : 0; }

    void UpdateScore();
    void CalculateSpearsScore(int Round);
    void CalculateStrikeScore();
    void UpdateScoreTable();

  private:
    BowlerScoring bowler();
};

}  // namespace rv
