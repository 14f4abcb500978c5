// The game's one sound setting: every sound plays only while the stored integer "Sound_Volume"
// is exactly 1. Any other value, or none, is silence.
#pragma once

#include "platform/core/engine.h"

namespace rv {

inline constexpr const char* kSoundVolumeKey = "Sound_Volume";

inline bool soundOn(Engine& e) {
    return e.prefs().getInt(kSoundVolumeKey) == 1;
}

}  // namespace rv
