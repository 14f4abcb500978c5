/*
 * Turns one bowler's share of a match into a line of text and back, and hashes both shares for
 * comparison. partOf binds references to one player's fields, numbersOf lists their values in a
 * fixed order, and cells does the same for the texts of the sheet. digest and encode read through
 * these helpers, while adopt checks a received record against the lengths of the same lists before
 * it writes the values back. The order of the numbers is part of the format, so numbersOf and the
 * assignments in adopt have to change together.
 */
#include "online/match_record.h"

#include <charconv>
#include <sstream>
#include <vector>

namespace rv::match_record {

namespace {

using GMM = GameManagerMultiplayer;

// Sheet cells are short numbers or "-"; these never occur in them.
constexpr char kPartSeparator = '|';
constexpr char kCellSeparator = ';';
constexpr std::size_t kMaxCellBytes = 8;

// The members refer to the live match, so writing through a Part writes to the manager, and a
// copied Part still leads to the same fields.
struct Part {
    RoundArray& rounds;
    int& total;
    int& round;
    int& frame;
    int& firstThrow;
    int& secondThrow;
    int& spareRound;
    bool& isSpare;
    bool& isStrike;
    PlayerScoreTable* sheet;
};

Part partOf(GMM& gm, GMM::WhoesTurn who) {
    // The braces fill Part by position. Its int members all have the same type, so two of them
    // swapped here would still compile and quietly mix up the counters.
    if (who == GMM::Player_2)
        return {gm.Player_2_Rounds,   gm.Player_2_TotalScore,      gm.Round_Number_P2, gm.Frame_Number_P2,
                gm.round_1_Scored_P2, gm.round_2_Scored_P2,        gm.SpearRound_P2,   gm.IsSpear_P2,
                gm.IsStrike_P2,       gm.Player_2_ScoreTable.get()};
    return {gm.Player_1_Rounds,   gm.Player_1_TotalScore,      gm.Round_Number_P1, gm.Frame_Number_P1,
            gm.round_1_Scored_P1, gm.round_2_Scored_P1,        gm.SpearRound_P1,   gm.IsSpear_P1,
            gm.IsStrike_P1,       gm.Player_1_ScoreTable.get()};
}

std::vector<const Ref<Text>*> cells(PlayerScoreTable* s) {
    std::vector<const Ref<Text>*> out;
    if (!s) return out;
    // Each row gives four texts and the grand total comes last, so ten rows make 41 cells.
    for (const RoundUI& r : s->Table)
        for (const Ref<Text>* t : {&r.Frame_1_Text, &r.Frame_2_Text, &r.Frame_3_text, &r.RoundTotalText})
            out.push_back(t);
    out.push_back(&s->GrandTotalScore);
    return out;
}

// With ten rounds, places 0 to 39 hold the rounds and 40 to 49 the rest. The turn and the
// last-frame flag belong to the match, not to a bowler, so they appear in both bowlers' lists.
std::vector<int> numbersOf(Part p, int turn, bool lastFrame) {
    std::vector<int> n;
    for (const Round& r : p.rounds)
        n.insert(n.end(), {r.Frame_1, r.Frame_2, r.Frame_3, r.total});
    n.insert(n.end(), {p.total, p.round, p.frame, p.firstThrow, p.secondThrow, p.spareRound,
                       p.isSpare ? 1 : 0, p.isStrike ? 1 : 0, turn, lastFrame ? 1 : 0});
    return n;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last field is added even when it is empty: "5;;" gives three fields, so blank sheet
    // cells still count.
    out.push_back(cur);
    return out;
}

void mix(std::uint32_t& h, std::int32_t v) {
    for (int k = 0; k < 4; ++k) {
        // Takes the four bytes lowest first, whatever the machine's own byte order, so both
        // devices mix them alike.
        h ^= static_cast<std::uint32_t>(v >> (8 * k)) & 0xFFu;
        h *= 16777619u;
    }
}

}  // namespace

std::int32_t digest(const GameManagerMultiplayer& constGm) {
    auto& gm = const_cast<GMM&>(constGm);  // partOf hands out references; nothing is written
    std::uint32_t h = 2166136261u;
    // The hash depends on order, so both devices must go through the players in the same one.
    // Sheet texts are not mixed in: copies that differ only there have equal digests.
    for (GMM::WhoesTurn who : {GMM::Player_1, GMM::Player_2})
        for (int v : numbersOf(partOf(gm, who), gm.whoesTurn, gm.LastFrame))
            mix(h, v);
    return static_cast<std::int32_t>(h);
}

std::string encode(const GameManagerMultiplayer& constGm, GameManagerMultiplayer::WhoesTurn who) {
    auto& gm = const_cast<GMM&>(constGm);
    Part p = partOf(gm, who);
    std::ostringstream out;
    bool first = true;
    for (int v : numbersOf(p, gm.whoesTurn, gm.LastFrame)) {
        if (!first) out << kCellSeparator;
        out << v;
        first = false;
    }
    out << kPartSeparator;
    first = true;
    for (const Ref<Text>* t : cells(p.sheet)) {
        if (!first) out << kCellSeparator;
        // An unset text becomes an empty cell, which keeps the cells after it in their places.
        out << (*t ? (*t)->text : std::string());
        first = false;
    }
    return out.str();
}

bool adopt(GameManagerMultiplayer& gm, GameManagerMultiplayer::WhoesTurn who, const std::string& record,
           std::string* why) {
    auto bad = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    // All checks come before the first assignment, because p refers to the live match and a
    // half-written record could not be undone.
    std::vector<std::string> parts = split(record, kPartSeparator);
    if (parts.size() != 2) return bad("the record has " + std::to_string(parts.size()) + " parts, not 2");
    Part p = partOf(gm, who);
    const std::size_t wantNumbers = numbersOf(p, gm.whoesTurn, gm.LastFrame).size();
    std::vector<std::string> fields = split(parts[0], kCellSeparator);
    if (fields.size() != wantNumbers)
        return bad("the record has " + std::to_string(fields.size()) + " numbers, not " +
                   std::to_string(wantNumbers));
    std::vector<int> n;
    for (const std::string& f : fields) {
        int v = 0;
        auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
        // The whole field has to be a number: "12x" leaves characters over and an empty field is a
        // parse error, so both are refused.
        if (ec != std::errc() || end != f.data() + f.size() || v < -1000 || v > 1000)
            return bad("the record holds \"" + f.substr(0, 12) + "\" where a score belongs");
        n.push_back(v);
    }
    const std::vector<const Ref<Text>*> sheetCells = cells(p.sheet);
    std::vector<std::string> texts = split(parts[1], kCellSeparator);
    if (texts.size() != sheetCells.size())
        return bad("the record has " + std::to_string(texts.size()) + " sheet cells, not " +
                   std::to_string(sheetCells.size()));
    for (const std::string& t : texts)
        if (t.size() > kMaxCellBytes) return bad("a sheet cell of the record is too long");
    // These places follow numbersOf: with ten rounds, 41 is the round, 42 the frame and 48 the
    // turn.
    const int round = n[kRoundsPerGame * 4 + 1];
    const int frame = n[kRoundsPerGame * 4 + 2];
    const int turn = n[kRoundsPerGame * 4 + 8];
    if (round < 0 || round > kLastRound || frame < 1 || frame > 4 ||
        (turn != GMM::Player_1 && turn != GMM::Player_2))
        return bad("the record's counters are out of range");

    std::size_t i = 0;
    for (Round& r : p.rounds) {
        r.Frame_1 = n[i++];
        r.Frame_2 = n[i++];
        r.Frame_3 = n[i++];
        r.total = n[i++];
    }
    p.total = n[i++];
    p.round = n[i++];
    p.frame = n[i++];
    p.firstThrow = n[i++];
    p.secondThrow = n[i++];
    p.spareRound = n[i++];
    p.isSpare = n[i++] != 0;
    p.isStrike = n[i++] != 0;
    // The turn and the last-frame flag are shared, so taking either bowler's record sets them for
    // the whole match.
    gm.whoesTurn = static_cast<GMM::WhoesTurn>(n[i++]);
    gm.LastFrame = n[i++] != 0;
    for (std::size_t k = 0; k < sheetCells.size(); ++k)
        writeText(*sheetCells[k], texts[k]);
    return true;
}

}  // namespace rv::match_record
