// The computer bowler: it stands in for the finger on the computer's ball. The ball rests for
// 1 s, then for 3 s drifts towards target markers drawn at random about once a second, then is
// released through the ball's own release, with the release sound played a second time. Nothing
// moves once the match is over.
#pragma once

#include <cstdint>
#include <vector>

#include "lane/ball_script.h"
#include "lane/ball_sound.h"
#include "lane/lane_ball.h"
#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace rv {

class Ball_AI_Controller : public Component, public LaneBall {
  public:
    enum Ai_States : std::int32_t { Neutral = 0, Grabing = 1, Releasing = 2 };

    static constexpr const char* kMarkerTag = "AI_Ball_LerpPos";
    static constexpr double kRestSeconds = 1.0;
    static constexpr double kAimSeconds = 3.0;
    static constexpr double kTargetHoldSeconds = 1.0;

    Ref<BallScript> Ball_Control;
    Ref<BallSound> BS;
    Ai_States aiState = Neutral;
    bool Released = false;
    std::vector<Ref<GameObject>> Poses;
    float MoveSpeed = 1.0f;
    Vec3 TargetPos{};
    Vec3 BallPos_1{};
    Vec3 BallPos_2{};
    bool posSet = false;

    void start() override;
    void update() override;

    Sequence GrabBall_AI();
    Sequence ReleaseBall_AI();
    void MoveRandom();
    Sequence SetTargetPos();
    Vec3 GetRandomPosition();

    // At the foul line the ball itself is bowled; the bowler's own release is its `Released`.
    void release() override;
    bool released() const override { return Released; }
    const char* rollingLogLine() const override { return " Rolling Sound On AI"; }
};

}  // namespace rv
