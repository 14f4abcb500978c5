// The diagnostic log: plain lines, no level or format. A sink that tests read back; the
// application may also echo every line to standard error.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace rv {

class Log {
  public:
    // Keeps the most recent lines; a long session must not grow without bound.
    static constexpr std::size_t kMaxKept = 20000;

    void write(std::string line);
    const std::deque<std::string>& lines() const { return lines_; }
    // How many kept lines equal `line` exactly.
    std::size_t count(std::string_view line) const;
    // How many kept lines contain `part`.
    std::size_t countContaining(std::string_view part) const;
    bool contains(std::string_view part) const { return countContaining(part) > 0; }
    std::size_t totalWritten() const { return total_; }
    void clear() { lines_.clear(); }

    // Called with every line as it is written (the app echoes to stderr).
    void setEcho(std::function<void(const std::string&)> echo) { echo_ = std::move(echo); }

  private:
    std::deque<std::string> lines_;
    std::size_t total_ = 0;
    std::function<void(const std::string&)> echo_;
};

}  // namespace rv
