// Hands a finished game to the device's history: the bowler's rounds as the sheet showed them
// (which cells got a throw), the totals, the opponent and the result from this device's side.
// Each controller calls keepFinishedGame once, when its game first ends; a device without a
// history keeps nothing.
#pragma once

#include <string>

#include "lane/round.h"
#include "platform/core/engine.h"
#include "platform/history/history.h"

namespace rv {

// The throws a round's sheet got. Rounds 1-9: one after a strike, two otherwise. The tenth: three
// in the single-player game, which always gives it three; in a two-bowler match three only when
// its first two throws made ten or more.
int throwsInRound(int round, const Round& r, bool tenthAlwaysThree);

StoredSheet storedSheet(const std::string& name, const RoundArray& rounds, int total, bool tenthAlwaysThree);

// The result of the player's `total` against the opponent's.
GameResult resultOf(int total, int opponentTotal);

void keepFinishedGame(Engine& e, GameMode mode, StoredSheet player, StoredSheet opponent = {});

}  // namespace rv
