/*
 * Finished games pass from the caller into an in-memory list and a queue, and one worker thread
 * carries the queue to SQLite. The worker alone touches the connection; the lists, log lines and
 * flags it shares with callers are guarded by one mutex. Two condition variables link the sides:
 * wake_ tells the worker of a new game or a stop, and idle_ tells flush() that loading or a write
 * has ended. At the start the worker opens, checks and loads the database, and on failure decides
 * whether to replace the file or go on in memory.
 */
#include "platform/history/history.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"

namespace rv {

namespace {

namespace fs = std::filesystem;

// Must equal the user_version that kCreateSchema writes at its end: if only one of the two is
// raised, a database made in this run is refused as unknown at the next open.
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 2000;

constexpr const char* kCreateSchema =
    "CREATE TABLE games("
    "  id INTEGER PRIMARY KEY,"
    "  played_at INTEGER NOT NULL,"
    "  mode INTEGER NOT NULL,"
    "  result INTEGER NOT NULL,"
    "  player_name TEXT NOT NULL,"
    "  player_total INTEGER NOT NULL,"
    "  opponent_name TEXT NOT NULL,"
    "  opponent_total INTEGER NOT NULL);"
    "CREATE TABLE rounds("
    "  game_id INTEGER NOT NULL REFERENCES games(id) ON DELETE CASCADE,"
    "  bowler INTEGER NOT NULL,"  // 0 the player of this device, 1 the opponent
    "  round INTEGER NOT NULL,"
    "  frame_1 INTEGER NOT NULL,"
    "  frame_2 INTEGER NOT NULL,"
    "  frame_3 INTEGER NOT NULL,"
    "  total INTEGER NOT NULL,"
    "  throws INTEGER NOT NULL,"
    "  PRIMARY KEY(game_id, bowler, round)) WITHOUT ROWID;"
    "PRAGMA user_version = 1;";

// One prepared statement, finalised when it goes out of scope.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return ok_; }
    void bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void bind(int i, const std::string& s) {
        sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_ROW or SQLITE_DONE on success.
    int step() { return sqlite3_step(stmt_); }
    void reset() {
        // A statement that has been stepped must be reset before it takes new values. Clearing
        // turns the old ones to NULL, so a forgotten parameter breaks a NOT NULL column rather
        // than repeating the previous row.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col) const {
        // Text is fetched before its length because the fetch may convert the value: an integer 1
        // becomes "1", and the byte count must be that of the converted form.
        const unsigned char* t = sqlite3_column_text(stmt_, col);
        return t ? std::string(reinterpret_cast<const char*>(t),
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
};

// Holds one connection. open() must succeed before load() or insert(); after close() the same
// object can open again, which work() uses to start a fresh file.
class Database {
  public:
    ~Database() { close(); }
    void close() {
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }
    std::string error() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }
    // The last failure was the file's own content (as against a lock, a permission, a full disk):
    // only then is the file moved out of the way.
    bool damaged() const {
        // The low byte is the primary code, so an extended one such as 267 (11 + 256) still equals
        // SQLITE_CORRUPT, 11. Ask before close(): without a connection only damaged_ is left to
        // answer.
        const int code = db_ ? sqlite3_errcode(db_) & 0xff : SQLITE_OK;
        return damaged_ || code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    }

    // Opens (creating when absent) and checks the database; `why` says what was wrong.
    bool open(const std::string& path, std::string& why) {
        std::error_code ec;
        fs::path p(path);
        if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
            why = error();
            return false;
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        std::optional<std::string> mode = single("PRAGMA journal_mode=WAL", why);
        if (!mode) return false;
        if (*mode != "wal") {
            why = "journal mode stays " + *mode;
            return false;
        }
        if (!exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON", why)) return false;
        std::optional<std::string> check = single("PRAGMA quick_check", why);
        if (!check) return false;
        if (*check != "ok") {
            why = "damaged: " + *check;
            // quick_check reports damage as a result row, not as an error code, so damaged() would
            // miss it without this flag.
            damaged_ = true;
            return false;
        }
        std::optional<std::string> version = single("PRAGMA user_version", why);
        if (!version) return false;
        // A newly created file reports version 0, so the tables are made now.
        if (*version == "0") return exec(kCreateSchema, why);
        if (*version != std::to_string(kSchemaVersion)) {
            why = "unknown schema version " + *version;
            return false;
        }
        return true;
    }

    bool load(std::vector<StoredGame>& out, std::string& why) {
        // Id order is insertion order, since the ids SQLite assigns here rise with each insert.
        // Rounds need no order: each row names its own place.
        Statement games(db_,
                        "SELECT id, played_at, mode, result, player_name, player_total, opponent_name, "
                        "opponent_total FROM games ORDER BY id");
        Statement rounds(
            db_, "SELECT game_id, bowler, round, frame_1, frame_2, frame_3, total, throws FROM rounds");
        if (!games.ok() || !rounds.ok()) {
            why = error();
            return false;
        }
        // Maps a database id to an index in `out`: starting from an empty `out`, ids 3, 4 and 7
        // give 0, 1 and 2. Indexes stay valid while `out` grows, where pointers might not.
        std::map<std::int64_t, std::size_t> byId;
        int rc = 0;
        while ((rc = games.step()) == SQLITE_ROW) {
            StoredGame g;
            g.playedAt = games.integer(1);
            // Checked as 64-bit values before the casts, so a huge number cannot wrap into a valid
            // one: mode must be 0..2 and result 0..3.
            const std::int64_t mode = games.integer(2), result = games.integer(3);
            if (mode < 0 || mode >= kGameModes || result < 0 || result > static_cast<int>(GameResult::Draw)) {
                why = "game " + std::to_string(games.integer(0)) + " has an unknown mode or result";
                damaged_ = true;
                return false;
            }
            g.mode = static_cast<GameMode>(mode);
            g.result = static_cast<GameResult>(result);
            g.player.name = games.text(4);
            g.player.total = static_cast<std::int32_t>(games.integer(5));
            g.opponent.name = games.text(6);
            g.opponent.total = static_cast<std::int32_t>(games.integer(7));
            byId[games.integer(0)] = out.size();
            out.push_back(std::move(g));
        }
        if (rc != SQLITE_DONE) {
            why = error();
            return false;
        }
        while ((rc = rounds.step()) == SQLITE_ROW) {
            auto it = byId.find(rounds.integer(0));
            const std::int64_t bowler = rounds.integer(1), round = rounds.integer(2),
                               throws = rounds.integer(7);
            // The ranges guard the array index below: with 10 rounds, 9 is the last accepted and
            // 10 marks the file as damaged.
            if (it == byId.end() || bowler < 0 || bowler > 1 || round < 0 || round >= kStoredRounds ||
                throws < 0 || throws > 3) {
                why = "a round of game " + std::to_string(rounds.integer(0)) + " does not fit";
                damaged_ = true;
                return false;
            }
            StoredGame& g = out[it->second];
            StoredRound& r = (bowler == 0 ? g.player : g.opponent).rounds[static_cast<std::size_t>(round)];
            r.frame1 = static_cast<std::int32_t>(rounds.integer(3));
            r.frame2 = static_cast<std::int32_t>(rounds.integer(4));
            r.frame3 = static_cast<std::int32_t>(rounds.integer(5));
            r.total = static_cast<std::int32_t>(rounds.integer(6));
            r.throws = static_cast<std::int32_t>(throws);
        }
        if (rc != SQLITE_DONE) {
            why = error();
            return false;
        }
        return true;
    }

    // One game in one transaction: all of it is stored, or none.
    bool insert(const StoredGame& g, std::string& why) {
        // Taking the write lock at the start puts the wait for another writer here, before rows
        // are written. If it fails there is no transaction to undo.
        if (!exec("BEGIN IMMEDIATE", why)) return false;
        bool ok = insertRows(g);
        if (!ok) why = error();
        std::string ignored;
        if (ok) ok = exec("COMMIT", why);
        // A failed COMMIT can leave the transaction open, and then the next BEGIN would fail. The
        // rollback's own message goes to `ignored` so that `why` keeps the earlier one.
        if (!ok) exec("ROLLBACK", ignored);
        return ok;
    }

  private:
    // Relies on insert()'s transaction to undo a partial write. The game row goes first because
    // its id is the foreign key of the rounds.
    bool insertRows(const StoredGame& g) {
        Statement game(db_,
                       "INSERT INTO games(played_at, mode, result, player_name, player_total, opponent_name, "
                       "opponent_total) VALUES(?, ?, ?, ?, ?, ?, ?)");
        Statement round(
            db_,
            "INSERT INTO rounds(game_id, bowler, round, frame_1, frame_2, frame_3, total, throws) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
        if (!game.ok() || !round.ok()) return false;
        game.bind(1, g.playedAt);
        game.bind(2, static_cast<std::int64_t>(g.mode));
        game.bind(3, static_cast<std::int64_t>(g.result));
        game.bind(4, g.player.name);
        game.bind(5, g.player.total);
        game.bind(6, g.opponent.name);
        game.bind(7, g.opponent.total);
        if (game.step() != SQLITE_DONE) return false;
        const std::int64_t id = sqlite3_last_insert_rowid(db_);
        for (int bowler = 0; bowler < 2; ++bowler) {
            const StoredSheet& s = bowler == 0 ? g.player : g.opponent;
            for (int i = 0; i < kStoredRounds; ++i) {
                const StoredRound& r = s.rounds[static_cast<std::size_t>(i)];
                round.reset();
                round.bind(1, id);
                round.bind(2, bowler);
                round.bind(3, i);
                round.bind(4, r.frame1);
                round.bind(5, r.frame2);
                round.bind(6, r.frame3);
                round.bind(7, r.total);
                round.bind(8, r.throws);
                if (round.step() != SQLITE_DONE) return false;
            }
        }
        return true;
    }

    bool exec(const char* sql, std::string& why) {
        char* msg = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
        // SQLite may fail without allocating a message, so the connection's error text stands in
        // for it.
        why = msg ? msg : error();
        sqlite3_free(msg);
        return false;
    }

    // The first column of the first row of a statement without parameters.
    std::optional<std::string> single(const char* sql, std::string& why) {
        Statement s(db_, sql);
        if (!s.ok()) {
            why = error();
            return std::nullopt;
        }
        if (s.step() != SQLITE_ROW) {
            why = error();
            return std::nullopt;
        }
        return s.text(0);
    }

    sqlite3* db_ = nullptr;
    bool damaged_ = false;
};

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Renames the database and its write-ahead log out of the way; returns the new name, or empty when
// there was nothing to move or it could not be moved.
std::string moveAside(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return {};
    std::string aside = path + ".corrupt-" + std::to_string(nowSeconds());
    // If the name is taken, as when two files are moved within one second, a counter follows:
    // "corrupt-1000", then "corrupt-1000-1", then "corrupt-1000-2".
    for (int n = 1; fs::exists(aside, ec); ++n)
        aside = path + ".corrupt-" + std::to_string(nowSeconds()) + "-" + std::to_string(n);
    fs::rename(path, aside, ec);
    if (ec) return {};
    // SQLite finds the log by the database's name plus "-wal", so it has to follow under the new
    // name and not stay beside the fresh database. It may not exist, so the error is dropped.
    fs::rename(path + "-wal", aside + "-wal", ec);
    fs::remove(path + "-shm", ec);
    return aside;
}

}  // namespace

History::History(std::string path) : path_(std::move(path)) {
    if (path_.empty()) return;
    busy_ = true;  // until the stored games are loaded
    worker_ = std::thread([this] { work(); });
}

History::~History() {
    {
        // Set under the lock so the worker cannot test the flag, miss the change and then sleep
        // through the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // work() empties the queue before it returns, so this waits for the remaining writes.
    if (worker_.joinable()) worker_.join();
}

std::string History::defaultPath() {
    return (fs::path(Prefs::defaultPath()).parent_path() / "history.db").string();
}

History* History::of(const Engine& e) {
    return e.system<History>();
}

void History::add(StoredGame game) {
    if (game.playedAt == 0) game.playedAt = nowSeconds();
    {
        std::lock_guard lock(mutex_);
        games_.push_back(game);
        // With no worker to empty the queue, an entry in it would make flush() wait for ever.
        if (!worker_.joinable()) return;
        pending_.push_back(std::move(game));
    }
    wake_.notify_one();
}

std::vector<StoredGame> History::games() const {
    std::lock_guard lock(mutex_);
    return games_;
}

void History::flush() {
    std::unique_lock lock(mutex_);
    // Both tests are needed: a game being written has already left the queue, and only busy_ still
    // shows it. Without a database the wait still ends, since work() goes on emptying the queue.
    idle_.wait(lock, [this] { return !busy_ && pending_.empty(); });
}

bool History::persistent() const {
    std::lock_guard lock(mutex_);
    return persistent_;
}

void History::latePhase(Engine& e) {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        lines.swap(logLines_);
    }
    for (std::string& l : lines)
        e.log().write(std::move(l));
}

void History::shutdown(Engine& e) {
    // The flush comes first so that lines about the last writes are there when latePhase()
    // collects them.
    flush();
    latePhase(e);
}

void History::report(std::string line) {
    std::lock_guard lock(mutex_);
    logLines_.push_back(std::move(line));
}

void History::work() {
    Database db;
    std::vector<StoredGame> stored;
    std::string why;
    bool ok = db.open(path_, why) && db.load(stored, why);
    if (!ok && !db.damaged()) {
        // Locked by another run, not ours to write, a newer game's schema: left as it is.
        db.close();
        // load() may have added some games before it failed; a partial history is dropped.
        stored.clear();
        report("History database " + path_ + " cannot be opened (" + why +
               "); this run's games are kept in memory only");
    } else if (!ok) {
        db.close();
        stored.clear();
        const std::string aside = moveAside(path_);
        std::string again;
        ok = db.open(path_, again);
        report(
            "History database " + path_ + " cannot be read (" + why + ")" +
            (aside.empty() ? std::string() : "; moved aside to " + aside) +
            (ok ? "; starting a new history" : "; this run's games are kept in memory only (" + again + ")"));
        if (!ok) db.close();
    }
    {
        std::lock_guard lock(mutex_);
        // Games added during loading are already here, so the stored ones go in front: A and B
        // stored, C added, gives A, B, C.
        games_.insert(games_.begin(), stored.begin(), stored.end());
        persistent_ = ok;
        busy_ = false;
    }
    idle_.notify_all();

    for (;;) {
        StoredGame next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (pending_.empty()) return;  // stopping, with everything written
            next = std::move(pending_.front());
            pending_.pop_front();
            // Set under the same lock that took the game out, so flush() cannot see an empty queue
            // and an idle worker before the write.
            busy_ = true;
        }
        std::string error;
        // A failed write is reported and not retried, and without a database the game just leaves
        // the queue; games_ still holds it. The report comes before busy_ is cleared, so a caller
        // returning from flush() finds the line.
        if (ok && !db.insert(next, error))
            report("Could not store a finished game in " + path_ + ": " + error);
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

}  // namespace rv
