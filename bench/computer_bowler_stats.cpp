// Plays whole matches against the computer with real physics (the player's balls by the virtual
// finger at the pocket, the computer's by its bowler) and prints the computer's score
// distribution: how fair an opponent the target markers make it.
//
//   computer_bowler_stats [matches=30] [threads=8]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "scenes/lane_layout.h"
#include "support/device.h"
#include "support/match_play.h"

namespace {

// One match's outcome, filled in by playOne; a match that stops early keeps its scores so far,
// with finished left false.
struct Result {
    int computerScore = 0;
    int playerScore = 0;
    int computerFirstThrows = 0;
    int computerStrikes = 0;
    bool finished = false;
};

Result playOne(std::uint64_t seed) {
    rv::test::DeviceOptions o;
    o.seed = seed;
    o.soundOn = false;
    rv::test::Device d(o);
    rv::test::MatchPlay play(d);
    // The offset depends only on seed, round and frame, so a rerun aims alike: seed 1000, round 1,
    // frame 1 gives 1004 % 7 = 3, hence -0.05.
    auto aim = [seed](int round, int frame) {
        const float offsets[] = {0.06f, 0.02f, 0.1f, -0.05f, 0.08f, 0.0f, 0.12f};
        return rv::Vec2{-1.2f, rv::layout::kLaneCentreZ + offsets[(seed + round * 3 + frame) % 7]};
    };
    Result r;
    r.finished = play.playMatch(aim);
    r.computerScore = play.match().AI_TotalScore;
    r.playerScore = play.match().Player_1_TotalScore;
    for (const auto& t : play.throws()) {
        // Only the computer's first ball of a round faces a full rack, so ten pins on a second
        // ball is not counted as a strike.
        if (t.who != rv::AI_Multiplayer::Player_2 || t.frame != 1) continue;
        ++r.computerFirstThrows;
        if (t.pins == 10) ++r.computerStrikes;
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so the mean below never divides by
    // zero.
    const int matches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    std::vector<Result> results(static_cast<std::size_t>(matches));
    std::atomic<int> next{0};
    std::mutex out;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // The atomic increment hands each index to one worker, whichever is free; a worker
            // ends when it draws an index past the last match.
            for (int i; (i = next++) < matches;) {
                // The seed comes from the match index, not the thread, and each slot has a single
                // writer, so this needs no lock.
                results[static_cast<std::size_t>(i)] = playOne(1000 + static_cast<std::uint64_t>(i));
                // Keeps printed lines whole; they appear in order of completion.
                std::lock_guard lock(out);
                const Result& r = results[static_cast<std::size_t>(i)];
                std::printf("match %2d: computer %3d, player %3d%s\n", i + 1, r.computerScore, r.playerScore,
                            r.finished ? "" : " (did not finish)");
            }
        });
    // The totals may read results only after every worker has ended.
    for (auto& th : pool)
        th.join();

    // lo starts above bowling's maximum of 300 and hi below zero, so the first result replaces
    // both.
    int sum = 0, lo = 1000, hi = -1, firsts = 0, strikes = 0, unfinished = 0;
    for (const Result& r : results) {
        sum += r.computerScore;
        lo = std::min(lo, r.computerScore);
        hi = std::max(hi, r.computerScore);
        firsts += r.computerFirstThrows;
        strikes += r.computerStrikes;
        // Unfinished matches still enter the mean and the range.
        unfinished += r.finished ? 0 : 1;
    }
    std::printf(
        "\ncomputer over %d matches: mean %.1f, min %d, max %d, strikes %d of %d first throws (%.0f%%)\n",
        matches, static_cast<double>(sum) / matches, lo, hi, strikes, firsts,
        firsts ? 100.0 * strikes / firsts : 0.0);
    if (unfinished) std::printf("%d matches did not finish\n", unfinished);
    return unfinished ? 1 : 0;
}
