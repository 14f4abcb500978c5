// How strong a bowler the computer is in the match against it: chosen on the main menu, kept in
// the stored integer preference "AI_Strength" (0 easy, 1 fair, 2 strong). No value, or any
// other value, is fair.
#pragma once

#include "platform/prefs/prefs.h"

namespace rv {

inline constexpr const char* kComputerStrengthKey = "AI_Strength";

enum class ComputerStrength { Easy = 0, Fair = 1, Strong = 2 };

inline ComputerStrength computerStrength(const Prefs& prefs) {
    const int v = prefs.getInt(kComputerStrengthKey, static_cast<int>(ComputerStrength::Fair));
    return v >= 0 && v <= 2 ? static_cast<ComputerStrength>(v) : ComputerStrength::Fair;
}

inline const char* computerStrengthLabel(ComputerStrength s) {
    switch (s) {
        case ComputerStrength::Easy:
            return "Easy";
        case ComputerStrength::Strong:
            return "Strong";
        case ComputerStrength::Fair:
            break;
    }
    return "Fair";
}

}  // namespace rv
