// The avatar pictures, drawn by code in one fixed order (avatar ID n shows picture n-1), and the
// builder of the avatar image that stands beside a lane's score sheet.
#pragma once

#include <vector>

#include "frontend/avatars.h"
#include "lane/score_sheet.h"
#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace rv::scenes {

inline constexpr int kAvatarPictureSize = 128;

// Eight distinct faces on coloured grounds; shared read-only by every device in the process.
const std::vector<SpriteRef>& avatarPictures();

// An avatar image in the sheet's name cell (the name moves below it), showing the player's
// stored avatar, or a random one for the computer opponent (`isAI`).
GamePlayAvatar_SP* addLaneAvatar(Engine& e, PlayerScoreTable* sheet, bool isAI);
// The same image beside an online lane's sheet, showing player 1's or player 2's published avatar.
GamePlayAvatar_MP* addOnlineLaneAvatar(Engine& e, PlayerScoreTable* sheet, bool isPlayer1);

}  // namespace rv::scenes
