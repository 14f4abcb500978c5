/*
 * Keeps typed key-value pairs in a map and mirrors them to one checksummed text file. The
 * constructor loads that file; after that the getters read only the map, while the setters change
 * the map and call save, which encodes all of it and swaps the result in by rename. Two flags
 * steer writing: held_ blocks it while the stored file cannot be read or moved aside, and dirty_
 * marks values the file lacks, so flush knows when to try again. Setters return nothing, so a
 * failed write shows only through the reporter, failedWrites and flush.
 */
#include "platform/prefs/prefs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace rv {

namespace {

constexpr const char* kMagic = "rollvane-prefs 1\n";

// Table-driven CRC-32 with the reflected polynomial, the variant zlib uses: "123456789" gives
// cbf43926. Changing a constant here would make existing files fail their checksum.
std::uint32_t crc32(const std::string& data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char ch : data)
        c = table[(c ^ ch) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Length-prefixed field: "<n>:<n bytes>", so keys and values may hold any byte, newlines included.
void putField(std::string& out, const std::string& s) {
    out += std::to_string(s.size());
    out += ':';
    out += s;
}

// Cursor that decode moves over the entries. A failed number or field can leave it part-way
// through the input, so the caller has to give up rather than try another reading.
class Reader {
  public:
    explicit Reader(const std::string& s) : s_(s) {}
    bool atEnd() const { return pos_ >= s_.size(); }
    bool expect(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool number(long long& out, bool allowSign) {
        std::size_t start = pos_;
        if (allowSign && pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        std::size_t digits = pos_;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9')
            ++pos_;
        // Eighteen digits stay below the long long limit of about 9.2e18, so strtoll cannot
        // overflow. A lone "-" has no digits and is refused.
        if (pos_ == digits || pos_ - digits > 18) return false;
        out = std::strtoll(s_.c_str() + start, nullptr, 10);
        return true;
    }
    bool field(std::string& out) {
        long long n = 0;
        if (!number(n, false) || !expect(':')) return false;
        // Compares with the bytes left instead of adding to pos_, so a huge length cannot wrap:
        // "900:ab" is refused before anything is copied.
        if (static_cast<unsigned long long>(n) > s_.size() - pos_) return false;
        out.assign(s_, pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return true;
    }
    std::size_t pos() const { return pos_; }

  private:
    // Held by reference, so the string must outlive the reader.
    const std::string& s_;
    std::size_t pos_ = 0;
};

// A write may take only part of the data, so the loop resumes at done. On false, errno still holds
// the cause, which save reads at once.
bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Loading can already call the reporter, so whatever it captures must be usable before this
// constructor returns.
Prefs::Prefs(std::string path, Reporter report) : path_(std::move(path)), report_(std::move(report)) {
    if (!path_.empty()) load();
}

std::string Prefs::defaultPath() {
    std::string base;
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification asks; HOME is
    // tried next, then the working directory.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
        base = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        base = std::string(h) + "/.local/share";
    } else {
        base = ".";
    }
    return base + "/rollvane/prefs";
}

int Prefs::getInt(const std::string& key, int fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    // A key that holds a string yields the fallback; nothing is converted between the two types.
    if (auto* i = std::get_if<int>(&it->second)) return *i;
    return fallback;
}

std::string Prefs::getString(const std::string& key, const std::string& fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    return fallback;
}

void Prefs::setInt(const std::string& key, int value) {
    values_[key] = value;
    save();
}

void Prefs::setString(const std::string& key, const std::string& value) {
    values_[key] = value;
    save();
}

void Prefs::deleteKey(const std::string& key) {
    // Deleting an absent key leaves the file untouched.
    if (values_.erase(key)) save();
}

void Prefs::deleteAll() {
    values_.clear();
    save();
}

// Map order makes equal maps encode to equal bytes. With a = 5 and k = "hi" the entries are "i 1:a
// 5" and "s 1:k 2:hi", one a line, and the end line starts with "end 2".
std::string Prefs::encode(const std::map<std::string, Value>& values) {
    std::string body = kMagic;
    for (auto& [k, v] : values) {
        if (auto* i = std::get_if<int>(&v)) {
            body += "i ";
            putField(body, k);
            body += ' ';
            body += std::to_string(*i);
        } else {
            body += "s ";
            putField(body, k);
            body += ' ';
            putField(body, std::get<std::string>(v));
        }
        body += '\n';
    }
    char tail[64];
    // The checksum covers the header and the entries but not this line, so body must be complete
    // here.
    std::snprintf(tail, sizeof tail, "end %zu %08x\n", values.size(), crc32(body));
    return body + tail;
}

std::optional<std::map<std::string, Prefs::Value>> Prefs::decode(const std::string& text, std::string* why) {
    auto fail = [&](const char* reason) -> std::optional<std::map<std::string, Value>> {
        if (why) *why = reason;
        return std::nullopt;
    };
    const std::size_t magicLen = std::strlen(kMagic);
    if (text.compare(0, magicLen, kMagic) != 0) return fail("unknown header");
    // Searches from the back because a stored value may itself contain "end ".
    std::size_t endAt = text.rfind("end ");
    if (endAt == std::string::npos || endAt < magicLen || text[endAt - 1] != '\n')
        return fail("truncated: no end marker");
    unsigned long count = 0;
    unsigned int crc = 0;
    char nl = 0;
    // The %c must catch the final newline, so a file cut just before it converts only two items
    // and fails. The find then refuses any text after that newline.
    if (std::sscanf(text.c_str() + endAt, "end %lu %8x%c", &count, &crc, &nl) != 3 || nl != '\n' ||
        text.find('\n', endAt) != text.size() - 1)
        return fail("malformed end marker");
    std::string body = text.substr(0, endAt);
    if (crc32(body) != crc) return fail("checksum mismatch");

    std::map<std::string, Value> out;
    std::string entries = body.substr(magicLen);
    Reader r(entries);
    while (!r.atEnd()) {
        char kind = entries[r.pos()];
        if (!r.expect('i') && !r.expect('s')) return fail("unknown entry kind");
        std::string key;
        if (!r.expect(' ') || !r.field(key) || !r.expect(' ')) return fail("malformed key");
        if (kind == 'i') {
            long long v = 0;
            // The range is checked before narrowing, so 2147483648 is refused instead of becoming
            // a negative int.
            if (!r.number(v, true) || v < INT32_MIN || v > INT32_MAX) return fail("malformed integer");
            out[key] = static_cast<int>(v);
        } else {
            std::string v;
            if (!r.field(v)) return fail("malformed string");
            out[key] = std::move(v);
        }
        if (!r.expect('\n')) return fail("malformed entry end");
    }
    // Repeated keys collapse in the map, so two entries for one key under a count of 2 leave size
    // 1 and fail.
    if (out.size() != count) return fail("entry count mismatch");
    return out;
}

void Prefs::removeStaleTemporaries() {
    namespace fs = std::filesystem;
    fs::path p(path_);
    const std::string prefix = p.filename().string() + ".tmp.";
    std::error_code ec;
    fs::directory_iterator it(p.has_parent_path() ? p.parent_path() : fs::path("."), ec);
    if (ec) return;
    int removed = 0;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) continue;
        const std::string digits = name.substr(prefix.size());
        // Nine digits at most keep std::stol and the cast to pid_t in range.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        // Another process writing the same preferences right now keeps its file.
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        // Signal 0 only probes whether the process exists. Errors other than ESRCH, such as EPERM,
        // do not prove it gone, so the file stays. A file with our own pid is removed: it bears a
        // reused pid when load runs before this process has written.
        if (pid != ::getpid() && (::kill(pid, 0) == 0 || errno != ESRCH)) continue;
        std::error_code rm;
        if (fs::remove(entry.path(), rm)) ++removed;
    }
    if (removed > 0)
        report("Removed " + std::to_string(removed) + " temporary preferences file" +
               (removed == 1 ? "" : "s") + " left by an interrupted write beside " + path_);
}

bool Prefs::readFile(std::string& out, bool& exists, std::string& why) const {
    out.clear();
    exists = false;
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return true;  // nothing stored yet
        exists = true;
        why = std::strerror(errno);
        return false;
    }
    exists = true;
    struct stat st {};
    // Opening a directory read-only succeeds, so the type has to be checked on the descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        ::close(fd);
        return false;
    }
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

void Prefs::load() {
    removeStaleTemporaries();
    std::string text, why;
    bool exists = false;
    if (!readFile(text, exists, why)) {
        held_ = true;
        report("Preferences file " + path_ + " cannot be read (" + why +
               "); running on defaults and writing nothing over it until it can be read");
        return;
    }
    if (!exists) return;  // first run: nothing stored yet
    auto decoded = decode(text, &why);
    if (decoded) {
        values_ = std::move(*decoded);
        return;
    }
    // Keep the unreadable file for inspection instead of overwriting it with the next write.
    std::string aside = path_ + ".corrupt";
    std::error_code ec;
    std::filesystem::rename(path_, aside, ec);
    if (ec) {
        // It cannot be moved aside, so a write would destroy it: hold writes as for a file that
        // cannot be read.
        held_ = true;
        report("Preferences file " + path_ + " is unreadable (" + why + ") and cannot be moved aside (" +
               ec.message() + "); running on defaults and writing nothing over it");
        return;
    }
    report("Preferences file " + path_ + " is unreadable (" + why + "); starting with empty preferences" +
           ", old file kept as " + aside);
    values_.clear();
}

// Called by save while writes are held. It fails without a report, so repeated setters do not
// repeat the message from load.
bool Prefs::retryHeld() {
    std::string text, why;
    bool exists = false;
    if (!readFile(text, exists, why)) return false;
    if (exists) {
        auto decoded = decode(text, &why);
        if (!decoded) return false;  // readable now but damaged: still not ours to replace
        // The stored values win; this run's keys the file lacks are kept.
        for (auto& [k, v] : values_)
            decoded->emplace(k, v);
        values_ = std::move(*decoded);
    }
    held_ = false;
    report("Preferences file " + path_ + " can be read again; stored values restored");
    return true;
}

bool Prefs::flush() {
    if (path_.empty()) return true;
    if (dirty_ || held_) save();
    return !dirty_ && !held_;
}

void Prefs::save() {
    if (path_.empty()) return;
    // Set before the held check, so flush still sees unsaved values when this returns early.
    dirty_ = true;
    // Must come before encode: a successful retry merges the stored values into values_, and
    // writing without them would erase them from the file.
    if (held_ && !retryHeld()) return;
    namespace fs = std::filesystem;
    fs::path p(path_);
    auto fail = [&](const std::string& cause) {
        ++failedWrites_;
        report("Could not write preferences to " + path_ + ": " + cause);
    };
    std::error_code ec;
    if (p.has_parent_path() && !fs::is_directory(p.parent_path(), ec)) {
        fs::create_directories(p.parent_path(), ec);
        if (ec) return fail(ec.message());
    }
    // A sibling of the target keeps the rename within one directory; removeStaleTemporaries parses
    // this same suffix.
    std::string tmp = path_ + ".tmp." + std::to_string(::getpid());
    std::string data = encode(values_);
    int err = 0;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(std::strerror(errno));
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (!writeAll(fd, data) || ::fsync(fd) != 0) err = errno;
    // Closes even after a failed write, but keeps the first error as the reported cause.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(tmp.c_str(), path_.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        return fail(std::strerror(err));
    }
    dirty_ = false;
    std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
    // Syncing the directory makes the rename itself durable. If the directory cannot be opened,
    // the write still counts as done.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace rv
