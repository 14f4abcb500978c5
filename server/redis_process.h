// Starts a redis-server of the caller's own as a child process on a free loopback port: nothing
// saved, nothing but loopback, killed with its owner (or when the owning process dies first). For
// the tests and the load benchmark, which list rooms in a Redis directory without a deployment.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "redis_room_directory.h"

namespace rv::server {

// A loopback TCP port free at the moment of asking (0 if none could be had).
inline int freeLoopbackTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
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

class RedisProcess {
  public:
    RedisProcess() = default;
    RedisProcess(const RedisProcess&) = delete;
    RedisProcess& operator=(const RedisProcess&) = delete;
    ~RedisProcess() { stop(); }

    // Starts redis-server on `port` (a free one when 0) and waits, bounded, until it answers; false
    // when it did not start or exited. Another process may take a free port between the look and
    // redis-server's bind, so callers that must succeed try again with port 0.
    bool start(int port = 0) {
        stop();
        port_ = port ? port : freeLoopbackTcpPort();
        if (port_ == 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string p = std::to_string(port_);
            execlp("redis-server", "redis-server", "--port", p.c_str(), "--bind", "127.0.0.1", "--save", "",
                   "--appendonly", "no", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return false;
        using std::chrono::milliseconds;
        RedisRoomDirectory probe(
            {"127.0.0.1", port_, "probe:", milliseconds(200), milliseconds(200), milliseconds(0)});
        for (int i = 0; i < 100; ++i) {
            if (probe.rooms(nullptr)) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        stop();
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace rv::server
