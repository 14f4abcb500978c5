// The bowling alley around the player's lane, generated: the lane's boards with arrows, dots and
// range finders, the foul line, gutters, capping, kickbacks, the pin deck's spots, the pit with its
// cushion, the masking unit and pinsetter, the approach; beside it neighbouring lanes with their
// own pins, ball returns, score monitors, walls and a ceiling of light strips.
//
// Every lane is the same set of meshes (one per material) placed again, so the renderer draws
// all lanes in one batch per material. Overhead pieces cast no shadows: the lane lights hang
// beneath them.
#pragma once

#include "platform/core/engine.h"

namespace rv::scenes {

struct LaneSceneryOptions {
    int neighboursEachSide = 2;
    bool neighbourPins = true;  // racks standing on the other lanes
};

// Builds the alley as static objects under a root named "Alley" and returns it.
GameObject* buildLaneScenery(Engine& e, const LaneSceneryOptions& options = {});

// The alley's key light: from above and behind the bowler, down the lane, with shadows.
GameObject* addLaneLight(Engine& e);

// Lateral distance between neighbouring lanes' centre lines, in metres.
float lanePitch();

}  // namespace rv::scenes
