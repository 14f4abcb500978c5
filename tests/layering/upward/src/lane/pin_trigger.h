// A lane component that names a match built on it.
#pragma once

#include "online/game_manager_multiplayer.h"
