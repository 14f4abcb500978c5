// The back key's first job anywhere: a full-screen ad on screen closes, as its own close button
// would, and the press does nothing else.
#pragma once

#include "platform/core/engine.h"

namespace rv {

// True when the back key went down this frame and no ad took it.
bool backKeyForTheGame(Engine& e);

}  // namespace rv
