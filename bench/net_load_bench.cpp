// Load on the room service. A driver (this process) opens client connections in pairs, each pair
// in its own room running the traffic of a match: the master's ten pins stream their pose at the
// serialisation rate (10 per second), and both players send a remote call every 0.4 s. The
// server runs as a separate process pinned to one core. Reported for the server: rooms and
// clients held, messages in and relayed per second, CPU per 1,000 clients, memory per room; and
// relay latency, measured by a probe pair in a room of its own that polls without frame delays
// (p50/p99 for remote calls and stream updates), plus the match clients' own end-to-end latency,
// which adds their frame and send-rate waits. Every remote call sent is checked for arrival.
//
//   build/release/bench/rv_net_load_bench --benchmark_filter=ServerLoad/2000
//   RV_LOAD_SECONDS=30 ...   (length of the measured window, default 15)
//
// In-process micro benchmarks of the service's relay path come first.
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/core/engine.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"
#include "room_service.h"
#include "server_process.h"

using rv::server::ServerProcess;

namespace rv::bench {
namespace {

using namespace rv::net;
namespace proto = rv::net::proto;
using Clock = std::chrono::steady_clock;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}
NetArgs stamp() {
    std::int64_t t = nowNs();
    return {static_cast<std::int32_t>(t >> 32), static_cast<std::int32_t>(t & 0xFFFFFFFF)};
}
double msSince(std::int32_t hi, std::int32_t lo) {
    std::int64_t t = (static_cast<std::int64_t>(hi) << 32) | static_cast<std::uint32_t>(lo);
    return static_cast<double>(nowNs() - t) / 1e6;
}
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// ---------------------------------------------------------------- [SECTION] in-process relay

struct NullTransport : server::Transport {
    std::size_t bytes = 0;
    void send(server::ClientId, const Bytes& b, std::uint8_t) override { bytes += b.size(); }
    void drop(server::ClientId, proto::DisconnectCode) override {}
};

void pairUp(server::RoomService& s) {
    for (server::ClientId c : {1u, 2u}) {
        s.connected(c, 0);
        s.received(c, proto::encode(proto::ClientMessage(proto::Hello{proto::kProtocolVersion, "v"})), 0, 0);
    }
    s.received(1, proto::encode(proto::ClientMessage(proto::CreateRoom{})), 0, 0);
    s.received(2, proto::encode(proto::ClientMessage(proto::JoinRandom{})), 0, 0);
}

// One pin tick of a match: ten pose entries in one stream message, checked and relayed.
void BM_RelayPinTick(benchmark::State& state) {
    NullTransport t;
    server::ServiceLimits l;
    l.messagesPerSecond = l.bytesPerSecond = l.roomRelaysPerSecond = 1e12;
    l.messageBurst = l.byteBurst = l.roomRelayBurst = 1e12;
    server::RoomService s(t, l);
    pairUp(s);
    proto::StreamBatch batch{1, {}};
    for (int i = 0; i < 10; ++i) {
        std::uint64_t id = proto::firstViewIdOf(1) + 1 + static_cast<std::uint64_t>(i);
        s.received(1, proto::encode(proto::ClientMessage(proto::Instantiate{id, 1, "Pin", {}, {}, 0, {}})), 0,
                   0);
        batch.entries.push_back({id, encodeValues({Vec3{1, 2, 3}, Quat{}})});
    }
    Bytes msg = proto::encode(proto::ClientMessage(batch));
    for (auto _ : state)
        s.received(1, msg, proto::kStreamChannel, 0);
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_in"] = static_cast<double>(msg.size());
}
BENCHMARK(BM_RelayPinTick);

void BM_RelayRpc(benchmark::State& state) {
    NullTransport t;
    server::ServiceLimits l;
    l.messagesPerSecond = l.bytesPerSecond = l.roomRelaysPerSecond = 1e12;
    l.messageBurst = l.byteBurst = l.roomRelayBurst = 1e12;
    server::RoomService s(t, l);
    pairUp(s);
    Bytes msg = proto::encode(proto::ClientMessage(proto::Rpc{
        1, "OtherPlayerCalculateScore", proto::RpcTargetCode::Others, encodeValues({std::int32_t{7}})}));
    for (auto _ : state)
        s.received(1, msg, proto::kReliableChannel, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RelayRpc);

// ---------------------------------------------------------------- [SECTION] the match clients

enum Phase { kIdle, kCreators, kJoiners, kRun, kDrain, kExit };

struct ThreadStats {
    std::uint64_t sent = 0, received = 0, disconnects = 0;
    std::vector<double> latencyMs;
};

class PinPose : public Component, public StreamObserver {
  public:
    void awake() override { gameObject().getComponent<NetworkView>()->observe(this); }
    void onSerializeView(NetworkStream& s) override {
        if (s.isWriting()) {
            s.sendNext(gameObject().position());
            s.sendNext(gameObject().rotation());
        } else {
            s.receiveNext(pos);
            s.receiveNext(rot);
        }
    }
    Vec3 pos;
    Quat rot;
};

class LoadPlayer : public Component, public NetworkCallbacks {
  public:
    bool creator = false;
    const std::atomic<int>* phase = nullptr;
    ThreadStats* stats = nullptr;

    void awake() override {
        gameObject().getComponent<NetworkView>()->addRpc("Beat", this, &LoadPlayer::Beat);
        NetworkClient::of(engine())->addCallbacks(this);
    }
    void onDisconnected(DisconnectCause c) override {
        if (c != DisconnectCause::ClientRequest) ++stats->disconnects;
    }
    void update() override {
        NetworkClient* net = NetworkClient::of(engine());
        int p = phase->load(std::memory_order_relaxed);
        double t = engine().time().unscaledTime;
        if (!asked && p >= (creator ? kCreators : kJoiners)) {
            // Real players do not tick in step; spread the connects (and so the stream ticks).
            if (connectAt < 0) connectAt = t + engine().random().range(0, 1000) / 1000.0;
            if (t >= connectAt) {
                net->connect("load_v1");
                asked = true;
            }
        }
        if (net->state() == ClientState::Connected && t >= nextTry) {
            if (creator)
                net->createRoom(RoomOptions{2, true, true, ""});
            else
                net->joinRandomRoom();
            nextTry = t + 0.25;
        }
        if (!net->inRoom() || net->playerList().size() < 2) return;
        if (creator && !pinsMade) {
            for (int i = 0; i < 10; ++i)
                net->instantiate("Pin", Vec3{static_cast<float>(i) * 0.3f, 0.2f, 18}, Quat{});
            pinsMade = true;
        }
        if (p == kRun && t >= nextBeat) {
            gameObject().getComponent<NetworkView>()->rpcWith("Beat", RpcTarget::Others, stamp());
            ++stats->sent;
            nextBeat = t + 0.4;
        }
    }
    void Beat(int hi, int lo) {
        ++stats->received;
        stats->latencyMs.push_back(msSince(hi, lo));
    }

  private:
    bool asked = false, pinsMade = false;
    double connectAt = -1, nextTry = 0, nextBeat = 0;
};

GameObject* buildPin(Engine& e) {
    GameObject* o = e.createObject("Pin");
    o->addComponent<NetworkView>();
    o->addComponent<PinPose>();
    return o;
}

void driveClients(int first, int count, std::uint16_t port, const std::atomic<int>* phase,
                  ThreadStats* stats) {
    std::vector<std::unique_ptr<Engine>> engines;
    for (int i = first; i < first + count; ++i) {
        EngineConfig cfg;
        cfg.seed = static_cast<std::uint64_t>(i) + 1;
        auto e = std::make_unique<Engine>(cfg);
        NetworkSettings s;
        s.serverPort = port;
        s.connectTimeoutMs = 20000;
        s.timeoutMs = 20000;
        e->addSystem<NetworkClient>(s).setSendRate(60);
        e->registerTemplate("Pin", buildPin);
        GameObject* o = e->createObject("match");
        o->addComponent<NetworkView>()->setSceneViewId(1);
        auto* p = o->addComponent<LoadPlayer>();
        p->creator = i % 2 == 0;
        p->phase = phase;
        p->stats = stats;
        engines.push_back(std::move(e));
    }
    auto last = Clock::now();
    while (phase->load() != kExit) {
        auto now = Clock::now();
        double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        for (auto& e : engines)
            e->step(dt);
        if (Clock::now() - now < std::chrono::milliseconds(2))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& e : engines)
        NetworkClient::of(*e)->disconnect();
    for (int i = 0; i < 20; ++i) {
        for (auto& e : engines)
            e->step(0.01);
    }
}

// ---------------------------------------------------------------- [SECTION] the probe pair

struct Probe {
    std::vector<double> rpcMs, streamMs;
    std::uint64_t sent = 0, received = 0;
};

struct RawClient {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    std::vector<proto::ServerMessage> inbox;
    explicit RawClient(std::uint16_t port) {
        host = enet_host_create(nullptr, 1, proto::kChannelCount, 0, 0);
        host->checksum = enet_crc32;
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        peer = enet_host_connect(host, &a, proto::kChannelCount, 0);
    }
    ~RawClient() {
        enet_peer_disconnect_now(peer, 1);
        enet_host_destroy(host);
    }
    void send(const proto::ClientMessage& m, std::uint8_t ch = proto::kReliableChannel) {
        Bytes b = proto::encode(m);
        ENetPacket* p = enet_packet_create(b.data(), b.size(), ch == 0 ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (enet_peer_send(peer, ch, p) != 0) enet_packet_destroy(p);
        enet_host_flush(host);
    }
    bool connected = false;
    void poll() {
        ENetEvent ev;
        while (enet_host_service(host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                if (auto m = proto::decodeServerMessage({ev.packet->data, ev.packet->dataLength}))
                    inbox.push_back(std::move(*m));
                enet_packet_destroy(ev.packet);
            }
        }
    }
    template <class T>
    bool got() const {
        for (auto& m : inbox)
            if (std::holds_alternative<T>(m)) return true;
        return false;
    }
};

// Once the load is running, pairs two raw clients in a room of their own (every match room is
// full by then) and measures relay latency with a tight poll loop while the phase is kRun.
// Joining a loaded server fresh keeps the ramp-up's transients out of the transport's state.
void runProbe(std::uint16_t port, const std::atomic<int>* phase, Probe* out) {
    while (phase->load() < kRun)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RawClient a(port), b(port);
    auto pollUntil = [&](auto pred) {
        for (int i = 0; i < 20000 && !pred(); ++i) {
            a.poll();
            b.poll();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    pollUntil([&] { return a.connected && b.connected; });
    a.send(proto::Hello{proto::kProtocolVersion, "probe"});
    b.send(proto::Hello{proto::kProtocolVersion, "probe"});
    pollUntil([&] { return a.got<proto::Welcome>() && b.got<proto::Welcome>(); });
    a.send(proto::CreateRoom{proto::RoomOptions{2, true, true, ""}, "probe-a", {}});
    pollUntil([&] { return a.got<proto::RoomJoined>(); });
    b.send(proto::JoinRandom{"probe-b", {}});
    pollUntil([&] { return b.got<proto::RoomJoined>(); });
    std::int32_t actorA = 1;
    for (auto& m : a.inbox)
        if (auto* j = std::get_if<proto::RoomJoined>(&m)) actorA = j->localActor;
    std::uint64_t view = proto::firstViewIdOf(actorA) + 1;
    a.send(proto::Instantiate{view, 1, "Probe", {}, {}, 0, encodeValues({})});

    std::uint32_t seq = 0;
    auto nextRpc = Clock::now(), nextStream = Clock::now();
    while (phase->load() == kRun) {
        auto now = Clock::now();
        if (now >= nextRpc) {
            a.send(proto::Rpc{1, "Beat", proto::RpcTargetCode::Others, encodeValues(stamp())});
            ++out->sent;
            nextRpc = now + std::chrono::milliseconds(10);
        }
        if (now >= nextStream) {
            a.send(proto::StreamBatch{++seq, {proto::StreamEntry{view, encodeValues(stamp())}}},
                   proto::kStreamChannel);
            nextStream = now + std::chrono::milliseconds(20);
        }
        a.poll();
        b.inbox.clear();
        b.poll();
        for (auto& m : b.inbox) {
            if (auto* r = std::get_if<proto::RpcRelay>(&m)) {
                auto v = decodeValues(r->args);
                if (v && v->size() == 2) {
                    out->rpcMs.push_back(
                        msSince(std::get<std::int32_t>((*v)[0]), std::get<std::int32_t>((*v)[1])));
                    ++out->received;
                }
            } else if (auto* s = std::get_if<proto::StreamRelay>(&m)) {
                for (auto& e : s->entries) {
                    auto v = decodeValues(e.values);
                    if (v && v->size() == 2)
                        out->streamMs.push_back(
                            msSince(std::get<std::int32_t>((*v)[0]), std::get<std::int32_t>((*v)[1])));
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// ---------------------------------------------------------------- [SECTION] the run

// Datagrams the kernel dropped for want of receive-buffer space, machine-wide.
long udpReceiveBufferErrors() {
    std::ifstream f("/proc/net/snmp");
    std::string header, values;
    while (std::getline(f, header) && std::getline(f, values)) {
        if (header.rfind("Udp:", 0) != 0) continue;
        std::istringstream h(header), v(values);
        std::string name, val;
        while (h >> name && v >> val)
            if (name == "RcvbufErrors") return std::atol(val.c_str());
    }
    return 0;
}

struct Status {
    double clients = 0, rooms = 0, players = 0, in = 0, relayed = 0;
};
Status parseStatus(const std::string& line) {
    Status s;
    auto at = line.find("status:");
    if (at != std::string::npos)
        std::sscanf(line.c_str() + at,
                    "status: %lf clients, %lf rooms, %lf players in rooms, %lf msg/s in, %lf msg/s relayed",
                    &s.clients, &s.rooms, &s.players, &s.in, &s.relayed);
    return s;
}

void BM_ServerLoad(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    double window = 15;
    if (const char* w = std::getenv("RV_LOAD_SECONDS")) window = std::max(1.0, std::atof(w));
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    // The server has the last core to itself: the driver's threads keep to the others.
    cpu_set_t saved, driver;
    sched_getaffinity(0, sizeof saved, &saved);
    CPU_ZERO(&driver);
    for (int c = 0; c < cores - 1; ++c)
        CPU_SET(c, &driver);
    sched_setaffinity(0, sizeof driver, &driver);

    for (auto _ : state) {
        // Every client here comes from one address: the per-address limits stand aside.
        ServerProcess server(RV_SERVER_BINARY,
                             {"--address", "127.0.0.1", "--port", "0", "--peers", "4095", "--timeout-ms",
                              "20000", "--status-interval", "0", "--peers-per-address", "4095",
                              "--address-connects-per-second", "100000", "--connects-per-second", "100000"},
                             cores - 1);
        if (server.port() == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        long rssBase = server.rssKb();

        std::atomic<int> phase{kIdle};
        Probe probe;
        std::thread probeThread(runProbe, server.port(), &phase, &probe);

        int threads = std::clamp(cores / 2, 2, 8);
        std::vector<ThreadStats> stats(static_cast<std::size_t>(threads));
        std::vector<std::thread> drivers;
        int per = (clients + threads - 1) / threads;
        per += per % 2;  // pairs stay within a thread
        for (int t = 0, first = 0; t < threads && first < clients; ++t, first += per)
            drivers.emplace_back(driveClients, first, std::min(per, clients - first), server.port(), &phase,
                                 &stats[static_cast<std::size_t>(t)]);

        auto waitFor = [&](auto pred, double seconds) {
            auto end = Clock::now() + std::chrono::duration<double>(seconds);
            while (Clock::now() < end && !pred())
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            return pred();
        };
        phase = kCreators;
        bool created = waitFor([&] { return parseStatus(server.status()).rooms >= clients / 2; }, 60);
        phase = kJoiners;
        bool paired = waitFor([&] { return parseStatus(server.status()).players >= clients; }, 60);
        std::this_thread::sleep_for(std::chrono::seconds(2));  // pins made, streams flowing
        phase = kRun;
        std::this_thread::sleep_for(std::chrono::seconds(3));  // warm-up; the probe pairs
        for (auto& s : stats)
            s.latencyMs.clear();
        probe.rpcMs.clear();
        probe.streamMs.clear();

        server.status();  // opens the window
        double cpu0 = server.cpuSeconds();
        long udp0 = udpReceiveBufferErrors();
        auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(window));
        Status st = parseStatus(server.status());
        double cpu1 = server.cpuSeconds();
        double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        long rss = server.rssKb();
        long udpDrops = udpReceiveBufferErrors() - udp0;

        phase = kDrain;  // stop sending; let everything in flight arrive
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ThreadStats all;
        for (auto& s : stats) {
            all.sent += s.sent;
            all.received += s.received;
            all.disconnects += s.disconnects;
            all.latencyMs.insert(all.latencyMs.end(), s.latencyMs.begin(), s.latencyMs.end());
        }
        phase = kExit;
        for (auto& d : drivers)
            d.join();
        probeThread.join();

        double cpuShare = (cpu1 - cpu0) / wall;  // cores
        state.counters["clients"] = st.clients;
        state.counters["rooms"] = st.rooms;
        state.counters["msg_in_per_s"] = st.in;
        state.counters["msg_relayed_per_s"] = st.relayed;
        state.counters["server_cpu_cores"] = cpuShare;
        state.counters["cpu_per_1000_clients"] = cpuShare / (st.clients / 1000.0);
        state.counters["rss_mb"] = static_cast<double>(rss) / 1024.0;
        state.counters["kb_per_room"] = st.rooms > 0 ? static_cast<double>(rss - rssBase) / st.rooms : 0;
        state.counters["probe_rpc_p50_ms"] = percentile(probe.rpcMs, 0.50);
        state.counters["probe_rpc_p99_ms"] = percentile(probe.rpcMs, 0.99);
        state.counters["probe_stream_p50_ms"] = percentile(probe.streamMs, 0.50);
        state.counters["probe_stream_p99_ms"] = percentile(probe.streamMs, 0.99);
        state.counters["match_rpc_p50_ms"] = percentile(all.latencyMs, 0.50);
        state.counters["match_rpc_p99_ms"] = percentile(all.latencyMs, 0.99);
        state.counters["rpcs_sent"] = static_cast<double>(all.sent);
        state.counters["rpcs_lost"] = static_cast<double>(all.sent - std::min(all.sent, all.received));
        state.counters["disconnects"] = static_cast<double>(all.disconnects);
        state.counters["udp_drops_in_window"] = static_cast<double>(udpDrops);
        if (!created || !paired) state.SkipWithError("not every client got into a room");
    }
    sched_setaffinity(0, sizeof saved, &saved);
}
BENCHMARK(BM_ServerLoad)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(3000)
    ->Arg(4000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace rv::bench

BENCHMARK_MAIN();
