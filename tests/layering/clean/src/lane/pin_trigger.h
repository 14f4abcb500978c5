// Includes that keep to the direction: the lane's own headers and the frontend's sound switch.
#pragma once

#include "frontend/sound_setting.h"
#include "lane/lane_match.h"
// #include "online/game_manager_multiplayer.h" in a comment is not an include
