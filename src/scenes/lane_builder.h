// The lane every lane scene stands on: approach, lane, gutters, pin deck, pit, walls, the foul-line,
// camera and pit triggers, the main camera with its two poses, and the contact materials. Objects
// are named for what they are ("Approach", "Lane", "LeftGutter", "PinDeck", "PitFloor",
// "BackWall", "Main Camera", "CamPosition_1", ...) so visuals can be attached to them.
#pragma once

#include "platform/core/engine.h"
#include "platform/physics/physics.h"

namespace rv::scenes {

struct LaneObjects {
    GameObject* camera = nullptr;
    GameObject* camHome = nullptr;     // CamPosition_1
    GameObject* camForward = nullptr;  // CamPosition_2
    GameObject* foulLine = nullptr;    // ReleaseTrigger
    GameObject* cameraTrigger = nullptr;
    GameObject* pit = nullptr;  // the pit's trigger volume
};

// Contact friction and restitution between the lane's materials.
void registerLaneMaterials(PhysicsSystem& physics);

// Builds the lane; the caller adds the scene's own triggers' components (the pit's and the
// camera trigger's differ between modes).
LaneObjects buildLane(Engine& e);

}  // namespace rv::scenes
