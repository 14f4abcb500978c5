// The device's record of finished games, kept in an SQLite database beside the preferences.
//
// The game hands each finished game to add(), which returns at once: a worker thread owned by
// this system opens the database (WAL mode, full sync, so a crash never leaves a half-written
// game), loads what is stored and writes new games in the background, each in one transaction
// of parameterised statements. games() answers from memory: everything loaded plus everything
// added, oldest first, whether or not it has reached the disk yet.
//
// A database that cannot be read (not a database, damaged, values no game writes) is moved aside
// with one line in the device's log and a fresh one is started. One that cannot be opened for
// another reason (locked by another run, no permission, a newer game's schema) is left untouched,
// with one log line, and the history lives in memory for the run; so it does when even a fresh
// database cannot be made. The game never sees an error. Log lines from the worker
// reach the device's log in the next late phase.
//
// Usage:
//   engine.addSystem<History>(History::defaultPath());   // or History() for memory only
//   if (History* h = History::of(engine)) h->add(game);
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/engine_system.h"

namespace rv {

class Engine;

enum class GameMode : std::int32_t { SinglePlayer = 0, Computer = 1, Online = 2 };
inline constexpr int kGameModes = 3;
enum class GameResult : std::int32_t { None = 0, Win = 1, Loss = 2, Draw = 3 };

// One round of one bowler as the sheet showed it: the pins of each throw made, how many throws
// were made (the rest of the cells stayed empty) and the round's total.
struct StoredRound {
    std::int32_t frame1 = 0, frame2 = 0, frame3 = 0, total = 0;
    std::int32_t throws = 0;  // 0..3
    bool operator==(const StoredRound&) const = default;
};

inline constexpr int kStoredRounds = 10;

struct StoredSheet {
    std::string name;
    std::array<StoredRound, kStoredRounds> rounds{};
    std::int32_t total = 0;
    bool operator==(const StoredSheet&) const = default;
};

struct StoredGame {
    std::int64_t playedAt = 0;  // seconds since 1970 UTC; 0 is stamped with the time of add()
    GameMode mode = GameMode::SinglePlayer;
    GameResult result = GameResult::None;
    StoredSheet player;    // the player of this device
    StoredSheet opponent;  // empty in a single-player game
    bool operator==(const StoredGame&) const = default;
};

class History : public EngineSystem {
  public:
    // An empty path keeps the history in memory only (tests, simulation).
    explicit History(std::string path = {});
    ~History() override;
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // $XDG_DATA_HOME/rollvane/history.db, beside the preferences.
    static std::string defaultPath();
    static History* of(const Engine& e);

    void add(StoredGame game);
    std::vector<StoredGame> games() const;
    // Waits until what is stored has been loaded and every added game written (or given up on).
    void flush();

    const std::string& path() const { return path_; }
    // The games are being written to the database (false: memory only for this run).
    bool persistent() const;

    void latePhase(Engine& e) override;
    void shutdown(Engine& e) override;
    // A phone may end an application in the background without another word: what was added
    // reaches the disk before the device goes there, and when the platform ends it.
    void enterBackground(Engine&) override { flush(); }
    void terminating(Engine&) override { flush(); }

  private:
    void work();
    void report(std::string line);

    std::string path_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<StoredGame> games_;
    std::deque<StoredGame> pending_;
    std::vector<std::string> logLines_;
    bool busy_ = false;
    bool stopping_ = false;
    bool persistent_ = false;
    std::thread worker_;
};

}  // namespace rv
