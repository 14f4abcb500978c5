#include "lane/lane_match.h"

#include "platform/core/engine.h"

namespace rv {

namespace {
// The controller is held by a weak reference so that the slot reads empty once its scene is gone.
struct CurrentLaneMatch {
    Ref<Component> controller;
    LaneMatch* match = nullptr;
};
}  // namespace

LaneMatch* LaneMatch::current(Engine& e) {
    const CurrentLaneMatch& slot = e.deviceValue<CurrentLaneMatch>();
    return slot.controller ? slot.match : nullptr;
}

void LaneMatch::registerLaneMatch(Component& controller) {
    CurrentLaneMatch& slot = controller.engine().deviceValue<CurrentLaneMatch>();
    slot.controller = &controller;
    slot.match = this;
}

}  // namespace rv
