// What the lane asks of a ball, whoever bowls it: the foul line releases it, and the rolling
// sound asks whether it has been let go. The player's ball, the online ball and the computer
// bowler implement it.
#pragma once

namespace rv {

class GameObject;

class LaneBall {
  public:
    // Bowls the ball now with its authored force; a ball already released ignores it.
    virtual void release() = 0;
    // Whether the ball has been let go, so that rolling on the lane sounds.
    virtual bool released() const = 0;
    // The diagnostic line written when its rolling sound starts.
    virtual const char* rollingLogLine() const { return " Rolling Sound On"; }

  protected:
    ~LaneBall() = default;
};

// The ball interface of a ball object, or null. A bowler added over a ball (the computer's, over
// the player's ball component) stands in for it, so the last one added answers.
LaneBall* laneBallOf(const GameObject& ball);

}  // namespace rv
