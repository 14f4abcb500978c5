// The avatar pictures, generated: eight round portraits (six bowlers, a pin and a ball), the same
// ordered list on every device so one avatar ID means one picture everywhere.
#pragma once

#include <vector>

#include "platform/ui/widgets.h"

namespace rv::scenes {

inline constexpr int kAvatarCount = 8;
inline constexpr int kAvatarPixels = 256;

// The ordered list; avatar ID n shows picture n - 1.
const std::vector<SpriteRef>& avatarSprites();

}  // namespace rv::scenes
