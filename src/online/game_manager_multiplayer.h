// The online match: two players on two devices, each device keeping a whole copy of the match
// (both players' counters, rounds and sheets). The master client is player 1 and throws first.
// Resets, turn announcements and each throw's pin count travel as remote calls on the
// controller's network view; every device runs every scoring step itself, so the copies agree
// as long as each throw is scored once on each device. Lane components reach it as the
// lane match.
#pragma once

#include <array>
#include <optional>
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
#include "platform/net/network_view.h"

namespace rv {

class BallScript_Multiplayer;
class Pins_Box_Multiplayer;

class GameManagerMultiplayer : public Component, public LaneMatch {
  public:
    enum WhoesTurn : std::int32_t { Player_1 = 0, Player_2 = 1 };
    using Round = rv::Round;

    static constexpr int kPingTooHighMs = 300;

    Ref<AudioSource> AC;
    ClipRef RoundResetSound;
    Ref<GameObject> PingTooHighImage;
    const Template* PlayersTurnText = nullptr;
    static Ref<GameManagerMultiplayer>& instance(Engine& e) {
        return e.instanceSlot<GameManagerMultiplayer>();
    }
    Ref<PlayerScoreTable> Player_1_ScoreTable;
    Ref<PlayerScoreTable> Player_2_ScoreTable;
    const Template* BallPrefabPlayer_1 = nullptr;
    const Template* BallPrefabPlayer_2 = nullptr;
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
    int Player_2_TotalScore = 0;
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
    bool IsSpear_P1 = false;
    bool IsSpear_P2 = false;
    int SpearRound_P1 = 0;
    int SpearRound_P2 = 0;
    bool IsStrike_P1 = false;
    bool IsStrike_P2 = false;
    int NumberOfStrikes = 0;
    int round_1_Scored_P1 = 0;
    int round_2_Scored_P1 = 0;
    int round_1_Scored_P2 = 0;
    int round_2_Scored_P2 = 0;
    bool LastFrame = false;
    Ref<BallScript_Multiplayer> Player_1_Ball;
    Ref<BallScript_Multiplayer> Player_2_Ball;
    bool AllBallsFound = false;
    std::vector<Ref<Pins_Box_Multiplayer>> Pins_Box_Triggers;

    void awake() override;
    void start() override;
    void update() override;
    // The app in the background holds this device's input to the balls (a press under way is
    // void); back in front, only a new press throws. The other device plays on meanwhile.
    void onEnterBackground() override;
    void onEnterForeground() override;

    void AssignSpownPoints();
    void FindTheBalls();
    void ResetRound();
    void CallResetRPC();
    Sequence SpawnPins();
    Sequence SpawnBall();
    void ShowPlayerName(int x);
    void Set_Pins_Drop_Trigger();
    void DownPins(int x);
    void RoundPlayed();
    Sequence StartOtherPlayerScoreRPC(float timedelay);
    void OtherPlayerCalculateScore(int x);
    Sequence CalculateScore(float timeDelay);
    void Get_Winner();
    // Remote call "CompareScores": the thrower's digest of the match after scoring step `step`,
    // and its record of the bowler who threw, which is taken here when the digests differ.
    void CompareScores(int step, int bowler, int digest, std::string record);
    // Scoring steps this device has run in the match.
    int scoringSteps() const { return scoringSteps_; }
    // After coming back into the room: offers this device's match to the other device and asks
    // for its own ("MatchState" both ways). Each device keeps the copy that has run more scoring
    // steps (a throw scored on one device only was lost with the connection); on a tie, the
    // master's. The master then starts the current throw afresh, unless a throw is under way.
    void RequestMatchState();
    void OnMatchStateRequested();
    void MatchState(int steps, std::string player1, std::string player2, bool reset, bool throwUnderWay,
                    bool fromMaster);

    // This lane's pins carry PinTrigger_Multiplayer, which tells the match itself; a plain fall
    // detector has nothing to tell it.
    void pinFell() override {}
    void ballReachedPit() override { RoundPlayed(); }
    void cameraCameBack() override { ResetRound(); }
    int bowlerTotal(int bowler) const override {
        return bowler == 0 ? Player_1_TotalScore : Player_2_TotalScore;
    }

    void UpdateScore();
    void CalculateSpearsScore(int Round);
    void CalculateStrikeScore_P1();
    void CalculateStrikeScore_P2();
    void UpdateScoreTable();

  private:
    BowlerScoring bowler(WhoesTurn who);
    bool isMaster();
    // This device belongs to the player whose turn it is.
    bool throwingHere();
    net::NetworkView* view() { return gameObject().getComponent<net::NetworkView>(); }
    void passTurn() { whoesTurn = whoesTurn == Player_1 ? Player_2 : Player_1; }
    void checkAgainst(int step, int bowler, int digest, const std::string& record);

    // The count of the throw being scored: the one the thrower sent, or the one it received.
    std::optional<int> countToScore_;
    int scoringSteps_ = 0;
    struct PendingCheck {
        int step, bowler, digest;
        std::string record;
    };
    std::optional<PendingCheck> pendingCheck_;
    // Bumped when the match is taken from the other device: scoring steps still waiting then
    // belong to a match that is gone.
    int epoch_ = 0;
    bool ownThrowUnderWay();
    void sendMatchState();
};

}  // namespace rv
