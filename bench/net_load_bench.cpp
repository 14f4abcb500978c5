// Load on the room service. A driver (this process) opens client connections in pairs, each pair
// in a room of its own on one of the shards (server processes), and runs a match's traffic with
// every client's phase drawn at random, as real players do not tick in step:
//
//   game traffic (mode 0): the master's ten pins stream their pose in one message 10 times a
//     second, and each player sends a remote call every 0.4 s;
//   per-message traffic (mode 1): one message per pin update, 100 a second per room, and each
//     player sends 2 remote calls a second.
//
// The clients speak the protocol directly on raw ENet peers, polled in a tight loop, so the
// figures are the server's and the loopback's rather than a client package's frame and send-rate
// waits; ENet's throttle is off on the driver's peers, so what is lost is lost by the server or
// the loopback. Each shard runs pinned to a core of its own, picked as the least busy of the
// machine's cores at the start of the run; the driver keeps off those cores. Latency is
// send-to-receive on the driver's one monotonic clock. Per run: clients, rooms, shards, relayed
// messages/s, datagrams in and out per client per second, server CPU (cores, and cpu-seconds per
// 1,000 relayed), p50/p99/p99.9 of call and stream latency, RSS, lost calls and lost stream
// messages, and how busy the whole machine was.
//
//   build/release/bench/rv_net_load_bench --benchmark_filter='ServerLoad/clients:2000/shards:1/mode:0'
//       --benchmark_counters_tabular=true
//   RV_LOAD_SECONDS=30 ...   (the measured window, default 15 s)
//   RV_LOAD_SERVER_ARGS='--round-budget-ms 1' ...   (more settings for the shards)
//   RV_LOAD_REDIS=1 ...      (the shards list their rooms in a redis-server of the run's own)
//
// In-process micro benchmarks of the service's relay path come first.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "platform/net/protocol.h"
#include "platform/net/values.h"
#include "redis_process.h"
#include "redis_room_directory.h"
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
double percentile(std::vector<float>& v, double p) {
    if (v.empty()) return 0;
    auto k = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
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

// The machine's own floor for one datagram on the loopback: one socket sends 60-byte datagrams
// in batches of 32 (sendmmsg, as a shard flushes a round) to `receivers` sockets that a thread
// on another core drains with recvmmsg. The time is the sender's: on the loopback the sender
// also pays for delivering each datagram into the receiver's socket. A relayed message costs a
// shard at least one datagram in and one out on top of ENet and the service.
void BM_LoopbackDatagramFloor(benchmark::State& state) {
    const int receivers = static_cast<int>(state.range(0));
    std::vector<int> in;
    std::vector<sockaddr_in> to;
    for (int i = 0; i < receivers; ++i) {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        int big = 8 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        in.push_back(fd);
        to.push_back(a);
    }
    std::atomic<bool> stop{false};
    std::atomic<long> received{0};
    std::thread drain([&] {
        std::vector<char> buf(32 * 64);
        std::vector<mmsghdr> msgs(32);
        std::vector<iovec> iov(32);
        for (int i = 0; i < 32; ++i) {
            iov[static_cast<std::size_t>(i)] = {&buf[static_cast<std::size_t>(i) * 64], 64};
            msgs[static_cast<std::size_t>(i)].msg_hdr = {};
            msgs[static_cast<std::size_t>(i)].msg_hdr.msg_iov = &iov[static_cast<std::size_t>(i)];
            msgs[static_cast<std::size_t>(i)].msg_hdr.msg_iovlen = 1;
        }
        while (!stop.load(std::memory_order_relaxed))
            for (int fd : in)
                for (int r; (r = recvmmsg(fd, msgs.data(), 32, MSG_DONTWAIT, nullptr)) > 0;)
                    received += r;
    });
    int out = socket(AF_INET, SOCK_DGRAM, 0);
    char payload[60] = {};
    std::vector<mmsghdr> msgs(32);
    iovec iov{payload, sizeof payload};
    for (std::size_t i = 0; i < msgs.size(); ++i) {
        msgs[i].msg_hdr = {};
        msgs[i].msg_hdr.msg_name = &to[i % to.size()];
        msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        msgs[i].msg_hdr.msg_iov = &iov;
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    long sent = 0;
    auto threadCpu = [] {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double cpu0 = threadCpu();
    for (auto _ : state) {
        int r = sendmmsg(out, msgs.data(), static_cast<unsigned>(msgs.size()), 0);
        if (r > 0) sent += r;
        // Keeps the receivers' queues short, as the clients' are (a wait that costs no CPU).
        while (sent - received.load(std::memory_order_relaxed) > 4096)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const double cpu = threadCpu() - cpu0;
    stop = true;
    drain.join();
    close(out);
    for (int fd : in)
        close(fd);
    state.SetItemsProcessed(sent);
    state.counters["sender_us_per_datagram"] = sent > 0 ? cpu * 1e6 / static_cast<double>(sent) : 0;
    state.counters["received"] = static_cast<double>(received.load());
}
BENCHMARK(BM_LoopbackDatagramFloor)->ArgName("receivers")->Arg(4)->Arg(64);

// ---------------------------------------------------------------- [SECTION] the machine

// Busy and total jiffies of every CPU, from /proc/stat.
struct CpuTimes {
    std::vector<unsigned long long> busy, total;
};
CpuTimes readCpuTimes() {
    CpuTimes t;
    std::ifstream f("/proc/stat");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] == ' ') continue;
        std::istringstream in(line);
        std::string name;
        unsigned long long v[8] = {};
        in >> name;
        for (auto& x : v)
            in >> x;
        unsigned long long idle = v[3] + v[4];
        unsigned long long total = 0;
        for (auto x : v)
            total += x;
        t.busy.push_back(total - idle);
        t.total.push_back(total);
    }
    return t;
}
// Cores' worth of CPU the whole machine used between two readings.
double busyCores(const CpuTimes& a, const CpuTimes& b) {
    unsigned long long busy = 0, total = 0;
    for (std::size_t i = 0; i < std::min(a.busy.size(), b.busy.size()); ++i) {
        busy += b.busy[i] - a.busy[i];
        total += b.total[i] - a.total[i];
    }
    return total ? static_cast<double>(busy) / static_cast<double>(total) * static_cast<double>(a.busy.size())
                 : 0;
}
// The `n` least busy CPUs this process may run on, measured over half a second.
std::vector<int> idlestCpus(int n) {
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof allowed, &allowed);
    CpuTimes a = readCpuTimes();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    CpuTimes b = readCpuTimes();
    std::vector<std::pair<double, int>> load;
    for (std::size_t i = 0; i < std::min(a.busy.size(), b.busy.size()); ++i) {
        if (!CPU_ISSET(i, &allowed)) continue;
        double total = static_cast<double>(b.total[i] - a.total[i]);
        load.push_back(
            {total > 0 ? static_cast<double>(b.busy[i] - a.busy[i]) / total : 0, static_cast<int>(i)});
    }
    std::sort(load.begin(), load.end());
    std::vector<int> out;
    for (int i = 0; i < n && i < static_cast<int>(load.size()); ++i)
        out.push_back(load[static_cast<std::size_t>(i)].second);
    return out;
}
double loadAverage() {
    std::ifstream f("/proc/loadavg");
    double l = 0;
    f >> l;
    return l;
}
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
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ---------------------------------------------------------------- [SECTION] the match clients

