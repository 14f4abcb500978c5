// Plays the single-player lane with real physics through the virtual finger only, and measures
// each throw: when the ball reached the camera trigger and the pit, how many pins the
// controller counted.
#pragma once

#include <functional>
#include <vector>

#include "lane/game_manager.h"
#include "lane/move_camera_trigger.h"
#include "support/device.h"
#include "support/finger.h"

namespace rv::test {

struct ThrowRecord {
    float x = 0, z = 0;       // release point on the approach
    double released = -1;     // scaled time of the finger lift
    double cameraEntry = -1;  // the ball entered the camera trigger
    double pitEntry = -1;     // the ball entered the pit (the controller took it)
    int pinsCounted = 0;      // DownPins calls between the release and the scoring step
    int roundBefore = 0, throwBefore = 0;
    std::vector<Ref<GameObject>> standingAfter;  // pins upright once the throw was scored
    float topSpeed = 0;                          // the ball's fastest speed after the release
    float speedAtDeck = 0;                       // its speed when it reached the pin deck
    float lowestOverLane = 1e9f;  // lowest height of the ball's centre while over the lane's bed
};

class LanePlay {
  public:
    explicit LanePlay(Device& d);
    GameManager& gm() { return *gm_; }
    Finger& finger() { return finger_; }

    // Waits for the next ball and the pins to be ready, bowls from the approach point (x, z) and
    // follows the ball until the throw has been scored. False if no ball came or the ball never
    // reached the pit.
    bool bowl(float x, float z, ThrowRecord* out = nullptr);
    // Called right before the finger lets go of the next ball.
    void atRelease(std::function<void()> hook) { atRelease_ = std::move(hook); }
    // Called after every frame of a throw, from the release until it was scored, with the ball
    // while it exists.
    void everyFrame(std::function<void(GameObject& ball)> hook) { everyFrame_ = std::move(hook); }
    static bool upright(const GameObject& pin);

    // Lateral position of the approach point that sends the ball `offset` metres right of centre.
    static float laneZ(float offset);

  private:
    Device& d_;
    GameManager* gm_ = nullptr;
    MoveCameraTrigger* camera_ = nullptr;
    Finger finger_;
    std::function<void()> atRelease_;
    std::function<void(GameObject&)> everyFrame_;
};

}  // namespace rv::test
