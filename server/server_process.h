// Starts rollvane-server as a child process, optionally pinned to one CPU, and reads the port it
// bound and its status lines. For tests of the real executable and for the load benchmark, which
// must measure the server apart from the clients that drive it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef RV_SERVER_LAUNCHER
#define RV_SERVER_LAUNCHER
#endif

namespace rv::server {

class ServerProcess {
  public:
    // `launcher` is a command that runs `binary`: by default the emulator that runs a cross
    // build's tests (RV_SERVER_LAUNCHER, their build's list of quoted words), else none.
    ServerProcess(const std::string& binary, std::vector<std::string> args, int cpu,
                  std::vector<std::string> launcher = {RV_SERVER_LAUNCHER}) {
        // The command line is built before fork: the child only execs.
        std::vector<std::string> command = std::move(launcher);
        command.push_back(binary);
        command.insert(command.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : command)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            if (cpu >= 0) {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(cpu, &set);
                sched_setaffinity(0, sizeof set, &set);
            }
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        // The first line on stdout names the port.
        FILE* f = fdopen(out[0], "r");
        char line[256];
        if (f && std::fgets(line, sizeof line, f)) {
            const char* colon = std::strrchr(line, ':');
            if (colon) port_ = static_cast<std::uint16_t>(std::atoi(colon + 1));
        }
        if (f) std::fclose(f);
        errFd_ = err[0];
        reader_ = std::thread([this] {
            FILE* e = fdopen(errFd_, "r");
            char l[1024];
            while (e && std::fgets(l, sizeof l, e)) {
                std::lock_guard<std::mutex> g(m_);
                lines_.push_back(l);
            }
            if (e) std::fclose(e);
        });
    }
    // SIGINT stops the server at once (SIGTERM would let its running matches drain first).
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGINT);
            int st = 0;
            waitpid(pid_, &st, 0);
        }
        if (reader_.joinable()) reader_.join();
    }
    void signal(int sig) {
        if (pid_ > 0) kill(pid_, sig);
    }
    // Waits up to `ms` for the server to exit; its exit status, or -1 while it still runs.
    int waitExit(int ms) {
        for (int i = 0; pid_ > 0 && i <= ms / 10; ++i) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                // The reader ends at the pipe's end, so every line the server wrote is in `lines()`.
                if (reader_.joinable()) reader_.join();
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }

    // Asks for a status line and waits for it.
    std::string status() {
        std::size_t before = countStatus();
        kill(pid_, SIGUSR1);
        for (int i = 0; i < 200 && countStatus() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> g(m_);
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
            if (it->find("status:") != std::string::npos) return *it;
        return {};
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> g(m_);
        return lines_;
    }

    // CPU seconds (user + system) and resident memory in kB, from /proc.
    double cpuSeconds() const {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
        std::string s((std::istreambuf_iterator<char>(f)), {});
        std::size_t close = s.rfind(')');
        std::istringstream in(s.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && in >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    long rssKb() const {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
        return 0;
    }

  private:
    std::size_t countStatus() {
        std::lock_guard<std::mutex> g(m_);
        std::size_t n = 0;
        for (auto& l : lines_)
            if (l.find("status:") != std::string::npos) ++n;
        return n;
    }

    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    int errFd_ = -1;
    std::thread reader_;
    std::mutex m_;
    std::vector<std::string> lines_;
};

}  // namespace rv::server
