// Persistent integer and string preferences of one device.
//
// Stored in the user's data directory ($XDG_DATA_HOME/rollvane, else ~/.local/share/rollvane).
// Every write replaces the whole file atomically and durably (temporary file, fsync, rename, fsync
// of the directory), so a crash leaves either the old or the new file; temporary files that a
// crashed writer left behind are removed when the preferences are next opened. A file that is
// corrupt or truncated is reported once through the reporter, moved aside (nothing is lost) and
// read as empty. A file that exists but cannot be read (no permission, a directory in its place, a
// read error) is never replaced: the preferences run on defaults in memory, one report names the
// reason, and writes are held until a later write or flush finds the file readable again; then the
// stored values come back, with this run's keys that the file lacks added. An absent integer reads
// 0, an absent string the empty text.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace rv {

class Prefs {
  public:
    using Reporter = std::function<void(const std::string&)>;

    // An empty path keeps the preferences in memory only.
    explicit Prefs(std::string path = {}, Reporter report = {});

    // $XDG_DATA_HOME/rollvane/prefs, or ~/.local/share/rollvane/prefs.
    static std::string defaultPath();

    int getInt(const std::string& key, int fallback = 0) const;
    std::string getString(const std::string& key, const std::string& fallback = {}) const;
    bool hasKey(const std::string& key) const { return values_.count(key) != 0; }
    void setInt(const std::string& key, int value);
    void setString(const std::string& key, const std::string& value);
    void deleteKey(const std::string& key);
    void deleteAll();

    const std::string& path() const { return path_; }
    std::size_t size() const { return values_.size(); }
    // Number of writes that failed (disk full, no permission); the values stay in memory.
    int failedWrites() const { return failedWrites_; }
    // The stored file exists but could not be read, so nothing is written over it.
    bool writesHeld() const { return held_; }
    // Writes what a failed or held write left unsaved; true when the file holds every value.
    bool flush();

    using Value = std::variant<int, std::string>;
    // Encodes / decodes the file format; decode returns nullopt and a reason for a bad file.
    static std::string encode(const std::map<std::string, Value>& values);
    static std::optional<std::map<std::string, Value>> decode(const std::string& text, std::string* why);

  private:
    void removeStaleTemporaries();
    void load();
    // Reads the stored file: true with `out` filled (or left empty when there is none), false with
    // `why` naming the reason it cannot be read.
    bool readFile(std::string& out, bool& exists, std::string& why) const;
    bool retryHeld();
    void save();
    void report(const std::string& line) const {
        if (report_) report_(line);
    }

    std::string path_;
    Reporter report_;
    std::map<std::string, Value> values_;
    int failedWrites_ = 0;
    bool held_ = false;
    bool dirty_ = false;  // values in memory the file does not hold yet
};

}  // namespace rv
