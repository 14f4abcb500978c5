/*
 * Checks where the network settings come from, how they are read, and what happens when the file
 * is bad. The fixture points XDG_CONFIG_HOME at a directory of the test's own before any path is
 * looked up, so the default path resolves there and not in the user's real configuration. A test
 * then writes network.conf and loads it, either directly or by adding a NetworkClient to an
 * engine. TearDown puts the environment back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/core/engine.h"
#include "platform/net/network_client.h"

namespace rv::net {
namespace {

class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        // Tests run side by side in separate processes: one directory each.
        dir = std::filesystem::path(::testing::TempDir()) /
              ("rv_net_settings_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can recur, and a network.conf left under the same name would spoil the
        // check that a missing file gives the defaults.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "rollvane");
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // An empty variable and an unset one both save as "", so hadOld records which it was for
        // TearDown.
        saved = old ? old : "";
        hadOld = old != nullptr;
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    void TearDown() override {
        if (hadOld)
            setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(dir);
    }
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // next load; opening it again replaces the old text.
    void write(const std::string& text) { std::ofstream(dir / "rollvane" / "network.conf") << text; }

    std::filesystem::path dir;
    std::string saved;
    bool hadOld = false;
};

TEST_F(Settings, LiveInTheUserConfigDirectoryWithDefaultsForThisMachine) {
    EXPECT_EQ(NetworkSettings::defaultPath(), (dir / "rollvane" / "network.conf").string());
    std::vector<std::string> lines;
    auto report = [&](const std::string& l) { lines.push_back(l); };
    NetworkSettings none = NetworkSettings::load(NetworkSettings::defaultPath(), report);
    EXPECT_EQ(none.serverAddress, "127.0.0.1");
    EXPECT_EQ(none.serverPort, proto::kDefaultPort);
    EXPECT_TRUE(lines.empty()) << "no file is no fault";

    write("# my server\nserver_address = 10.0.0.5\nserver_port=5001\ntimeout_ms = 2500\njoin_lobby = true\n");
    NetworkSettings s = NetworkSettings::load(NetworkSettings::defaultPath(), report);
    EXPECT_EQ(s.serverAddress, "10.0.0.5");
    EXPECT_EQ(s.serverPort, 5001);
    EXPECT_EQ(s.timeoutMs, 2500u);
    EXPECT_TRUE(s.joinLobby);
    EXPECT_TRUE(lines.empty());
}

TEST_F(Settings, MalformedFileGivesOneLogLineAndTheDefaults) {
    // The last text has a valid port before its bad timeout, and the port must still be the
    // default: one bad line discards the whole file.
    for (const char* text : {"server_port = 99999\n", "server_address 10.0.0.1\n", "colour = red\n",
                             "join_lobby = yes\n", "server_port = 5001\ntimeout_ms = -4\n"}) {
        write(text);
        Engine e;
        auto& net = e.addSystem<NetworkClient>();  // reads the file when added
        EXPECT_EQ(net.settings().serverPort, proto::kDefaultPort) << text;
        EXPECT_EQ(net.settings().serverAddress, "127.0.0.1") << text;
        EXPECT_EQ(e.log().countContaining("Network settings"), 1u) << text;
        EXPECT_EQ(e.log().countContaining("using the defaults"), 1u) << text;
    }
}

}  // namespace
}  // namespace rv::net
