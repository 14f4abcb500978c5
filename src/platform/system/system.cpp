/*
 * Starts the system's handler for a web address and follows it without blocking the frame.
 * openUrl() checks and records the address, then spawns the handler and leaves the state at
 * Pending; latePhase() later collects the exit status and settles it as Opened or Failed. With
 * launching switched off, an accepted address counts as opened at once.
 */
#include "platform/system/system.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/core/engine.h"

extern char** environ;

namespace rv {

namespace {
bool webAddress(const std::string& url) {
    auto starts = [&](const char* p) { return url.rfind(p, 0) == 0; };
    if (!starts("https://") && !starts("http://")) return false;
    for (unsigned char c : url)
        if (c < 0x21 || c == 0x7f) return false;  // no spaces or control characters
    return true;
}
}  // namespace

bool SystemServices::openUrl(const std::string& url) {
    if (!webAddress(url)) {
        if (engine_) engine_->log().write("Not opening '" + url + "': not an http(s) address");
        urlOpening_ = UrlOpening::Failed;
        return false;
    }
    // Recorded after the check but before the launch: refused addresses are absent, while those
    // whose handler fails to start are present.
    opened_.push_back(url);
    if (!launch_) {
        urlOpening_ = UrlOpening::Opened;
        return true;
    }
    // The address is one argv entry of the handler; no shell ever sees it.
    const char* argv[] = {opener_.c_str(), url.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so rc and not errno goes to strerror.
    int rc = ::posix_spawnp(&pid, opener_.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (rc != 0) {
        if (engine_) engine_->log().write(std::string("Could not open the address: ") + std::strerror(rc));
        urlOpening_ = UrlOpening::Failed;
        return false;
    }
    // A newer call takes over handler_. The earlier process stays in children_ to be reaped, but
    // its result no longer touches urlOpening_.
    handler_ = pid;
    children_.push_back(pid);
    urlOpening_ = UrlOpening::Pending;
    return true;
}

void SystemServices::latePhase(Engine&) {
    for (auto it = children_.begin(); it != children_.end();) {
        int status = 0;
        // With WNOHANG, 0 means still running, the pid means ended, and -1 is an error such as a
        // child already reaped elsewhere. An error also removes the entry, and counts as Failed
        // with status -1 in the log.
        const pid_t r = ::waitpid(*it, &status, WNOHANG);
        if (r == 0) {
            ++it;
            continue;
        }
        if (*it == handler_ && urlOpening_ == UrlOpening::Pending) {
            const bool ok = r == *it && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            urlOpening_ = ok ? UrlOpening::Opened : UrlOpening::Failed;
            if (!ok && engine_)
                engine_->log().write(
                    opener_ + " could not open the address (exit status " +
                    std::to_string(r == *it && WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
        }
        it = children_.erase(it);
    }
}

SystemServices::~SystemServices() {
    // A handler still running is left to finish; reap the ones already done.
    for (int pid : children_) {
        int status = 0;
        ::waitpid(pid, &status, WNOHANG);
    }
}

bool SystemServices::fileExists(const std::string& path) {
    struct stat st {};
    // True for anything that stat can reach, directories included.
    return ::stat(path.c_str(), &st) == 0;
}

bool SystemServices::captureScreen(const std::string& path) {
    if (!capture_) {
        if (engine_) engine_->log().write("No screen to capture on a headless device");
        return false;
    }
    return capture_(path);
}

}  // namespace rv