enum Phase { kIdle, kCreators, kJoiners, kRun, kDrain, kExit };

struct Traffic {
    double callPeriod;    // seconds between one player's remote calls
    double streamPeriod;  // seconds between the master's stream messages
    int entriesPerMessage;
};
constexpr Traffic kTraffic[2] = {{0.4, 0.1, 10}, {0.5, 0.01, 1}};
constexpr int kPins = 10;

struct Shared {
    std::atomic<int> phase{kIdle};
    std::atomic<int> creatorsInRoom{0}, paired{0}, connected{0};
    std::atomic<int> creatorsRefused{0}, refused{0};  // connections that never got through
    std::atomic<int> full{0};                         // ... of them refused as "server full"
    std::atomic<std::int64_t> windowStart{0}, windowEnd{0};
    Traffic traffic{};
};

struct DriverStats {
    std::uint64_t callsSent = 0, callsReceived = 0, streamSent = 0, streamReceived = 0, disconnects = 0;
    std::vector<float> callMs, streamMs;
};

struct SimClient {
    ENetPeer* peer = nullptr;
    std::uint16_t port = 0;
    bool creator = false;
    enum { kConnecting, kWelcomed, kAsked, kAlone, kPaired, kGone } state = kConnecting;
    std::int32_t actor = 0;
    bool pinsMade = false, scheduled = false;
    double nextTry = 0, nextCall = 0, nextStream = 0, nextPing = 0;
    std::uint32_t sequence = 0;
    int pinCursor = 0;
};

