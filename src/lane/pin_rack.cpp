/*
 * Finds the pin spots, clears the old pins and creates new ones. Removal goes by tag across the
 * scene, so it must run before putUpPins or it could take the new pins too.
 */
#include "lane/pin_rack.h"

#include "lane/lane_names.h"
#include "platform/core/game_object.h"

namespace rv {

std::vector<Ref<GameObject>> pinSpotsUnder(const Ref<GameObject>& parent) {
    std::vector<Ref<GameObject>> spots;
    if (GameObject* p = parent.get())
        for (GameObject* c : p->children())
            spots.emplace_back(c);
    return spots;
}

void removeAllPins(Engine& e) {
    for (GameObject* pin : e.findAllWithTag(lane_names::kPinTag))
        e.destroy(pin);
}

void putUpPins(Engine& e, const std::vector<Ref<GameObject>>& spots, const Template* pin) {
    if (!pin) return;
    // A spot whose object is gone is skipped, leaving the rack one pin short.
    for (const auto& spot : spots)
        if (GameObject* s = spot.get()) e.instantiate(*pin, s->position(), s->rotation());
}

}  // namespace rv
