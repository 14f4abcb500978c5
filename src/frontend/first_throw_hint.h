// The first-time hint on a lane: until the player has bowled once (the stored "HasBowled"), a
// finger on the player's waiting ball drags it a little and lets go, over and over, and a ghost
// of the ball rolls off where the finger left it. The first press on the ball takes the hint
// away; letting go of it stores "HasBowled", so no later lane shows it.
#pragma once

#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/ui/widgets.h"

namespace rv {

inline constexpr const char* kHasBowledKey = "HasBowled";

class FirstThrowHint : public Component {
  public:
    // One round of the animation: press, drag, let go, the ghost rolls away.
    static constexpr double kCycleSeconds = 2.4;
    static constexpr double kPressSeconds = 0.35;
    static constexpr double kDragSeconds = 0.9;
    static constexpr double kRollSeconds = 0.7;
    static constexpr double kAppearSeconds = 0.2;  // the finger fades in at the start of a round
    static constexpr double kLiftSeconds = 0.25;   // and out as it lets go
    static constexpr Vec2 kLift{18, -10};          // how far the finger moves off as it lifts
    static constexpr float kGhostAlpha = 0.55f;
    static constexpr float kGhostShrink = 0.4f;  // of its size, by the end of its roll
    // How far the finger drags and the ghost then rolls, in reference pixels, up the screen.
    static constexpr Vec2 kDrag{70, 150};
    static constexpr float kRoll = 260;
    // The ghost is a ring a little larger than the ball as the camera shows it.
    static constexpr float kBallRadius = 0.109f;
    static constexpr float kGhostOverBall = 1.15f;

    // Scene-authored: the finger and the ghost ball (both under the hint's object, which fills
    // the canvas).
    Ref<RectTransform> Finger;
    Ref<Image> FingerImage;
    Ref<RectTransform> Ghost;
    Ref<Image> GhostImage;

    void start() override;
    void update() override;
    // Whether the hint is on screen now.
    bool showing() const;

  private:
    GameObject* waitingBall() const;
    void place(GameObject* ball);
    void setShown(bool on);
    double phase_ = 0;
    bool pressedBall_ = false;
    bool done_ = false;
};

}  // namespace rv
