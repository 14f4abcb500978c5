/*
 * Exercises the game history against real SQLite files in a temporary folder. Added games show in
 * memory at once, while a worker writes them to disk; a flush, a background or terminate notice,
 * or the end of the device gets them there. The tests therefore end one device before opening
 * another on the same path, or read the file through their own SQLite connection. The rest covers
 * files that can't be used: a spoiled one is moved aside and replaced, while one that is locked,
 * newer or impossible to create leaves the games in memory.
 */
#include "platform/history/history.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/core/engine.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

// The opponent's name is used only when the mode isn't single player. The totals are free labels
// for telling games apart and aren't the sum of the rounds.
StoredGame sampleGame(GameMode mode, const std::string& opponent, int total) {
    StoredGame g;
    g.playedAt = 1'766'570'000;
    g.mode = mode;
    g.result = mode == GameMode::SinglePlayer ? GameResult::None : GameResult::Win;
    g.player.name = "Ada";
    g.player.total = total;
    // The values vary from round to round so that swapped rounds or columns would show after a
    // reload: i = 3 gives {3, 7, 0, 17, 2}. Round 0 is then overwritten.
    for (int i = 0; i < kStoredRounds; ++i)
        g.player.rounds[static_cast<std::size_t>(i)] = {i % 11, 10 - i % 11, i == 9 ? 4 : 0, 14 + i,
                                                        i == 9 ? 3 : 2};
    g.player.rounds[0] = {10, 0, 0, 30, 1};
    if (mode != GameMode::SinglePlayer) {
        g.opponent.name = opponent;
        g.opponent.total = total - 12;
        // Only this round is filled in; the others keep their defaults and must come back that way
        // too.
        g.opponent.rounds[4] = {7, 2, 0, 9, 2};
    }
    return g;
}

