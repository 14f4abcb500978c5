// Keeps the computer bowler's target markers in front of the pins it bowls at, as a person lines
// up on what stands: on a full rack the markers spread around the pocket, after a first ball
// around the middle of the pins left. The markers are children of this component's object, at
// their authored offsets (their spread); the object moves laterally, and a marker whose offset
// would take it past MinZ or MaxZ stands at that bound, so no ball is aimed off the lane.
#pragma once

#include <vector>

#include "platform/core/component.h"

namespace rv {

class AimMarkers : public Component {
  public:
    float PocketZ = 0;         // where the markers centre on a full rack (world z)
    float MinZ = 0, MaxZ = 0;  // every marker stays between these (world z)

    void update() override;

  private:
    std::vector<float> authored_;  // each marker's authored lateral offset, read once
};

}  // namespace rv
