// What the lane asks of whichever match runs on it. The lane's own components (pin fall
// detectors, the pit, the camera trigger) and the in-match panels never name a match: each match
// controller implements this and, when its scene starts, registers itself as the device's
// current lane match beside publishing itself in its own class's `instance`.
//
// A controller of an unloaded scene reads empty here exactly as its `instance` does, so a lane
// component with no match on its scene does nothing.
#pragma once

#include <string>

#include "platform/core/component.h"

namespace rv {

class Engine;

class LaneMatch {
  public:
    // A pin's fall detector touched the ground (once per pin).
    virtual void pinFell() = 0;
    // A ball fell into the lane's pit.
    virtual void ballReachedPit() = 0;
    // The camera has glided back after a throw; the next throw may begin.
    virtual void cameraCameBack() = 0;

    // A bowler's grand total, bowler 0 the first (the player on this device, or the master client
    // online), bowler 1 the second; a one-bowler match has no second and reads 0 for it.
    virtual int bowlerTotal(int bowler) const = 0;
    // The second bowler's name where the match itself chooses it; empty otherwise.
    virtual std::string opponentName() const { return {}; }

    // The match running on the device's current lane scene, or null.
    static LaneMatch* current(Engine& e);

  protected:
    ~LaneMatch() = default;
    // Called by the controller, a component, when its scene starts.
    void registerLaneMatch(Component& controller);
};

}  // namespace rv
