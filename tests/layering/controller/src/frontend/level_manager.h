// A panel that reads a match controller directly.
#pragma once

#include "computer_match/ai_multiplayer.h"
