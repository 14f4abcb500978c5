// The frontend may use the online match's plain data and the lane match interface.
#pragma once

#include "lane/lane_match.h"
#include "online/room_roles.h"
