// A redis-server of a test's own, on a free loopback port: nothing saved, nothing but loopback,
// killed when the test ends (or when the test process dies first).
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

#include "redis_process.h"

namespace rv::test {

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

// A redis-server of the test's own: loopback only, nothing saved, killed with the test (or with
// the test process, should that die first).
class RedisServer {
  public:
    RedisServer() {
        if (!redisInstalled()) return;
        // Another test may take the free port between the look and redis-server's bind: try anew.
        for (int attempt = 0; attempt < 3 && !process_.running(); ++attempt)
            process_.start();
        if (!process_.running())
            ADD_FAILURE() << "redis-server did not start on a free loopback port (scripts/setup installs it)";
    }
    int port() const { return process_.port(); }
    bool running() const { return process_.running(); }

    // Starts it again on the same port, as a restarted Redis would come back.
    void start() {
        if (!process_.start(process_.port()))
            ADD_FAILURE() << "redis-server did not start on port " << process_.port();
    }
    void stop() { process_.stop(); }

  private:
    server::RedisProcess process_;
};

}  // namespace rv::test
