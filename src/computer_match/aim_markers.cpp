/*
 * Each update averages the z of the pins still upright, moves this object there, or to PocketZ on
 * a full rack, then places its child markers again from their remembered offsets.
 */
#include "computer_match/aim_markers.h"

#include <algorithm>

#include "lane/lane_names.h"
#include "lane/round.h"
#include "platform/core/engine.h"

namespace rv {

namespace {
// Cosine of about 18 degrees: a pin tilted further counts as fallen.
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
    const std::vector<GameObject*>& markers = gameObject().children();
    // Read before the markers are first moved; working from the clamped positions instead would
    // shrink the spread for good.
    if (authored_.size() != markers.size()) {
        authored_.clear();
        for (const GameObject* m : markers)
            authored_.push_back(m->localPosition().z);
    }
    for (std::size_t i = 0; i < markers.size(); ++i) {
        Vec3 local = markers[i]->localPosition();
        // With MaxZ 0.5, the object at 0.4 and an offset of 0.2, the marker is held at 0.5, a
        // local z of 0.1.
        local.z = std::clamp(p.z + authored_[i], MinZ, MaxZ) - p.z;
        markers[i]->setLocalPosition(local);
    }
}

}  // namespace rv
