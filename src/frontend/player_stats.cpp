/*
 * Boils the stored games down to the figures of the stats screen in one pass, counting first and
 * dividing at the end. A rate or average with nothing to divide by keeps its initial 0.
 */
#include "frontend/player_stats.h"

namespace rv {

namespace {
constexpr int kAllPins = 10;

// A result of None adds to no counter.
void count(Record& r, GameResult result) {
    if (result == GameResult::Win) ++r.wins;
    if (result == GameResult::Loss) ++r.losses;
    if (result == GameResult::Draw) ++r.draws;
}
}  // namespace

PlayerStats computeStats(const std::vector<StoredGame>& games) {
    PlayerStats s;
    long long sum = 0;
    int rounds = 0, strikes = 0, spareChances = 0, spares = 0;
    for (const StoredGame& g : games) {
        ++s.games;
        sum += g.player.total;
        // The first game sets the best outright, so the initial 0 never competes with a real
        // total.
        s.best = s.games == 1 ? g.player.total : std::max(s.best, g.player.total);
        ++s.perMode[static_cast<std::size_t>(g.mode)];
        if (g.mode == GameMode::Computer) count(s.computer, g.result);
        if (g.mode == GameMode::Online) count(s.online, g.result);
        for (const StoredRound& r : g.player.rounds) {
            if (r.throws == 0) continue;
            ++rounds;
            if (r.frame1 == kAllPins) {
                ++strikes;
            } else if (r.throws >= 2) {
                ++spareChances;
                if (r.frame1 + r.frame2 == kAllPins) ++spares;
            }
        }
    }
    if (s.games > 0) s.average = static_cast<double>(sum) / s.games;
    if (rounds > 0) s.strikeRate = static_cast<double>(strikes) / rounds;
    if (spareChances > 0) s.spareRate = static_cast<double>(spares) / spareChances;
    // Compared before subtracting because the sizes are unsigned: 42 games start at index 12, 5
    // games at 0.
    const std::size_t from =
        games.size() > PlayerStats::kRecentGames ? games.size() - PlayerStats::kRecentGames : 0;
    for (std::size_t i = from; i < games.size(); ++i)
        s.recentTotals.push_back(games[i].player.total);
    return s;
}

std::string modeName(GameMode mode) {
    switch (mode) {
        case GameMode::SinglePlayer:
            return "Single Player";
        case GameMode::Computer:
            return "vs Computer";
        case GameMode::Online:
            return "Online";
    }
    return "";
}

}  // namespace rv
