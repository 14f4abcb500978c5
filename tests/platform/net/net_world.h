// A room service on loopback and client devices that talk to it, all in this thread: the
// server is polled between the devices' frames. Ports are chosen by the system (port 0).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "enet_server.h"
#include "platform/core/engine.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"

namespace rv::test {

// Records the package's callbacks as short strings ("ready", "joined", "entered 2", ...).
class NetRecorder : public Component, public net::NetworkCallbacks {
  public:
    std::vector<std::string> events;
    void awake() override { net::NetworkClient::of(engine())->addCallbacks(this); }
    bool saw(const std::string& e) const;
    std::size_t count(const std::string& e) const;

    void onConnected() override { events.push_back("connected"); }
    void onReadyForMatchmaking() override { events.push_back("ready"); }
    void onLobbyEntered() override { events.push_back("lobby"); }
    void onRandomJoinFailed(net::proto::ErrorCode, const std::string&) override {
        events.push_back("join failed");
    }
    void onRoomCreated() override { events.push_back("created"); }
    void onRoomCreateFailed(net::proto::ErrorCode, const std::string&) override {
        events.push_back("create failed");
    }
    void onRoomJoined() override { events.push_back("joined"); }
    void onRoomLeft() override { events.push_back("room left"); }
    void onPlayerEntered(const net::Player& p) override {
        events.push_back("entered " + std::to_string(p.actorNumber));
    }
    void onPlayerLeft(const net::Player& p) override {
        events.push_back("left " + std::to_string(p.actorNumber));
    }
    void onMasterSwitched(const net::Player& p) override {
        events.push_back("master " + std::to_string(p.actorNumber));
    }
    void onPlayerPropertiesChanged(const net::Player& p, const net::Properties&) override {
        events.push_back("properties " + std::to_string(p.actorNumber));
    }
    void onPlayerNicknameChanged(const net::Player& p) override {
        events.push_back("nickname " + std::to_string(p.actorNumber) + " " + p.nickName);
    }
    void onDisconnected(net::DisconnectCause c) override {
        events.push_back(std::string("disconnected: ") + net::toString(c));
    }
    void onPlayerAway(const net::Player& p, bool away) override {
        events.push_back((away ? "away " : "back ") + std::to_string(p.actorNumber));
    }
    void onConnectionInterrupted() override { events.push_back("interrupted"); }
    void onRoomRejoined() override { events.push_back("rejoined"); }
};

server::ServerConfig testServerConfig();

// A bare ENet client speaking the protocol by hand: for what a well-behaved client never sends.
class RawPeer {
  public:
    explicit RawPeer(std::uint16_t port);
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    void send(const net::proto::ClientMessage& m, std::uint8_t channel = net::proto::kReliableChannel);
    void sendBytes(const net::Bytes& b, std::uint8_t channel = net::proto::kReliableChannel);
    void service();
    bool connected = false;
    bool disconnected = false;
    std::uint32_t disconnectCode = 0;
    std::vector<net::proto::ServerMessage> received;
    template <class T>
    std::vector<T> all() const {
        std::vector<T> out;
        for (auto& m : received)
            if (auto* p = std::get_if<T>(&m)) out.push_back(*p);
        return out;
    }

  private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
};

class NetWorld {
  public:
    explicit NetWorld(server::ServerConfig config = testServerConfig());
    ~NetWorld();

    struct Device {
        std::unique_ptr<Engine> engine;
        net::NetworkClient* net;
        NetRecorder* recorder;
    };
    // A device with a client pointed at this world's server and a recorder registered.
    Device& add(const std::string& name = "device");
    Device& device(std::size_t i) { return *devices_[i]; }
    // A raw peer, connected and past the handshake with `version`.
    RawPeer& addRaw(const std::string& version = "v1");

    // One round: the server, then every device's frame.
    void pump();
    void pump(int rounds) {
        for (int i = 0; i < rounds; ++i)
            pump();
    }
    // Rounds until pred() holds; false after `realSeconds` of wall-clock time.
    bool pumpUntil(const std::function<bool()>& pred, double realSeconds = 5);

    // Connects with `version` and creates a room (create) or joins a random one.
    bool enter(Device& d, const std::string& version, bool create);

    server::EnetServer& server() { return *server_; }
    std::vector<std::string> serverLog;
    // Run at the start of every round (a relay between a device and the server, say).
    std::function<void()> beforeRound;
    bool serverLogged(const std::string& part) const;

  private:
    std::unique_ptr<server::EnetServer> server_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<std::unique_ptr<RawPeer>> raws_;
};

// Two raw peers paired in one room of `w`'s server.
struct RawPair {
    RawPeer* a;
    RawPeer* b;
};
RawPair pairUp(NetWorld& w);

// The log lines of a device that contain `part`.
std::size_t logCount(Engine& e, const std::string& part);

}  // namespace rv::test
