// What keeping a finished game costs the frame that ends the game: History::add on the game's
// thread, against the same game written to the database while the caller waits (what a frame
// would pay if the write were done on it). Both use a real database file in WAL mode.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/history/history.h"

namespace {

namespace fs = std::filesystem;

rv::StoredGame finishedGame() {
    rv::StoredGame g;
    g.mode = rv::GameMode::Computer;
    g.result = rv::GameResult::Win;
    g.player.name = "Ada";
    g.opponent.name = "Robo";
    for (int i = 0; i < rv::kStoredRounds; ++i) {
        g.player.rounds[static_cast<std::size_t>(i)] = {7, 2, 0, 9, 2};
        g.opponent.rounds[static_cast<std::size_t>(i)] = {10, 0, 0, 30, 1};
    }
    g.player.total = 90;
    g.opponent.total = 290;
    return g;
}

fs::path freshDatabase(const char* name) {
    fs::path dir =
        fs::temp_directory_path() / ("rv-history-bench-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    return dir / "history.db";
}

// The frame's share: the call returns once the game is queued.
void BM_KeepGameOnTheFrame(benchmark::State& state) {
    const fs::path path = freshDatabase("frame");
    {
        rv::History h(path.string());
        h.flush();
        const rv::StoredGame g = finishedGame();
        for (auto _ : state)
            h.add(g);
        h.flush();  // after the timed loop
    }
    fs::remove_all(path.parent_path());
}
BENCHMARK(BM_KeepGameOnTheFrame)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The write itself: one transaction with a full sync, waited for.
void BM_KeepGameAndWaitForTheDisk(benchmark::State& state) {
    const fs::path path = freshDatabase("disk");
    {
        rv::History h(path.string());
        h.flush();
        const rv::StoredGame g = finishedGame();
        for (auto _ : state) {
            h.add(g);
            h.flush();
        }
    }
    fs::remove_all(path.parent_path());
}
BENCHMARK(BM_KeepGameAndWaitForTheDisk)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