NetArgs stamp(std::int64_t t) {
    return {static_cast<std::int32_t>(t >> 32), static_cast<std::int32_t>(t & 0xFFFFFFFF)};
}
bool readStamp(const NetArgs& v, std::size_t at, std::int64_t* t) {
    if (v.size() < at + 2) return false;
    auto* hi = std::get_if<std::int32_t>(&v[at]);
    auto* lo = std::get_if<std::int32_t>(&v[at + 1]);
    if (!hi || !lo) return false;
    *t = (static_cast<std::int64_t>(*hi) << 32) | static_cast<std::uint32_t>(*lo);
    return true;
}

class Driver {
  public:
    Driver(Shared& shared, std::vector<std::uint16_t> ports, int seed) : shared_(shared), rng_(seed) {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            SimClient c;
            c.port = ports[i];
            c.creator = i % 2 == 0;
            clients_.push_back(c);
        }
        host_ = enet_host_create(nullptr, clients_.size(), proto::kChannelCount, 0, 0);
        if (host_) {
            host_->checksum = enet_crc32;
            enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, 8 * 1024 * 1024);
            enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, 8 * 1024 * 1024);
        }
    }
    ~Driver() {
        if (host_) enet_host_destroy(host_);
    }
    DriverStats stats;

    void run() {
        if (!host_) return;
        double start = seconds();
        std::size_t nextConnect = 0;
        while (shared_.phase.load(std::memory_order_relaxed) != kExit) {
            double now = seconds();
            // Connects spread at 1,000 a second per driver, so the ramp is no flood.
            while (nextConnect < clients_.size() && now - start >= static_cast<double>(nextConnect) / 1000.0)
                connect(clients_[nextConnect++]);
            int phase = shared_.phase.load(std::memory_order_relaxed);
            for (auto& c : clients_)
                tick(c, phase, now);
            ENetEvent ev;
            int r = enet_host_service(host_, &ev, 1);
            while (r > 0) {
                handle(ev, phase);
                r = enet_host_check_events(host_, &ev);
                if (r == 0) r = enet_host_service(host_, &ev, 0);
            }
        }
        for (auto& c : clients_)
            if (c.peer && c.state != SimClient::kGone) enet_peer_disconnect_now(c.peer, 0);
        enet_host_flush(host_);
    }

  private:
    double seconds() const { return static_cast<double>(nowNs()) / 1e9; }
    void connect(SimClient& c) {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = c.port;
        c.peer = enet_host_connect(host_, &a, proto::kChannelCount, 0);
        if (c.peer) {
            c.peer->data = &c;
            enet_peer_timeout(c.peer, ENET_PEER_TIMEOUT_LIMIT, 20000, 20000);
        }
    }
    void send(SimClient& c, const proto::ClientMessage& m, std::uint8_t channel = proto::kReliableChannel) {
        Bytes b = proto::encode(m);
        ENetPacket* p = enet_packet_create(
            b.data(), b.size(), channel == proto::kReliableChannel ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (enet_peer_send(c.peer, channel, p) != 0) enet_packet_destroy(p);
    }
    void pair(SimClient& c) {
        if (c.state != SimClient::kPaired) shared_.paired.fetch_add(1);
        c.state = SimClient::kPaired;
    }

    void tick(SimClient& c, int phase, double now) {
        // A client pings as the package does, so a waiting one is not taken for a silent one.
        if (c.state != SimClient::kConnecting && c.state != SimClient::kGone && now >= c.nextPing) {
            send(c, proto::Ping{static_cast<std::uint64_t>(nowNs() / 1000)});
            c.nextPing = now + 2;
        }
        if (c.state == SimClient::kWelcomed && phase >= kJoiners && now >= c.nextTry) {
            send(c, proto::JoinRandom{"joiner", {}});
            c.state = SimClient::kAsked;
        }
        if (c.state != SimClient::kPaired) return;
        if (c.creator && !c.pinsMade) {
            for (int i = 0; i < kPins; ++i)
                send(c, proto::Instantiate{proto::firstViewIdOf(c.actor) + 1 + static_cast<std::uint64_t>(i),
                                           1,
                                           "Pin",
                                           Vec3{static_cast<float>(i) * 0.3f, 0.2f, 18},
                                           Quat{},
                                           0,
                                           {}});
            c.pinsMade = true;
        }
        if (phase != kRun) return;
        const Traffic& t = shared_.traffic;
        if (!c.scheduled) {
            // Each player's phase is its own: the first call and stream tick fall anywhere in a period.
            std::uniform_real_distribution<double> u(0, 1);
            c.nextCall = now + u(rng_) * t.callPeriod;
            c.nextStream = now + u(rng_) * t.streamPeriod;
            c.scheduled = true;
        }
        if (now >= c.nextCall) {
            send(c, proto::Rpc{1, "Beat", proto::RpcTargetCode::Others, encodeValues(stamp(nowNs()))});
            ++stats.callsSent;
            c.nextCall += t.callPeriod;
            if (c.nextCall < now) c.nextCall = now + t.callPeriod;  // a stalled driver does not burst
        }
        if (c.creator && now >= c.nextStream) {
            proto::StreamBatch batch{++c.sequence, {}};
            std::int64_t ts = nowNs();
            for (int i = 0; i < t.entriesPerMessage; ++i) {
                std::uint64_t view =
                    proto::firstViewIdOf(c.actor) + 1 + static_cast<std::uint64_t>(c.pinCursor);
                c.pinCursor = (c.pinCursor + 1) % kPins;
                NetArgs pose{Vec3{1, 0.2f, 18}, Quat{}};
                if (i == 0) {
                    NetArgs s = stamp(ts);
                    pose.insert(pose.end(), s.begin(), s.end());
                }
                batch.entries.push_back({view, encodeValues(pose)});
            }
            send(c, batch, proto::kStreamChannel);
            ++stats.streamSent;
            c.nextStream += t.streamPeriod;
            if (c.nextStream < now) c.nextStream = now + t.streamPeriod;
        }
    }

    void sample(std::vector<float>& into, std::int64_t sentAt) {
        if (sentAt < shared_.windowStart.load(std::memory_order_relaxed)) return;
        std::int64_t end = shared_.windowEnd.load(std::memory_order_relaxed);
        if (end != 0 && sentAt >= end) return;
        into.push_back(static_cast<float>(static_cast<double>(nowNs() - sentAt) / 1e6));
    }

    void handle(ENetEvent& ev, int phase) {
        auto* c = static_cast<SimClient*>(ev.peer->data);
        if (ev.type == ENET_EVENT_TYPE_CONNECT && c) {
            shared_.connected.fetch_add(1);
            // The driver's own sends are never thinned by ENet's throttle, so every stream message
            // lost is lost on the server's side or the loopback's.
            enet_peer_throttle_configure(ev.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
            send(*c, proto::Hello{proto::kProtocolVersion, "load_v1"});
        } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT && c) {
            if (c->state == SimClient::kConnecting && proto::portWithRoomOf(ev.data) != 0) {
                // A full port of the shard names another with room, as the package follows it.
                c->port = proto::portWithRoomOf(ev.data);
                connect(*c);
                return;
            }
            if (proto::disconnectCodeOf(ev.data) == proto::DisconnectCode::ServerFull)
                shared_.full.fetch_add(1);
            if (c->state != SimClient::kConnecting) {
                ++stats.disconnects;
            } else {
                shared_.refused.fetch_add(1);
                if (c->creator) shared_.creatorsRefused.fetch_add(1);
            }
            c->state = SimClient::kGone;
        } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
            if (c) received(*c, {ev.packet->data, ev.packet->dataLength}, phase);
            enet_packet_destroy(ev.packet);
        }
    }

    void received(SimClient& c, ByteView bytes, int phase) {
        auto m = proto::decodeServerMessage(bytes);
        if (!m) return;
        if (auto* s = std::get_if<proto::StreamRelay>(&*m)) {
            ++stats.streamReceived;
            std::int64_t t = 0;
            if (!s->entries.empty()) {
                auto v = decodeValues(s->entries.front().values);
                if (v && readStamp(*v, 2, &t)) sample(stats.streamMs, t);
            }
        } else if (auto* r = std::get_if<proto::RpcRelay>(&*m)) {
            ++stats.callsReceived;
            std::int64_t t = 0;
            auto v = decodeValues(r->args);
            if (v && readStamp(*v, 0, &t)) sample(stats.callMs, t);
        } else if (std::holds_alternative<proto::Welcome>(*m)) {
            if (c.creator) send(c, proto::CreateRoom{proto::RoomOptions{2, true, true, ""}, "creator", {}});
            c.state = c.creator ? SimClient::kAsked : SimClient::kWelcomed;
        } else if (auto* j = std::get_if<proto::RoomJoined>(&*m)) {
            c.actor = j->localActor;
            if (j->players.size() >= 2) {
                pair(c);
            } else {
                c.state = SimClient::kAlone;
                if (c.creator) shared_.creatorsInRoom.fetch_add(1);
            }
        } else if (std::holds_alternative<proto::PlayerEntered>(*m)) {
            pair(c);
        } else if (std::holds_alternative<proto::JoinRandomFailed>(*m)) {
            c.state = SimClient::kWelcomed;
            c.nextTry = seconds() + 0.25;
        }
        (void)phase;
    }

    Shared& shared_;
    std::mt19937 rng_;
    std::vector<SimClient> clients_;
    ENetHost* host_ = nullptr;
};

