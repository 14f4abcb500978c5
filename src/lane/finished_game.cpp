/*
 * Turns a finished game into the record that the history stores. storedSheet copies each round and
 * asks throwsInRound how many of its cells were really bowled, so a zero can be told from a throw
 * never made. keepFinishedGame then adds mode and result and gives the record to the history.
 */
#include "lane/finished_game.h"

namespace rv {

int throwsInRound(int round, const Round& r, bool tenthAlwaysThree) {
    // Rounds count from 0, so this covers 0 to 8.
    if (round < kLastRound) return r.Frame_1 == kAllPins ? 1 : 2;
    if (tenthAlwaysThree) return 3;
    // For example, 6 and 4 make ten and give three throws, while 4 and 5 stop at two.
    return r.Frame_1 + r.Frame_2 >= kAllPins ? 3 : 2;
}

StoredSheet storedSheet(const std::string& name, const RoundArray& rounds, int total, bool tenthAlwaysThree) {
    StoredSheet s;
    s.name = name;
    s.total = total;
    for (int i = 0; i < kRoundsPerGame; ++i) {
        const Round& r = rounds[static_cast<std::size_t>(i)];
        s.rounds[static_cast<std::size_t>(i)] = {r.Frame_1, r.Frame_2, r.Frame_3, r.total,
                                                 throwsInRound(i, r, tenthAlwaysThree)};
    }
    return s;
}

GameResult resultOf(int total, int opponentTotal) {
    if (total > opponentTotal) return GameResult::Win;
    if (total < opponentTotal) return GameResult::Loss;
    return GameResult::Draw;
}

void keepFinishedGame(Engine& e, GameMode mode, StoredSheet player, StoredSheet opponent) {
    History* h = History::of(e);
    if (!h) return;
    StoredGame g;
    g.mode = mode;
    // The totals are compared before both sheets are moved from below.
    g.result = mode == GameMode::SinglePlayer ? GameResult::None : resultOf(player.total, opponent.total);
    g.player = std::move(player);
    g.opponent = std::move(opponent);
    h->add(std::move(g));
}

}  // namespace rv