// Reads in binary so that files can be compared byte for byte. A file that can't be opened gives
// an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class HistoryFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name give each test its own folder, even when several run at the
        // same time.
        dir_ = fs::temp_directory_path() / ("rv-history-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        // The data folder isn't created here, so the history has to make it before it can open the
        // database.
        path_ = (dir_ / "data" / "history.db").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A device with the history system, stepped once so the worker's log lines have arrived.
    std::unique_ptr<Engine> device() {
        auto e = std::make_unique<Engine>();
        e->addSystem<History>(path_);
        History::of(*e)->flush();
        e->step(1.0 / 60);
        return e;
    }
    // The data folder must exist, or the iterator throws. A write-ahead log moved along with its
    // database is skipped, so that one spoiled database counts as one file.
    std::vector<fs::path> asideFiles() const {
        std::vector<fs::path> out;
        for (auto& entry : fs::directory_iterator(fs::path(path_).parent_path()))
            if (entry.path().filename().string().find(".corrupt-") != std::string::npos &&
                entry.path().extension() != ".db-wal")
                out.push_back(entry.path());
        return out;
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(HistoryFile, GamesSurviveARestartExactlyAsStored) {
    // Names travel as parameters: quotes and SQL in them are stored as plain text.
    const StoredGame games[] = {sampleGame(GameMode::SinglePlayer, "", 176),
                                sampleGame(GameMode::Computer, "Robo'); DROP TABLE games; --", 140),
                                sampleGame(GameMode::Online, "Zoë \"the\" bowler", 201)};
    {
        auto e = device();
        for (const StoredGame& g : games)
            History::of(*e)->add(g);
        EXPECT_EQ(History::of(*e)->games().size(), 3u)
            << "added games show at once, before the disk has them";
        EXPECT_TRUE(History::of(*e)->persistent());
    }
    auto e = device();
    const std::vector<StoredGame> back = History::of(*e)->games();
    ASSERT_EQ(back.size(), 3u);
    for (std::size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i], games[i]) << "game " << i;
    EXPECT_FALSE(e->log().contains("History")) << "a sound database is read without a word";

    // SQLite records write-ahead logging in the database file itself, so a fresh connection can
    // see the mode the history chose.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
    // The statement has to be finalized first: sqlite3_close refuses a connection that still has
    // one.
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// What the database file holds right now, read beside the device that writes it.
int storedGames(const std::string& path) {
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM games", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
    }
    // Runs after a failed open as well, because SQLite usually hands out a connection even then
    // and it must be released.
    sqlite3_close(db);
    return n;
}

TEST_F(HistoryFile, GoingToTheBackgroundOrBeingEndedWritesWhatWasAdded) {
    auto e = device();
    History::of(*e)->add(sampleGame(GameMode::SinglePlayer, "", 120));
    e->enterBackground();
    // The device is still alive here, so the row was written by the notice and not by its
    // destruction.
    EXPECT_EQ(storedGames(path_), 1) << "on disk before the device is in the background";
    e->enterForeground();
    History::of(*e)->add(sampleGame(GameMode::Computer, "Robo", 99));
    e->terminate();
    EXPECT_EQ(storedGames(path_), 2);
}

TEST_F(HistoryFile, AnUnreadableDatabaseIsMovedAsideWithOneLineAndANewOneStarts) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
    };
    const Case cases[] = {
        {"not a database",
         [](const std::string& p) { std::ofstream(p, std::ios::binary) << "rollvane scores\n"; }},
        {"damaged pages",
         [](const std::string& p) {
             // The first 4096 bytes stay, including SQLite's file header, so the file still passes
             // for a database and the damage shows only when its contents are read. The filler
             // changes with the position: 0xA5 at 4096, 0xA4 at 4097.
             std::string bytes = readFile(p);
             for (std::size_t i = 4096; i < bytes.size(); ++i)
                 bytes[i] = static_cast<char>(0xA5 ^ (i & 0xFF));
             std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
         }},
        {"values no game has",
         [](const std::string& p) {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             // SQLite finds nothing wrong with this file; only the history's own check of the
             // values it reads can reject it.
             sqlite3_exec(db, "UPDATE games SET mode = 7", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files moved aside by the previous case would otherwise be counted in this one.
        fs::remove_all(dir_);
        {
            auto e = device();
            History::of(*e)->add(sampleGame(GameMode::Computer, "Robo", 150));
        }
        c.spoil(path_);
        // Taken after the spoiling and before the next device opens the file, so it is exactly
        // what the moved file must hold.
        const std::string spoiled = readFile(path_);

        auto e = device();
        History& h = *History::of(*e);
        EXPECT_TRUE(h.games().empty());
        EXPECT_EQ(e->log().countContaining("History database"), 1u);
        EXPECT_TRUE(e->log().contains("cannot be read"));
        const auto aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u) << "nothing is lost: the old file is kept";
        EXPECT_EQ(readFile(aside.front()), spoiled);

        // The game goes on, and what it plays now is kept.
        ASSERT_TRUE(h.persistent());
        h.add(sampleGame(GameMode::SinglePlayer, "", 99));
        // Ends the device so that the next one reads from disk. The reference h dies with it and
        // must not be used below this line.
        e.reset();
        auto again = device();
        ASSERT_EQ(History::of(*again)->games().size(), 1u);
        EXPECT_EQ(History::of(*again)->games().front().player.total, 99);
        EXPECT_FALSE(again->log().contains("History database"));
    }
}

TEST_F(HistoryFile, WithNowhereToWriteTheGamesAreKeptInMemory) {
    // The data folder's place is taken by a plain file.
    fs::create_directories(dir_);
    // With a file in this place the folder can't be created, so opening the database fails
    // whatever rights the user has.
    std::ofstream(dir_ / "data") << "not a folder";
    auto e = device();
    History& h = *History::of(*e);
    EXPECT_FALSE(h.persistent());
    EXPECT_EQ(e->log().countContaining("History database"), 1u);
    EXPECT_TRUE(e->log().contains("kept in memory only"));
    h.add(sampleGame(GameMode::Online, "Sam", 120));
    // The flush must return although there is no disk to write to, and the step after it would
    // bring in any further log lines.
    h.flush();
    e->step(1.0 / 60);
    ASSERT_EQ(h.games().size(), 1u);
    EXPECT_EQ(e->log().countContaining("History database"), 1u) << "one line, not one per game";
    EXPECT_EQ(readFile(dir_ / "data"), "not a folder");
}

TEST_F(HistoryFile, ADatabaseInUseOrOfANewerGameIsLeftAlone) {
    struct Case {
        const char* name;
        std::function<sqlite3*(const std::string&)> hold;  // returns a connection kept open
    };
    const Case cases[] = {
        {"held by another run",
         [](const std::string& p) {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             // Exclusive locking mode makes SQLite keep its lock, so the device finds the database
             // busy even though a write-ahead log normally admits readers. The DELETE matches no
             // row, so the contents stay as they were.
             sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM rounds WHERE 0;",
                          nullptr, nullptr, nullptr);
             return db;
         }},
        {"a newer schema",
         [](const std::string& p) {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             // This case holds no connection open: the version number alone has to keep the
             // history from using the file.
             sqlite3_exec(db, "PRAGMA user_version = 9", nullptr, nullptr, nullptr);
             sqlite3_close(db);
             return static_cast<sqlite3*>(nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        {
            auto e = device();
            History::of(*e)->add(sampleGame(GameMode::Computer, "Robo", 150));
        }
        sqlite3* held = c.hold(path_);
        // Read after the hold has made its own changes, so any later difference would come from
        // the device.
        const std::string before = readFile(path_);
        {
            auto e = device();
            EXPECT_FALSE(History::of(*e)->persistent());
            EXPECT_EQ(e->log().countContaining("History database"), 1u);
            EXPECT_TRUE(e->log().contains("kept in memory only"));
            EXPECT_TRUE(asideFiles().empty()) << "nothing is moved";
        }
        // The device is already gone, so it met the lock for its whole life. Closing a null
        // connection, as in the second case, does nothing.
        sqlite3_close(held);
        EXPECT_EQ(readFile(path_), before);
    }
}

TEST(History, WithoutAPathItKeepsGamesForTheRun) {
    History h;
    EXPECT_FALSE(h.persistent());
    StoredGame g = sampleGame(GameMode::SinglePlayer, "", 80);
    // A time of 0 asks add() to fill in the current one; the games elsewhere carry their own time
    // and keep it.
    g.playedAt = 0;
    h.add(g);
    h.flush();
    ASSERT_EQ(h.games().size(), 1u);
    EXPECT_GT(h.games().front().playedAt, 1'700'000'000) << "a game is stamped with the time it was added";
}

}  // namespace
}  // namespace rv
