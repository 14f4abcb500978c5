// The real rollvane-server executable, started as a child process: two headless clients meet in
// a room through it, and hear when it stops.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net_world.h"
#include "server_process.h"

namespace rv::test {
namespace {

TEST(ServerExecutable, TwoHeadlessClientsMeetInARoomAndHearTheShutdown) {
    // Port 0 lets the system choose, so parallel runs do not collide; the chosen port is read back
    // from the process.
    auto server = std::make_unique<server::ServerProcess>(
        RV_SERVER_BINARY, std::vector<std::string>{"--address", "127.0.0.1", "--port", "0"}, -1);
    ASSERT_NE(server->port(), 0) << "the server prints the port it bound";

    std::vector<std::unique_ptr<Engine>> devices;
    std::vector<NetRecorder*> recorders;
    for (int i = 0; i < 2; ++i) {
        devices.push_back(std::make_unique<Engine>());
        net::NetworkSettings s;
        s.serverPort = server->port();
        devices.back()->addSystem<net::NetworkClient>(s);
        // The recorder comes after the client system, since its awake() registers with that
        // client.
        recorders.push_back(devices.back()->createObject("recorder")->addComponent<NetRecorder>());
    }
    auto net = [&](int i) { return net::NetworkClient::of(*devices[static_cast<std::size_t>(i)]); };
    // The server runs in its own process, so only the devices are stepped here. The sleep of 1 ms
    // gives it time to answer; 5000 turns make a limit of at least five seconds.
    auto runUntil = [&](auto pred) {
        for (int i = 0; i < 5000 && !pred(); ++i) {
            for (auto& d : devices)
                d->step(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pred();
    };
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(net(i)->connect("Rollvane_Debug_v1"));
    // Both clients have to be ready before either asks for a room.
    ASSERT_TRUE(runUntil([&] { return recorders[0]->saw("ready") && recorders[1]->saw("ready"); }));
    net(0)->createRoom();
    ASSERT_TRUE(runUntil([&] { return net(0)->inRoom(); }));
    net(1)->joinRandomRoom();
    // The creator is actor 1, so the client that joins is actor 2 and the creator records "entered
    // 2".
    ASSERT_TRUE(runUntil([&] { return recorders[0]->saw("entered 2") && net(1)->inRoom(); }));
    EXPECT_EQ(net(0)->room()->name, net(1)->room()->name);
    // Seen from the joiner, the creator is still master.
    EXPECT_EQ(net(1)->masterClient()->actorNumber, 1);

    std::string status = server->status();
    EXPECT_NE(status.find("2 clients, 1 rooms, 2 players in rooms"), std::string::npos) << status;
    server.reset();  // SIGINT: the server stops at once and says goodbye to its peers
    ASSERT_TRUE(runUntil([&] { return recorders[1]->saw("disconnected: server shut down"); }));
}

}  // namespace
}  // namespace rv::test
