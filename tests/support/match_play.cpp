#include "support/match_play.h"

#include "lane/ball_script.h"
#include "lane/lane_names.h"
#include "scenes/scenes.h"

namespace rv::test {

namespace {
constexpr double kSettleBeforeThrow = 1.2;  // the pins stand 1 s after the ball is made ready
constexpr double kBallWaitLimit = 12.0;
constexpr double kThrowLimit = 14.0;
}  // namespace

MatchPlay::MatchPlay(Device& d) : d_(d), finger_(d) {
    d_.load(scenes::kComputerLaneScene);
    ai_ = AI_Multiplayer::instance(d_.engine()).get();
}

bool MatchPlay::playThrow(const std::function<Vec2(int, int)>& aim) {
    auto readyBall = [&]() -> GameObject* {
        GameObject* b = d_->findWithTag(lane_names::kBallTag);
        if (!b) return nullptr;
        auto* s = b->getComponent<BallScript>();
        return s && s->started() && !s->BallThrown ? b : nullptr;
    };
    if (!d_.runUntil([&] { return readyBall() != nullptr; }, kBallWaitLimit)) return false;
    GameObject* ball = readyBall();
    MatchThrow t;
    t.who = ai_->whoesTurn;
    const bool player = t.who == AI_Multiplayer::Player_1;
    t.round = player ? ai_->Round_Number_P1 : ai_->Round_Number_P2;
    t.frame = player ? ai_->Frame_Number_P1 : ai_->Frame_Number_P2;
    if (!ball->getComponent<BallScript>()->IsAi) {
        d_.run(kSettleBeforeThrow);
        Vec2 at = aim(t.round, t.frame);
        if (!finger_.bowlFrom(at.x, at.y)) return false;
    }
    // The throw is scored 3 s after the pit took the ball.
    bool taken = false;
    bool ok = d_.runUntil(
        [&] {
            if (ai_->BallInHole) taken = true;
            const int r = player ? ai_->Round_Number_P1 : ai_->Round_Number_P2;
            const int f = player ? ai_->Frame_Number_P1 : ai_->Frame_Number_P2;
            return taken && (r != t.round || f != t.frame || ai_->whoesTurn != t.who || ai_->gameover);
        },
        kThrowLimit);
    const Round& rec =
        (player ? ai_->Player_1_Rounds : ai_->Player_2_Rounds)[static_cast<std::size_t>(t.round)];
    t.pins = t.frame == 1 ? rec.Frame_1 : t.frame == 2 ? rec.Frame_2 : rec.Frame_3;
    throws_.push_back(t);
    return ok;
}

bool MatchPlay::playMatch(const std::function<Vec2(int, int)>& aim, int maxThrows) {
    for (int i = 0; i < maxThrows && !ai_->gameover; ++i)
        if (!playThrow(aim)) return false;
    return ai_->gameover;
}

}  // namespace rv::test
