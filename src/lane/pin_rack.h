// Putting up pins, shared by the match controllers: the spots are the children of a scene node;
// a renewal removes every pin that still stands and creates a full set on the spots.
#pragma once

#include <vector>

#include "platform/core/engine.h"
#include "platform/core/ref.h"
#include "platform/core/template.h"

namespace rv {

std::vector<Ref<GameObject>> pinSpotsUnder(const Ref<GameObject>& parent);
void removeAllPins(Engine& e);
void putUpPins(Engine& e, const std::vector<Ref<GameObject>>& spots, const Template* pin);

}  // namespace rv
