#include "computer_match/aim_markers.h"

#include <algorithm>

#include "lane/lane_names.h"
#include "lane/round.h"
#include "platform/core/engine.h"

namespace rv {

namespace {
constexpr float kUprightCosine = 0.95f;
}  // namespace

void AimMarkers::update() {
    float sum = 0;
    int standing = 0;
    for (GameObject* pin : engine().findAllWithTag(lane_names::kPinTag)) {
        if (pin->removalPending() || pin->rotation().rotate({0, 1, 0}).y < kUprightCosine) continue;
        sum += pin->position().z;
        ++standing;
    }
    Vec3 p = gameObject().position();
    if (standing == kAllPins)
        p.z = PocketZ;
    else if (standing > 0)
        p.z = std::clamp(sum / static_cast<float>(standing), MinZ, MaxZ);
    else
        return;  // nothing stands yet: keep the last line
    gameObject().setPosition(p);
}

}  // namespace rv