// ---------------------------------------------------------------- [SECTION] the run

struct Status {
    double clients = 0, rooms = 0, players = 0, in = 0, relayed = 0, handshakesExpired = 0;
    double datagramsIn = 0, datagramsOut = 0;  // per second
};
Status parseStatus(const std::string& line) {
    Status s;
    auto at = line.find("status:");
    if (at != std::string::npos)
        std::sscanf(line.c_str() + at,
                    "status: %lf clients, %lf rooms, %lf players in rooms, %lf msg/s in, %lf msg/s relayed",
                    &s.clients, &s.rooms, &s.players, &s.in, &s.relayed);
    auto expired = line.find(" handshakes expired");
    if (expired != std::string::npos) {
        auto start = line.rfind(", ", expired);
        if (start != std::string::npos) s.handshakesExpired = std::atof(line.c_str() + start + 2);
    }
    auto walked = line.find(" peer slots walked, ");
    if (walked != std::string::npos)
        std::sscanf(line.c_str() + walked, " peer slots walked, %lf datagrams/s in, %lf datagrams/s out",
                    &s.datagramsIn, &s.datagramsOut);
    return s;
}

// ---------------------------------------------------------------- [SECTION] a Redis directory

// Rooms listed in the run's own redis-server (started through server::RedisProcess, nothing
// saved, killed at the end): the shards keep their leases and rooms in it as in production.
std::size_t roomsListedIn(const server::RedisProcess& redis) {
    server::RedisRoomDirectory view({"127.0.0.1", redis.port(), "rv:", std::chrono::milliseconds(500),
                                     std::chrono::milliseconds(2000), std::chrono::milliseconds(0)});
    auto r = view.rooms(nullptr);
    return r ? r->size() : 0;
}

