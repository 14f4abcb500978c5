/*
 * Appends lines to a bounded queue, dropping the oldest beyond kMaxKept; the total still includes
 * dropped lines, while both searches scan only those kept.
 */
#include "platform/core/log.h"

#include <algorithm>

namespace rv {

void Log::write(std::string line) {
    ++total_;
    // Echoed first, because the move below gives the text away.
    if (echo_) echo_(line);
    lines_.push_back(std::move(line));
    if (lines_.size() > kMaxKept) lines_.pop_front();
}

std::size_t Log::count(std::string_view line) const {
    return static_cast<std::size_t>(
        std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l == line; }));
}

std::size_t Log::countContaining(std::string_view part) const {
    return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
        return l.find(part) != std::string::npos;
    }));
}

}  // namespace rv
