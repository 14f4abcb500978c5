/*
 * Runs an online match in which both devices keep their own counters and sheets and step them with
 * the same scoring code. A reset starts SpawnPins() and SpawnBall() side by side. After a throw,
 * RoundPlayed() on the thrower's device sends the pin count and both devices run CalculateScore().
 * The thrower then sends a digest and its record, and the other device adopts that record if its
 * own digest differs. scoringSteps_ numbers the scored throws for these checks, and epoch_ cancels
 * scoring that was waiting when MatchState() replaced the match.
 */
#include "online/game_manager_multiplayer.h"

#include <algorithm>

#include "frontend/level_manager.h"
#include "frontend/sound_setting.h"
#include "lane/finished_game.h"
#include "lane/lane_names.h"
#include "lane/pin_rack.h"
#include "lane/two_bowler_turn.h"
#include "online/ball_script_multiplayer.h"
#include "online/match_record.h"
#include "online/pins_box_multiplayer.h"
#include "online/room_roles.h"
#include "platform/core/game_object.h"
#include "platform/net/network_client.h"
#include "platform/ui/widgets.h"

namespace rv {

namespace {
constexpr double kPinsWait = 3.0;
constexpr double kPinsClearWait = 0.3;
// The ball sequence finishes before the pin sequence, which clears the pin count at 3.0 s and
// swaps the pins at 3.3 s.
constexpr double kBallWait = 2.3;
// The thrower sends its count at 2 s and scores at 3 s. The receiver waits 1 s after the count
// arrives, so both score at nearly the same time, apart from network delay.
constexpr float kThrowerScoreDelay = 3.0f;
constexpr float kCountDelay = 2.0f;
constexpr float kReceiverScoreDelay = 1.0f;
}  // namespace

// Anything other than Player_2 yields the first bowler, which is why CalculateScore() rejects
// other turn values before scoring.
BowlerScoring GameManagerMultiplayer::bowler(WhoesTurn who) {
    if (who == Player_2)
        return BowlerScoring{Player_2_Rounds, Round_Number_P2,           Frame_Number_P2, Player_2_TotalScore,
                             IsSpear_P2,      Player_2_ScoreTable.get(), PinsDroped};
    return BowlerScoring{Player_1_Rounds, Round_Number_P1,           Frame_Number_P1, Player_1_TotalScore,
                         IsSpear_P1,      Player_1_ScoreTable.get(), PinsDroped};
}

bool GameManagerMultiplayer::isMaster() {
    net::NetworkClient* net = net::NetworkClient::of(engine());
    return net && net->isMasterClient();
}

// Player 1 always throws on the master client. Without a network client isMaster() is false, so
// this is true only in Player 2's turn.
bool GameManagerMultiplayer::throwingHere() {
    const bool master = isMaster();
    return (master && whoesTurn == Player_1) || (!master && whoesTurn == Player_2);
}

void GameManagerMultiplayer::awake() {
    if (net::NetworkView* v = view()) {
        v->addRpc("CallResetRPC", this, &GameManagerMultiplayer::CallResetRPC);
        v->addRpc("ShowPlayerName", this, &GameManagerMultiplayer::ShowPlayerName);
        v->addRpc("OtherPlayerCalculateScore", this, &GameManagerMultiplayer::OtherPlayerCalculateScore);
        v->addRpc("CompareScores", this, &GameManagerMultiplayer::CompareScores);
        // The incoming call is bound to the method that only answers. Bound to
        // RequestMatchState(), which also asks, the two devices would keep asking each other.
        v->addRpc("RequestMatchState", this, &GameManagerMultiplayer::OnMatchStateRequested);
        v->addRpc("MatchState", this, &GameManagerMultiplayer::MatchState);
    }
}

void GameManagerMultiplayer::onEnterBackground() {
    holdOnlineBallInput(engine(), true);
}

void GameManagerMultiplayer::onEnterForeground() {
    holdOnlineBallInput(engine(), false);
}

void GameManagerMultiplayer::start() {
    AC = gameObject().getComponent<AudioSource>();
    whoesTurn = Player_1;
    gameover = false;
    totalScorePerFrame = {};
    Player_1_Rounds = {};
    Player_2_Rounds = {};
    Round_Number_P2 = 0;
    GrandTotal = 0;
    Frame_Number_P1 = 1;
    Round_Number_P1 = 0;
    Frame_Number_P2 = 1;
    instance(engine()) = this;
    registerLaneMatch(*this);
    AssignSpownPoints();
    // Set before the reset, because SpawnPins() puts up no pins without it.
    Reset = true;
    ResetRound();
    clearScoreSheet(Player_1_ScoreTable.get());
    clearScoreSheet(Player_2_ScoreTable.get());
    // Player 1 is the master client on both devices; with one player in the room the sheets keep
    // their authored names.
    if (net::NetworkClient* net = net::NetworkClient::of(engine())) {
        const RoomRoles roles = roomRoles(*net);
        if (roles.player1 && roles.player2) {
            Player_1Name = roles.player1->nickName;
            Player_2Name = roles.player2->nickName;
            if (PlayerScoreTable* s = Player_1_ScoreTable.get()) writeText(s->PlayerNameText, Player_1Name);
            if (PlayerScoreTable* s = Player_2_ScoreTable.get()) writeText(s->PlayerNameText, Player_2Name);
        }
    }
}

void GameManagerMultiplayer::AssignSpownPoints() {
    SpawnPoints = pinSpotsUnder(PinsSpawnParent);
}

void GameManagerMultiplayer::update() {
    FindTheBalls();
    if (net::NetworkClient* net = net::NetworkClient::of(engine())) Ping = net->roundTripTime();
    if (GameObject* warning = PingTooHighImage.get()) warning->setActive(Ping > kPingTooHighMs);
}

void GameManagerMultiplayer::FindTheBalls() {
    // Called from update() until both balls exist on this device, since they may arrive after this
    // object starts. The call that finds the second one still returns early, and the flag is set
    // on the next.
    if (AllBallsFound) return;
    if (!Player_1_Ball || !Player_2_Ball) {
        engine().log().write("Finding Balls");
        for (BallScript_Multiplayer* b : engine().findObjectsOfType<BallScript_Multiplayer>()) {
            if (b->whoesBall == BallScript_Multiplayer::Player_1) Player_1_Ball = b;
            if (b->whoesBall == BallScript_Multiplayer::Player_2) Player_2_Ball = b;
        }
        return;
    }
    AllBallsFound = true;
}

void GameManagerMultiplayer::ResetRound() {
    if (net::NetworkView* v = view()) v->rpc("CallResetRPC", net::RpcTarget::All);
}

void GameManagerMultiplayer::CallResetRPC() {
    if (Animator* a = FrameAnimator.get()) a->setBool(lane_names::kOpenParameter, true);
    startSequence(SpawnPins());
    startSequence(SpawnBall());
}

Sequence GameManagerMultiplayer::SpawnPins() {
    co_await wait(kPinsWait);
    // With Reset false the pins stay. After a first throw of 7 the step asks for no renewal, so a
    // reset brings back the ball and leaves the three standing pins and the running count alone.
    if (!Reset) co_return;
    if (soundOn(engine()))
        if (AudioSource* ac = AC.get()) ac->playOneShot(RoundResetSound);
    if (Animator* a = FrameAnimator.get()) a->setBool(lane_names::kOpenParameter, false);
    // Cleared together with the old pins, so pins counted late from the last throw do not carry
    // over to a fresh set.
    PinsDroped = 0;
    co_await wait(kPinsClearWait);
    net::NetworkClient* net = net::NetworkClient::of(engine());
    if (net) {
        // Only this device's own pins go; the package refuses the others (their owner removes them).
        for (GameObject* pin : engine().findAllWithTag(lane_names::kPinTag))
            net->destroy(pin);
        // Only the device of the bowler whose turn it is creates pins, through the network client,
        // so the two devices do not each put up a set. Empty spots are skipped.
        if (throwingHere() && PinPrefab)
            for (const auto& spot : SpawnPoints)
                if (GameObject* s = spot.get())
                    net->instantiate(PinPrefab->name, s->position(), s->rotation(), 0);
    }
    // Cleared last, so a later reset keeps these pins until a scored throw or an adopted match
    // asks for new ones.
    Reset = false;
}

Sequence GameManagerMultiplayer::SpawnBall() {
    co_await wait(kBallWait);
    // Activation goes to all devices, so one sender is enough; if both sent it, each ball would be
    // handled twice.
    if (isMaster()) {
        BallScript_Multiplayer* p1 = Player_1_Ball.get();
        BallScript_Multiplayer* p2 = Player_2_Ball.get();
        // A ball that has not arrived yet parks itself when it starts.
        if (whoesTurn == Player_1) {
            if (p1) p1->ActivateBall();
            if (p2) p2->DeActivateBall();
            if (net::NetworkView* v = view()) v->rpc("ShowPlayerName", net::RpcTarget::All, 1);
        } else if (whoesTurn == Player_2) {
            if (p2) p2->ActivateBall();
            if (p1) p1->DeActivateBall();
            if (net::NetworkView* v = view()) v->rpc("ShowPlayerName", net::RpcTarget::All, 2);
        }
    }
    // Done on both devices, as each must switch its own detectors on or off for the bowler now
    // throwing.
    Set_Pins_Drop_Trigger();
    if (Animator* a = FrameAnimator.get()) a->setBool(lane_names::kOpenParameter, false);
    // Allows RoundPlayed() to accept the next throw.
    BallInHole = false;
}

void GameManagerMultiplayer::ShowPlayerName(int x) {
    if (!PlayersTurnText) return;
    GameObject* banner = engine().instantiate(*PlayersTurnText, CanvasTransform.get());
    Text* t = banner ? banner->getComponent<Text>() : nullptr;
    if (!t) return;
    if (x == 1) t->text = Player_1Name + "'s Turn";
    if (x == 2) t->text = Player_2Name + "'s Turn";
}

void GameManagerMultiplayer::Set_Pins_Drop_Trigger() {
    // Only the thrower's detectors count pins. The other device gets its count from
    // "OtherPlayerCalculateScore".
    const bool on = throwingHere();
    for (const auto& trigger : Pins_Box_Triggers)
        if (Pins_Box_Multiplayer* t = trigger.get()) t->IsEnabled = on;
}

void GameManagerMultiplayer::DownPins(int x) {
    PinsDroped += x;
}

void GameManagerMultiplayer::RoundPlayed() {
    // A throw is scored once: further calls are ignored until SpawnBall() or MatchState() clears
    // the flag.
    if (BallInHole) return;
    BallInHole = true;
    startSequence(CalculateScore(kThrowerScoreDelay));
    startSequence(StartOtherPlayerScoreRPC(kCountDelay));
}

Sequence GameManagerMultiplayer::StartOtherPlayerScoreRPC(float timedelay) {
    BallInHole = true;
    // Empties any count left from before, so that CalculateScore() cannot take an old one for this
    // throw.
    countToScore_.reset();
    // If MatchState() replaces the match during the wait, epoch_ has moved on and this sequence
    // ends without sending.
    const int epoch = epoch_;
    co_await wait(timedelay);
    if (epoch != epoch_) co_return;
    // What is sent is what this device scores: a pin counted after this moment belongs to the
    // next throw on both devices, never to this one on one device only.
    countToScore_ = PinsDroped;
    if (net::NetworkView* v = view()) v->rpc("OtherPlayerCalculateScore", net::RpcTarget::Others, PinsDroped);
}

void GameManagerMultiplayer::OtherPlayerCalculateScore(int x) {
    // A count no throw can give is a broken message: scoring it would corrupt both sheets here.
    if (x < 0 || x > kAllPins) {
        engine().log().write("OtherPlayerCalculateScore: ignored a pin count of " + std::to_string(x) +
                             " (a throw downs 0 to 10)");
        return;
    }
    PinsDroped = x;
    countToScore_ = x;
    startSequence(CalculateScore(kReceiverScoreDelay));
}

Sequence GameManagerMultiplayer::CalculateScore(float timeDelay) {
    const int epoch = epoch_;
    co_await wait(timeDelay);
    if (epoch != epoch_) co_return;
    if (whoesTurn != Player_1 && whoesTurn != Player_2) {
        PinsDroped = 0;
        co_return;
    }
    const bool player1 = whoesTurn == Player_1;
    // Taken now, because the turn may pass further down and throwingHere() would then answer for
    // the next bowler.
    const bool thrower = throwingHere();
    // The thrower keeps the pins it counted after sending for its next throw; the other device
    // scores exactly the count it received, whatever its own detectors saw meanwhile.
    int carried = 0;
    if (countToScore_) {
        // If 7 pins were sent at 2 s and an eighth fell at 2.5 s, PinsDroped is 8 here: 7 are
        // scored and 1 is carried.
        if (thrower) carried = std::max(0, PinsDroped - *countToScore_);
        PinsDroped = *countToScore_;
        countToScore_.reset();
    }
    // These read the round and throw numbers of the throw just made, so all of them, the table
    // included, must run before turns::advance() moves the counters.
    UpdateScore();
    CalculateSpearsScore(player1 ? SpearRound_P1 : SpearRound_P2);
    if (player1)
        CalculateStrikeScore_P1();
    else
        CalculateStrikeScore_P2();
    UpdateScoreTable();

    const turns::Step step = turns::advance(turns::bowlerOf(*this, player1), PinsDroped);
    turns::announce(engine(), step, StrikeAnimatingText, SpearAnimatingText, CanvasTransform.get());
    if (step.strike) ++NumberOfStrikes;
    if (step.renew) Reset = true;
    if (step.passTurn) passTurn();
    // Reached when the second bowler's tenth round ends without a third throw. With a third throw
    // the decision comes from endCheck() below instead.
    if (step.decided) Get_Winner();

    // Looks at whoesTurn after a possible passTurn(), so it checks the bowler who is up next.
    const turns::EndCheck end = turns::endCheck(whoesTurn == Player_2, Round_Number_P1, Frame_Number_P1,
                                                Round_Number_P2, Frame_Number_P2, LastFrame);
    if (end.decided) Get_Winner();
    if (end.handOver) {
        // The first bowler's third throw of the tenth round does not set passTurn in the step, so
        // the turn changes hands here.
        whoesTurn = Player_2;
        Reset = true;
    }
    // Put back only after scoring, where it starts the count of the next throw unless SpawnPins()
    // clears it for new pins.
    PinsDroped = carried;

    // Raised once per scored throw on each device, so an equal number means both sheets stand
    // after the same throw.
    ++scoringSteps_;
    const WhoesTurn threw = player1 ? Player_1 : Player_2;
    if (thrower) {
        if (net::NetworkView* v = view())
            v->rpc("CompareScores", net::RpcTarget::Others, scoringSteps_, static_cast<int>(threw),
                   match_record::digest(*this), match_record::encode(*this, threw));
    } else if (pendingCheck_ && pendingCheck_->step == scoringSteps_) {
        // The thrower's check came before this device had scored the throw, and can be made now
        // that the numbers match.
        PendingCheck c = std::move(*pendingCheck_);
        pendingCheck_.reset();
        checkAgainst(c.step, c.bowler, c.digest, c.record);
    }
}

void GameManagerMultiplayer::CompareScores(int step, int bowler, int digest, std::string record) {
    if (bowler != Player_1 && bowler != Player_2) {
        engine().log().write("CompareScores: ignored a record of bowler " + std::to_string(bowler));
        return;
    }
    // The thrower scores first; its check usually arrives before this device's own step.
    if (step > scoringSteps_) {
        // With 4 throws scored here, a check for throw 5 waits for this device's own step. Only
        // one is held, and a later one replaces it.
        pendingCheck_ = PendingCheck{step, bowler, digest, std::move(record)};
        return;
    }
    // A check for an earlier throw is dropped, since this sheet has already moved past the state
    // it describes.
    if (step == scoringSteps_) checkAgainst(step, bowler, digest, record);
}

void GameManagerMultiplayer::checkAgainst(int step, int bowler, int digest, const std::string& record) {
    // Equal digests end the check. Otherwise the thrower's record wins, because its device counted
    // the pins.
    if (match_record::digest(*this) == digest) return;
    const WhoesTurn who = static_cast<WhoesTurn>(bowler);
    std::string why;
    if (!match_record::adopt(*this, who, record, &why)) {
        engine().log().write("CompareScores: the sheets differ after throw " + std::to_string(step) +
                             " and the thrower's record is unusable (" + why + ")");
        return;
    }
    const std::string& name = who == Player_1 ? Player_1Name : Player_2Name;
    engine().log().write("CompareScores: the sheets differed after throw " + std::to_string(step) +
                         "; took the record of " + name + " from the thrower's device");
    // The corrected totals may change the result, so panels already shown are hidden before the
    // winner is worked out again.
    if (gameover) {
        if (LevelManager* lm = gameObject().getComponent<LevelManager>())
            for (Ref<GameObject>* p : {&lm->YouWinPanel_MP, &lm->YOuLosePanel_MP, &lm->DrawPanel_MP})
                if (GameObject* o = p->get()) o->setActive(false);
        Get_Winner();
    }
}

bool GameManagerMultiplayer::ownThrowUnderWay() {
    if (!throwingHere()) return false;
    BallScript_Multiplayer* ball = (whoesTurn == Player_1 ? Player_1_Ball : Player_2_Ball).get();
    // A throw is under way from the release of the ball, through the wait for scoring, until the
    // ball is made ready again.
    return BallInHole || (ball && ball->BallThrown);
}

void GameManagerMultiplayer::sendMatchState() {
    if (net::NetworkView* v = view())
        v->rpc("MatchState", net::RpcTarget::Others, scoringSteps_, match_record::encode(*this, Player_1),
               match_record::encode(*this, Player_2), Reset, ownThrowUnderWay(), isMaster());
}

void GameManagerMultiplayer::RequestMatchState() {
    // Sends this device's match before asking for the other's, so whichever copy is behind
    // receives the one that is ahead.
    sendMatchState();
    if (net::NetworkView* v = view()) v->rpc("RequestMatchState", net::RpcTarget::Others);
}

void GameManagerMultiplayer::OnMatchStateRequested() {
    sendMatchState();
}

void GameManagerMultiplayer::MatchState(int steps, std::string player1, std::string player2, bool reset,
                                        bool /*throwUnderWay*/, bool /*fromMaster*/) {
    // Calls are not lost across a return: each device has had every call the other made before
    // this answer, so the copies differ only when some call could not be kept (a very long
    // absence). Then the copy with more throws scored wins; the throw under way goes on as it is.
    if (steps <= scoringSteps_) return;
    std::string why;
    if (steps < 0 || !match_record::adopt(*this, Player_1, player1, &why) ||
        !match_record::adopt(*this, Player_2, player2, &why)) {
        engine().log().write("MatchState: the other device's match is unusable (" + why + ")");
        return;
    }
    // Scoring sequences still waiting compare their saved number with this one and quit, so their
    // throw is not scored on top of the adopted match.
    ++epoch_;
    scoringSteps_ = steps;
    Reset = reset;
    pendingCheck_.reset();
    countToScore_.reset();
    // Cleared with the counts, since the cancelled sequences will not finish the throw they
    // belonged to.
    BallInHole = false;
    PinsDroped = 0;
    engine().log().write("MatchState: took the match as the other device has it, after throw " +
                         std::to_string(steps));
}

void GameManagerMultiplayer::Get_Winner() {
    const bool master = isMaster();
    // Kept from this device's side: its own player first. A throw after the end decides again
    // but is not a new game.
    if (!gameover) {
        StoredSheet p1 = storedSheet(Player_1Name, Player_1_Rounds, Player_1_TotalScore, false);
        StoredSheet p2 = storedSheet(Player_2Name, Player_2_Rounds, Player_2_TotalScore, false);
        keepFinishedGame(engine(), GameMode::Online, master ? p1 : p2, master ? p2 : p1);
    }
    gameover = true;
    LevelManager* lm = gameObject().getComponent<LevelManager>();
    if (!lm) return;
    // Both devices compare the same two totals but show opposite panels: at 150 to 120 for Player
    // 1, the master client shows the win and the other device the loss.
    if (Player_1_TotalScore > Player_2_TotalScore) {
        if (master)
            lm->You_Win_MP();
        else
            lm->You_Lose_MP();
    } else if (Player_2_TotalScore > Player_1_TotalScore) {
        if (master)
            lm->You_Lose_MP();
        else
            lm->You_Win_MP();
    } else {
        lm->Draw_MP();
    }
}

// This and the spare and table steps act on the bowler whose turn it is, so they are valid only
// before the turn passes.
void GameManagerMultiplayer::UpdateScore() {
    scoring::updateScore(bowler(whoesTurn));
}
void GameManagerMultiplayer::CalculateSpearsScore(int Round) {
    scoring::calculateSpearsScore(bowler(whoesTurn), Round);
}
// The two strike methods name their bowler and use different scoring functions, so the caller must
// choose by turn.
void GameManagerMultiplayer::CalculateStrikeScore_P1() {
    scoring::calculateStrikeScoreFirstForm(bowler(Player_1));
}
void GameManagerMultiplayer::CalculateStrikeScore_P2() {
    scoring::calculateStrikeScoreSecondForm(bowler(Player_2));
}
void GameManagerMultiplayer::UpdateScoreTable() {
    scoring::updateScoreTable(bowler(whoesTurn));
}

}  // namespace rv
