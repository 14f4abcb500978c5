// A redis-server of a test's own, on a free loopback port: nothing saved, nothing but loopback,
// killed when the test ends (or when the test process dies first).
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "redis_room_directory.h"

namespace rv::test {

using namespace std::chrono_literals;

// Whether redis-server can be started here (scripts/setup installs it).
inline bool redisInstalled() {
    static const bool found = std::system("command -v redis-server >/dev/null 2>&1") == 0;
    return found;
}

// In a test: skips it, saying why, where redis-server is not installed; fails it where it is
// installed but did not start.
#define RV_NEED_REDIS(server)                                                                 \
    do {                                                                                      \
        if (!::rv::test::redisInstalled())                                                    \
            GTEST_SKIP() << "redis-server is not installed here (scripts/setup installs it)"; \
        ASSERT_TRUE((server).running());                                                      \
    } while (0)

inline int freeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// A redis-server of the test's own: loopback only, nothing saved, killed with the test (or with
// the test process, should that die first).
class RedisServer {
  public:
    RedisServer() {
        if (!redisInstalled()) return;
        // Another test may take the free port between the look and redis-server's bind: try anew.
        for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
            port_ = freeTcpPort();
            start(attempt == 2);
        }
    }
    ~RedisServer() { stop(); }
    int port() const { return port_; }
    bool running() const { return pid_ > 0; }

    void start(bool lastTry = true) {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string port = std::to_string(port_);
            execlp("redis-server", "redis-server", "--port", port.c_str(), "--bind", "127.0.0.1", "--save",
                   "", "--appendonly", "no", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Up when it answers; bounded, so a missing or broken redis-server fails the test clearly.
        server::RedisRoomDirectory probe({"127.0.0.1", port_, "probe:", 200ms, 200ms, 0ms});
        for (int i = 0; i < 100; ++i) {
            std::string why;
            if (probe.rooms(&why)) return;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) break;
            std::this_thread::sleep_for(50ms);
        }
        stop();
        if (lastTry)
            ADD_FAILURE() << "redis-server did not start on port " << port_ << " (scripts/setup installs it)";
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace rv::test