void BM_ServerLoad(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0)) / 2 * 2;
    const int shards = std::max<int>(1, static_cast<int>(state.range(1)));
    const int mode = std::clamp<int>(static_cast<int>(state.range(2)), 0, 1);
    // Clients a shard takes (0: room for every client of the run); past it, "server full".
    const int capacity =
        state.range(3) > 0 ? static_cast<int>(state.range(3)) : std::max(4095, clients / shards + 64);
    double window = 15;
    if (const char* w = std::getenv("RV_LOAD_SECONDS")) window = std::max(1.0, std::atof(w));
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);

    cpu_set_t saved;
    sched_getaffinity(0, sizeof saved, &saved);
    for (auto _ : state) {
        // The shards take the idlest cores; the driver runs on the rest.
        std::vector<int> serverCpus = idlestCpus(shards);
        cpu_set_t driverSet = saved;
        for (int cpu : serverCpus)
            CPU_CLR(cpu, &driverSet);
        sched_setaffinity(0, sizeof driverSet, &driverSet);

        std::unique_ptr<server::RedisProcess> redis;
        if (const char* r = std::getenv("RV_LOAD_REDIS"); r && *r == '1') {
            redis = std::make_unique<server::RedisProcess>();
            if (!redis->start()) {
                state.SkipWithError("redis-server did not start (scripts/setup installs it)");
                sched_setaffinity(0, sizeof saved, &saved);
                return;
            }
        }
        std::vector<std::unique_ptr<ServerProcess>> servers;
        std::vector<std::uint16_t> shardPorts;
        for (int s = 0; s < shards; ++s) {
            // Every client here comes from one address: the per-address limits stand aside.
            std::vector<std::string> args{
                "--address", "127.0.0.1", "--port", "0", "--peers", std::to_string(capacity), "--timeout-ms",
                "20000", "--status-interval", "0", "--peers-per-address", "4095",
                "--address-connects-per-second", "100000", "--connects-per-second", "100000",
                // rooms made early in a long ramp still take their joiner
                "--random-join-window", "3600"};
            if (redis) args.insert(args.end(), {"--redis", redis->address()});
            // RV_LOAD_SERVER_ARGS: more settings for the shards, words split at spaces.
            if (const char* extra = std::getenv("RV_LOAD_SERVER_ARGS")) {
                std::istringstream words(extra);
                for (std::string w; words >> w;)
                    args.push_back(w);
            }
            servers.push_back(std::make_unique<ServerProcess>(
                RV_SERVER_BINARY, args, serverCpus[static_cast<std::size_t>(s) % serverCpus.size()]));
            if (servers.back()->port() == 0) {
                state.SkipWithError("a shard did not start");
                sched_setaffinity(0, sizeof saved, &saved);
                return;
            }
            shardPorts.push_back(servers.back()->port());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        Shared shared;
        shared.traffic = kTraffic[mode];
        // A driver thread for every 1,000 clients, but no more than the driver has cores: a thread
        // that waits for a core holds back what it has received, and that would count as the
        // server's latency. A pair's two clients share a thread and a shard.
        const int driverCores = std::max(1, CPU_COUNT(&driverSet));
        int threads = std::clamp(clients / 1000, std::min(2, driverCores), std::min(8, driverCores));
        std::vector<std::vector<std::uint16_t>> plan(static_cast<std::size_t>(threads));
        for (int pairIndex = 0; pairIndex < clients / 2; ++pairIndex) {
            auto& p = plan[static_cast<std::size_t>(pairIndex % threads)];
            std::uint16_t port = shardPorts[static_cast<std::size_t>(pairIndex % shards)];
            p.push_back(port);
            p.push_back(port);
        }
        std::vector<std::unique_ptr<Driver>> drivers;
        for (int t = 0; t < threads; ++t)
            drivers.push_back(std::make_unique<Driver>(shared, plan[static_cast<std::size_t>(t)], 1234 + t));
        std::vector<std::thread> running;
        for (auto& d : drivers)
            running.emplace_back([&d] { d->run(); });

        auto waitFor = [&](auto pred, double seconds) {
            auto end = Clock::now() + std::chrono::duration<double>(seconds);
            while (Clock::now() < end && !pred())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return pred();
        };
        shared.phase = kCreators;
        // Past a shard's capacity some connections never get through; the run goes on with the
        // rooms that were made, and reports how many were turned away.
        bool created = waitFor(
            [&] { return shared.creatorsInRoom.load() + shared.creatorsRefused.load() >= clients / 2; }, 60);
        shared.phase = kJoiners;
        // Every room full, or (past capacity, where some joiners never get through) no new pair for 5 s.
        int lastPaired = -1;
        auto lastChange = Clock::now();
        bool paired = waitFor(
            [&] {
                int p = shared.paired.load();
                if (p != lastPaired) lastPaired = p, lastChange = Clock::now();
                return p >= 2 * shared.creatorsInRoom.load() ||
                       (p > 0 && Clock::now() - lastChange > std::chrono::seconds(5));
            },
            60);
        std::this_thread::sleep_for(std::chrono::seconds(1));  // pins made
        shared.phase = kRun;
        std::this_thread::sleep_for(std::chrono::seconds(3));  // warm-up

        for (auto& s : servers)
            s->status();  // opens each shard's window
        std::vector<double> cpu0;
        for (auto& s : servers)
            cpu0.push_back(s->cpuSeconds());
        double driverCpu0 = processCpuSeconds();
        long udp0 = udpReceiveBufferErrors();
        CpuTimes machine0 = readCpuTimes();
        double loadAvg0 = loadAverage();
        auto t0 = Clock::now();
        shared.windowStart = nowNs();
        std::this_thread::sleep_for(std::chrono::duration<double>(window));
        shared.windowEnd = nowNs();
        Status total;
        double serverCpu = 0;
        long rssKb = 0;
        for (std::size_t s = 0; s < servers.size(); ++s) {
            Status st = parseStatus(servers[s]->status());
            total.clients += st.clients;
            total.rooms += st.rooms;
            total.relayed += st.relayed;
            total.in += st.in;
            total.handshakesExpired += st.handshakesExpired;
            total.datagramsIn += st.datagramsIn;
            total.datagramsOut += st.datagramsOut;
            serverCpu += servers[s]->cpuSeconds() - cpu0[s];
            rssKb += servers[s]->rssKb();
        }
        double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        double driverCpu = processCpuSeconds() - driverCpu0;
        double machineBusy = busyCores(machine0, readCpuTimes());
        long udpDrops = udpReceiveBufferErrors() - udp0;

        shared.phase = kDrain;  // nothing new is sent; what is in flight arrives
        std::this_thread::sleep_for(std::chrono::seconds(3));
        shared.phase = kExit;
        for (auto& t : running)
            t.join();
        DriverStats all;
        for (auto& d : drivers) {
            all.callsSent += d->stats.callsSent;
            all.callsReceived += d->stats.callsReceived;
            all.streamSent += d->stats.streamSent;
            all.streamReceived += d->stats.streamReceived;
            all.disconnects += d->stats.disconnects;
            all.callMs.insert(all.callMs.end(), d->stats.callMs.begin(), d->stats.callMs.end());
            all.streamMs.insert(all.streamMs.end(), d->stats.streamMs.begin(), d->stats.streamMs.end());
        }
        std::vector<std::string> serverLog;  // the shards' last words other than status lines
        for (auto& srv : servers)
            for (auto& line : srv->lines())
                if (line.find("status:") == std::string::npos) serverLog.push_back(line);
        if (serverLog.size() > 20) serverLog.erase(serverLog.begin(), serverLog.end() - 20);
        const double listed =
            redis ? static_cast<double>(roomsListedIn(*redis)) : 0;  // before the shards leave
        servers.clear();
        sched_setaffinity(0, sizeof saved, &saved);

        double relayedInWindow = total.relayed * wall;
        state.counters["clients"] = total.clients;
        state.counters["rooms"] = total.rooms;
        state.counters["clients_refused"] = shared.refused.load();
        state.counters["refused_full"] = shared.full.load();
        state.counters["handshakes_expired"] = total.handshakesExpired;
        state.counters["capacity"] = capacity * shards;
        state.counters["clients_unpaired"] = clients - shared.paired.load();
        state.counters["shards"] = shards;
        if (redis) state.counters["redis_rooms"] = listed;
        state.counters["msg_in_per_s"] = total.in;
        state.counters["relayed_per_s"] = total.relayed;
        // Datagrams each client costs the shards a second, both ways (ENet's own counts).
        state.counters["datagrams_in_per_client"] = total.clients > 0 ? total.datagramsIn / total.clients : 0;
        state.counters["datagrams_out_per_client"] =
            total.clients > 0 ? total.datagramsOut / total.clients : 0;
        state.counters["server_cpu_cores"] = serverCpu / wall;
        state.counters["cpu_s_per_1000_relayed"] =
            relayedInWindow > 0 ? serverCpu / (relayedInWindow / 1000) : 0;
        state.counters["call_p50_ms"] = percentile(all.callMs, 0.50);
        state.counters["call_p99_ms"] = percentile(all.callMs, 0.99);
        state.counters["call_p999_ms"] = percentile(all.callMs, 0.999);
        state.counters["stream_p50_ms"] = percentile(all.streamMs, 0.50);
        state.counters["stream_p99_ms"] = percentile(all.streamMs, 0.99);
        state.counters["stream_p999_ms"] = percentile(all.streamMs, 0.999);
        state.counters["rss_mb"] = static_cast<double>(rssKb) / 1024.0;
        state.counters["calls_lost"] =
            static_cast<double>(all.callsSent - std::min(all.callsSent, all.callsReceived));
        state.counters["stream_lost"] =
            static_cast<double>(all.streamSent - std::min(all.streamSent, all.streamReceived));
        state.counters["disconnects"] = static_cast<double>(all.disconnects);
        state.counters["udp_drops"] = static_cast<double>(udpDrops);
        state.counters["driver_cpu_cores"] = driverCpu / wall;
        state.counters["driver_threads"] = threads;
        state.counters["machine_busy_cores"] = machineBusy;
        state.counters["load_avg"] = loadAvg0;
        state.counters["server_cpu0"] = serverCpus.empty() ? -1 : serverCpus.front();
        if (!created || !paired) {
            // What the shards said about it.
            for (auto& line : serverLog)
                std::fputs(line.c_str(), stderr);
            state.SkipWithError(("the rooms were not all made and filled in time: " +
                                 std::to_string(shared.connected.load()) + " connected, " +
                                 std::to_string(shared.creatorsInRoom.load()) + " creators in a room, " +
                                 std::to_string(shared.paired.load()) + " paired")
                                    .c_str());
        }
    }
}
// Game traffic on one shard, up to and past one ENet host's 4,095 peers; a shard past its
// capacity; two and four shards; the per-message traffic on one shard.
BENCHMARK(BM_ServerLoad)
    ->ArgNames({"clients", "shards", "mode", "capacity"})
    ->Args({200, 1, 0, 0})
    ->Args({2000, 1, 0, 0})
    ->Args({4000, 1, 0, 0})
    ->Args({6000, 1, 0, 0})
    ->Args({8000, 1, 0, 0})
    ->Args({4400, 1, 0, 4000})
    ->Args({8000, 2, 0, 0})
    ->Args({12000, 2, 0, 0})
    ->Args({14000, 4, 0, 0})
    ->Args({16000, 4, 0, 0})
    ->Args({1000, 1, 1, 0})
    ->Args({2000, 1, 1, 0})
    ->Args({3000, 1, 1, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace rv::bench

BENCHMARK_MAIN();
