// What the stats screen shows, worked out from the games the device has kept: the best and the
// average score, the strike rate (rounds opened with a strike, of all rounds) and the spare rate
// (rounds not opened with a strike that were spared), how many games of each mode, the wins,
// losses and draws against the computer and online, and the totals of the last games played.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/history/history.h"

namespace rv {

struct Record {
    int wins = 0, losses = 0, draws = 0;
};

struct PlayerStats {
    static constexpr std::size_t kRecentGames = 30;

    int games = 0;
    int best = 0;
    double average = 0;
    double strikeRate = 0;  // 0..1
    double spareRate = 0;   // 0..1
    std::array<int, kGameModes> perMode{};
    Record computer;
    Record online;
    std::vector<int> recentTotals;  // oldest first, at most kRecentGames
};

// `games` oldest first, as the history gives them.
PlayerStats computeStats(const std::vector<StoredGame>& games);

// "Single Player", "vs Computer", "Online".
std::string modeName(GameMode mode);

}  // namespace rv
