#include "platform/system/system.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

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
        return false;
    }
    opened_.push_back(url);
    if (!launch_) return true;
    // The address is one argv entry of xdg-open; no shell ever sees it.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (rc != 0) {
        if (engine_) engine_->log().write(std::string("Could not open the address: ") + std::strerror(rc));
        return false;
    }
    // Reap it in the background; xdg-open returns quickly.
    int status = 0;
    ::waitpid(pid, &status, WNOHANG);
    return true;
}

bool SystemServices::fileExists(const std::string& path) {
    struct stat st {};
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
