// One bowler's part of an online match as text, for the two devices to compare and repair their
// copies: the ten rounds, the grand total, the counters and flags the turn rules read, whose turn
// it is, and the texts of the bowler's score sheet. A digest of both bowlers' parts tells in one
// number whether two copies of the match agree.
//
//   std::string r = match_record::encode(gm, GMM::Player_1);   // on the device that threw
//   std::string why;
//   if (!match_record::adopt(other, GMM::Player_1, r, &why)) log(why);
#pragma once

#include <cstdint>
#include <string>

#include "online/game_manager_multiplayer.h"

namespace rv::match_record {

// Both bowlers' rounds, totals and counters, and whose turn it is.
std::int32_t digest(const GameManagerMultiplayer& gm);

std::string encode(const GameManagerMultiplayer& gm, GameManagerMultiplayer::WhoesTurn who);

// Replaces `who`'s part of `gm` (and its sheet's texts) with the record. A record that is not
// exactly what encode() writes changes nothing and says why.
bool adopt(GameManagerMultiplayer& gm, GameManagerMultiplayer::WhoesTurn who, const std::string& record,
           std::string* why);

}  // namespace rv::match_record
