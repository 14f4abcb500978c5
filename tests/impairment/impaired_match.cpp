// Plays whole online matches between two devices and a real room service, all in this process,
// with a bad link between each device and the service (a UdpRelay: delay, jitter, loss, and an
// outage), in real time. Throws are scripted by pin counts, as the online tests script them.
// Alongside the match each device sends a probe remote call ten times a second on the same
// ordered channel as the game's calls; the other device checks their order and takes their
// latency. Probes go on while a device comes back into its room after a lost connection. Prints
// one summary: whether the match finished with the same sheets on both devices, and the probes'
// latency distribution and losses (with an outage, also for the probes sent outside it).
//
//   rv_impaired_match [--delay-ms 75] [--jitter-ms 15] [--loss 0.05] [--outage-at S]
//                     [--outage-seconds 20] [--seed N] [--max-minutes 12] [--timeout-ms 10000]
//   rv_impaired_match --relay-to PORT [link options]   only the relay, for game windows: it prints
//                     the port to point their network.conf at and runs until stopped
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "enet_server.h"
#include "impairment/udp_relay.h"
#include "lane/score_sheet.h"
#include "online/ball_script_multiplayer.h"
#include "online/game_manager_multiplayer.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"
#include "scenes/scenes.h"
#include "support/device.h"

namespace rv {
namespace {

using Clock = std::chrono::steady_clock;
// One steady clock serves both devices, the relay and the probes. A stamp made on one device can
// therefore be subtracted directly on the other.
const Clock::time_point kStart = Clock::now();
double seconds() {
    return std::chrono::duration<double>(Clock::now() - kStart).count();
}

// A remote call sent ten times a second to the other device, numbered and stamped.
class Probe : public Component {
  public:
    // Numbers start at 1, as the counter goes up before sending, so a last of 0 means that nothing
    // has arrived yet.
    std::int32_t sent = 0;
    std::int32_t last = 0;
    // These count what arrives here, that is, the other device's calls. A loss shows only as a gap
    // before a later call, so calls missing at the very end are not in lost.
    std::uint64_t received = 0, lost = 0, doubled = 0;
    std::vector<double> latencyMs;
    std::vector<double> sentAt;  // seconds(), one per latency
    double nextAt = 0;

    // The object needs its NetworkView before the probe is added, because the call is registered
    // on it here.
    void awake() override {
        gameObject().getComponent<net::NetworkView>()->addRpc("LatencyProbe", this, &Probe::onProbe);
    }
    // Called by Harness::pump after the device's steps, not by the engine.
    void tick() {
        net::NetworkClient* net = net::NetworkClient::of(engine());
        const double now = seconds();
        if (!net || !net->holdsRoom() || now < nextAt) return;
        // Counted from now and not from the planned time, so a late tick does not set off a burst
        // of calls to catch up.
        nextAt = now + 0.1;
        // The stamp is cut to whole milliseconds, which can make a latency read up to 1 ms too
        // long. As a 32-bit number it lasts for about 24 days.
        gameObject().getComponent<net::NetworkView>()->rpc("LatencyProbe", net::RpcTarget::Others, ++sent,
                                                           static_cast<std::int32_t>(now * 1000));
    }
    void onProbe(int seq, int sentMs) {
        ++received;
        // A repeated or late number leaves last alone and gives no latency. After 1, 2, 5 a late 4
        // counts as doubled, while the two losses noted at 5 stay.
        if (seq <= last) {
            ++doubled;
            return;
        }
        // With last at 4, an arriving 7 adds two losses, for 5 and 6.
        lost += static_cast<std::uint64_t>(seq - last - 1);
        last = seq;
        latencyMs.push_back(seconds() * 1000 - sentMs);
        sentAt.push_back(sentMs / 1000.0);
    }
};

// Times are in seconds except the timeout, and loss is a share from 0 to 1. A negative outageAt
// means no outage.
struct Options {
    double delay = 0.075, jitter = 0.015, loss = 0.05;
    double outageAt = -1, outageSeconds = 20;
    std::uint64_t seed = 1;
    double maxMinutes = 12;
    int relayTo = 0;
    std::uint32_t timeoutMs = 10000;  // the clients' and the server's silence timeout
};

// Never returns. The outage is counted from the start of the relay, as there is no match to count
// from.
int relayOnly(const Options& o) {
    test::UdpRelay relay(static_cast<std::uint16_t>(o.relayTo), test::Impairment{o.delay, o.jitter, o.loss},
                         o.seed);
    if (o.outageAt >= 0) relay.outage(seconds() + o.outageAt, seconds() + o.outageAt + o.outageSeconds);
    std::printf("relay: port %u to %d\n", relay.port(), o.relayTo);
    for (;;) {
        relay.pump(seconds());
        // The short sleep keeps the loop from taking a whole core while datagrams are held up by
        // well under a millisecond.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

class Harness {
  public:
    explicit Harness(const Options& o) : o_(o), rng_(o.seed) {
        server::ServerConfig c;
        c.address = "127.0.0.1";
        // Port 0 lets the system choose a free one, so several runs can go side by side. The relay
        // then asks the server which port it got.
        c.port = 0;
        c.statusInterval = 0;
        c.tickMs = 0;
        c.timeoutMs = o.timeoutMs;
        server_ = std::make_unique<server::EnetServer>(c, [](const std::string&) {});
        relay_ = std::make_unique<test::UdpRelay>(server_->port(),
                                                  test::Impairment{o.delay, o.jitter, o.loss}, o.seed);
        for (int i = 0; i < 2; ++i) {
            test::DeviceOptions d;
            d.physics = false;
            // Each device gets a seed of its own, derived from the run's seed so that it can be
            // repeated.
            d.seed = o.seed + static_cast<std::uint64_t>(i);
            net::NetworkSettings s;
            s.serverAddress = "127.0.0.1";
            // The devices connect to the relay's port, never to the server's, so all their traffic
            // crosses the bad link.
            s.serverPort = relay_->port();
            s.timeoutMs = o.timeoutMs;
            d.network = s;
            devices_.push_back(std::make_unique<test::Device>(d));
            lastStep_.push_back(seconds());
        }
    }

    test::Device& a() { return *devices_[0]; }
    test::Device& b() { return *devices_[1]; }
    static net::NetworkClient& net(test::Device& d) { return *net::NetworkClient::of(d.engine()); }
    // Null while the device is not in the online lane. The checks for a lost match rest on this.
    static GameManagerMultiplayer* gm(test::Device& d) {
        return GameManagerMultiplayer::instance(d.engine()).get();
    }

    // Everything runs on this one thread: server, relay and both devices move only while this is
    // called. Any wait must therefore go through runFor or runUntil; a plain sleep would stop the
    // network too.
    void pump() {
        const double now = seconds();
        server_->poll(0);
        relay_->pump(now);
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            if (now - lastStep_[i] < 1.0 / 60) continue;
            // Slow frames are cut into steps of at most 0.1 s, so game time keeps real time.
            double dt = now - lastStep_[i];
            lastStep_[i] = now;
            // A gap of 0.25 s becomes steps of 0.1, 0.1 and 0.05. The tiny bound keeps a rounding
            // remainder from causing one more step.
            while (dt > 1e-9) {
                const double step = std::min(dt, 0.1);
                devices_[i]->step(step);
                dt -= step;
            }
            // There is no probe until enter() has added it.
            if (Probe* p = probe(*devices_[i])) p->tick();
            const bool away = net(*devices_[i]).rejoining();
            // Only a change is noted, so an absence gives one line when it begins and one when it
            // ends.
            if (away != wasAway_[i]) {
                wasAway_[i] = away;
                absences_.push_back(std::string(i == 0 ? "A" : "B") +
                                    (away ? " lost its room at " : " was back at ") +
                                    std::to_string(now - began_) + " s");
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    void runFor(double s) {
        const double until = seconds() + s;
        while (seconds() < until)
            pump();
    }
    template <class Pred>
    bool runUntil(Pred pred, double s) {
        // The condition is looked at after each pump, so it always sees the state after at least
        // one.
        const double until = seconds() + s;
        while (seconds() < until) {
            pump();
            if (pred()) return true;
        }
        return false;
    }

    static Probe* probe(test::Device& d) {
        auto all = d->findObjectsOfType<Probe>();
        return all.empty() ? nullptr : all.front();
    }

    // Brings both devices into one room and then into the lane. They go one after the other: the
    // first must be in its room before the second joins a random one, or there would be none to
    // find. Each wait has its own limit, and running out of it returns false.
    bool enter() {
        const char* names[] = {"Ann", "Ben"};
        for (int i = 0; i < 2; ++i) {
            test::Device& d = *devices_[static_cast<std::size_t>(i)];
            if (!net(d).connect("Rollvane_Debug_v1")) return false;
            if (!runUntil([&] { return net(d).state() == net::ClientState::Connected; }, 10)) return false;
            net(d).setNickname(names[i]);
            if (i == 0)
                net(d).createRoom();
            else
                net(d).joinRandomRoom();
            if (!runUntil([&] { return net(d).inRoom(); }, 10)) return false;
        }
        // Being in the room is not enough; each device must also have heard of the other before
        // the lanes load.
        if (!runUntil([&] { return net(a()).playerList().size() == 2 && net(b()).playerList().size() == 2; },
                      10))
            return false;
        net(a()).loadScene(scenes::kOnlineLaneScene);
        net(b()).loadScene(scenes::kOnlineLaneScene);
        if (!runUntil([&] { return gm(a()) && gm(b()) && gm(a())->AllBallsFound && gm(b())->AllBallsFound; },
                      15))
            return false;
        // The probes are made only now, when both lanes are loaded and ready. Both use the same
        // view id, so that a call from one finds its counterpart on the other.
        for (auto& d : devices_) {
            GameObject* o = (*d)->createObject("LatencyProbe");
            o->addComponent<net::NetworkView>()->setSceneViewId(77);
            o->addComponent<Probe>();
        }
        return true;
    }

    // Goes by the first device's idea of whose turn it is, and takes Player_1 to be that device,
    // which created the room. Needs alive() to hold.
    test::Device& thrower() { return gm(a())->whoesTurn == GameManagerMultiplayer::Player_1 ? a() : b(); }
    test::Device& watcher() { return &thrower() == &a() ? b() : a(); }
    BallScript_Multiplayer* ballOf(test::Device& d) {
        GameManagerMultiplayer* g = gm(d);
        return (g->whoesTurn == GameManagerMultiplayer::Player_1 ? g->Player_1_Ball : g->Player_2_Ball).get();
    }

    // Both lanes still run (a device that lost the match goes back to the menu).
    bool alive() { return gm(a()) && gm(b()); }

    // Plays one throw in the order of a real one: wait for the ball, release it, fell pins, end
    // the throw, put the ball away, reset the lane. False means that a lane is gone or the ball
    // was not ready within 90 seconds. The lanes are checked again after every wait, because
    // either device may leave during it.
    bool playThrow() {
        auto ready = [&] {
            // Ends the wait at once when a lane is gone; the alive() test after it turns that into
            // a failure.
            if (!alive()) return true;
            BallScript_Multiplayer* ball = ballOf(thrower());
            if (!ball || ball->BallThrown) return false;
            Vec3 p = ball->gameObject().position(), s = BallScript_Multiplayer::kStartPosition;
            return std::abs(p.x - s.x) < 0.02f && std::abs(p.z - s.z) < 0.02f;
        };
        if (!runUntil(ready, 90) || !alive()) return false;
        runFor(1.2);
        if (!alive()) return false;
        // Thrower and watcher are settled once for the whole throw, since the turn may pass on
        // before the last calls below.
        test::Device& t = thrower();
        test::Device& o = watcher();
        GameManagerMultiplayer* g = gm(t);
        const bool p1 = g->whoesTurn == GameManagerMultiplayer::Player_1;
        const int frame = p1 ? g->Frame_Number_P1 : g->Frame_Number_P2;
        const int first = p1 ? g->round_1_Scored_P1 : g->round_1_Scored_P2;
        // After a first throw of 7, at most 3 pins are left. After a 10 the second throw has all
        // ten again, as has any first or third throw.
        const int most = frame == 2 && first < 10 ? 10 - first : 10;
        const int pins = std::uniform_int_distribution<int>(0, most)(rng_);
        Ref<BallScript_Multiplayer> ball = ballOf(t);
        ball->ReleaseTheBall();
        runFor(1.5);
        if (!alive()) return false;
        // Without physics neither lane sees pins fall, so both are told the same count.
        // RoundPlayed is called on the thrower alone.
        gm(t)->DownPins(pins);
        gm(o)->DownPins(pins);
        runFor(0.5);
        if (!alive()) return false;
        gm(t)->RoundPlayed();
        runFor(1.0);
        if (!alive() || !ball) return false;
        ball->DeActivateBall();
        runFor(1.0);
        if (!alive()) return false;
        gm(t)->ResetRound();
        gm(o)->ResetRound();
        ++throws_;
        return true;
    }

    // Returns the exit code: 0 only if the match finished and the sheets agree.
    int run() {
        std::printf("link: %.0f ms +- %.0f ms each way, %.1f%% loss each way, outage %s\n", o_.delay * 1000,
                    o_.jitter * 1000, o_.loss * 100,
                    o_.outageAt >= 0 ? (std::to_string(static_cast<int>(o_.outageSeconds)) + " s at " +
                                        std::to_string(static_cast<int>(o_.outageAt)) + " s")
                                           .c_str()
                                     : "none");
        if (!enter()) {
            std::printf("result: the devices never met in the lane\n");
            return 1;
        }
        const double began = seconds();
        // Match time starts once both devices are in the lane, so an outage never falls into
        // connecting.
        began_ = began;
        if (o_.outageAt >= 0) {
            outageFrom_ = began + o_.outageAt;
            outageTo_ = outageFrom_ + o_.outageSeconds;
            relay_->outage(outageFrom_, outageTo_);
        }
        bool stuck = false;
        while (!(gm(a()) && gm(b()) && gm(a())->gameover && gm(b())->gameover)) {
            // The time limit is tested between throws, so a run can go over it by the length of
            // one throw.
            if (!gm(a()) || !gm(b()) || seconds() - began > o_.maxMinutes * 60) {
                stuck = true;
                break;
            }
            if (!playThrow()) {
                stuck = true;
                break;
            }
        }
        // Gives calls still under way time to arrive before the counts are read. These five
        // seconds are part of the time reported.
        runFor(5);
        return report(stuck, seconds() - began);
    }

    int report(bool stuck, double took) {
        GameManagerMultiplayer* ga = gm(a());
        GameManagerMultiplayer* gb = gm(b());
        const bool finished = !stuck && ga && gb && ga->gameover && gb->gameover;
        // A device that has left the lane has no sheet, which counts as a difference. The null
        // tests also guard the cell comparison below.
        bool same = ga && gb && ga->Player_1_TotalScore == gb->Player_1_TotalScore &&
                    ga->Player_2_TotalScore == gb->Player_2_TotalScore &&
                    ga->Player_1_Rounds[9].total == gb->Player_1_Rounds[9].total;
        if (same)
            for (int r = 0; r < 10; ++r)
                for (auto [x, y] : {std::pair{ga->Player_1_ScoreTable.get(), gb->Player_1_ScoreTable.get()},
                                    {ga->Player_2_ScoreTable.get(), gb->Player_2_ScoreTable.get()}})
                    same = same && x->Table[r].RoundTotalText->text == y->Table[r].RoundTotalText->text &&
                           x->Table[r].Frame_1_Text->text == y->Table[r].Frame_1_Text->text &&
                           x->Table[r].Frame_2_Text->text == y->Table[r].Frame_2_Text->text;
        std::printf("match: %s after %d throws in %.0f s; sheets %s", finished ? "finished" : "NOT finished",
                    throws_, took, same ? "agree" : "DIFFER");
        if (ga && gb)
            std::printf(" (A: %d / %d, B: %d / %d)", ga->Player_1_TotalScore, ga->Player_2_TotalScore,
                        gb->Player_1_TotalScore, gb->Player_2_TotalScore);
        std::printf("\n");
        std::vector<double> all, outside;
        std::uint64_t sent = 0, received = 0, lost = 0, doubled = 0;
        // Each probe holds what it sent and what it got from the other, so only the sums over both
        // devices belong together. Sent can exceed received by more than lost, because of calls
        // missing at the end.
        for (auto& d : devices_) {
            Probe* p = probe(*d);
            if (!p) continue;
            sent += static_cast<std::uint64_t>(p->sent);
            received += p->received;
            lost += p->lost;
            doubled += p->doubled;
            all.insert(all.end(), p->latencyMs.begin(), p->latencyMs.end());
            for (std::size_t k = 0; k < p->latencyMs.size(); ++k)
                if (p->sentAt[k] < outageFrom_ || p->sentAt[k] >= outageTo_)
                    outside.push_back(p->latencyMs[k]);
        }
        std::printf("remote calls: %llu sent, %llu received, %llu lost, %llu doubled or out of order\n",
                    static_cast<unsigned long long>(sent), static_cast<unsigned long long>(received),
                    static_cast<unsigned long long>(lost), static_cast<unsigned long long>(doubled));
        auto print = [](const char* what, std::vector<double>& v) {
            std::sort(v.begin(), v.end());
            // Takes the value at the rounded-down rank: of 100 sorted values, p50 is at index 49
            // and p99 at index 98. An empty list gives 0, as size() - 1 would wrap around.
            auto q = [&](double f) {
                return v.empty() ? 0.0 : v[static_cast<std::size_t>(f * (v.size() - 1))];
            };
            std::printf("%s: p50 %.0f  p90 %.0f  p99 %.0f  p99.9 %.0f  max %.0f  (%zu calls)\n", what, q(0.5),
                        q(0.9), q(0.99), q(0.999), v.empty() ? 0.0 : v.back(), v.size());
        };
        print("latency ms", all);
        if (o_.outageAt >= 0) print("latency ms, sent outside the outage", outside);
        for (const std::string& line : absences_)
            std::printf("  %s\n", line.c_str());
        const auto& c = relay_->counts();
        std::printf("relay: %llu datagrams passed, %llu dropped, %llu cut by the outage\n",
                    static_cast<unsigned long long>(c.passed), static_cast<unsigned long long>(c.dropped),
                    static_cast<unsigned long long>(c.cut));
        for (auto& d : devices_)
            for (const std::string& line : (*d)->log().lines())
                if (line.find("CompareScores") != std::string::npos ||
                    line.find("MatchState") != std::string::npos ||
                    line.find("Network: connection lost") != std::string::npos ||
                    line.find("Network: back in") != std::string::npos)
                    std::printf("  %s: %s\n", d.get() == devices_[0].get() ? "A" : "B", line.c_str());
        return finished && same ? 0 : 1;
    }

  private:
    Options o_;
    std::mt19937_64 rng_;
    std::unique_ptr<server::EnetServer> server_;
    std::unique_ptr<test::UdpRelay> relay_;
    // Declared after the server and the relay and so destroyed before them: the clients go first,
    // while the other end still exists.
    std::vector<std::unique_ptr<test::Device>> devices_;
    std::vector<double> lastStep_;
    int throws_ = 0;
    // So far off that without an outage every probe counts as sent outside it.
    double outageFrom_ = 1e300, outageTo_ = 1e300;
    double began_ = 0;
    bool wasAway_[2] = {false, false};
    std::vector<std::string> absences_;  // when each device lost its room and was back, into the match
};

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
    // Line buffering makes each line appear at once even in a pipe, which matters for the relay's
    // port, as that mode runs until it is stopped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    rv::Options o;
    // Arguments are taken in pairs of name and value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        // All values pass through a double, so a seed is exact up to 2^53.
        const double v = std::atof(argv[i + 1]);
        if (k == "--delay-ms")
            o.delay = v / 1000;
        else if (k == "--jitter-ms")
            o.jitter = v / 1000;
        else if (k == "--loss")
            o.loss = v;
        else if (k == "--outage-at")
            o.outageAt = v;
        else if (k == "--outage-seconds")
            o.outageSeconds = v;
        else if (k == "--seed")
            o.seed = static_cast<std::uint64_t>(v);
        else if (k == "--max-minutes")
            o.maxMinutes = v;
        else if (k == "--timeout-ms")
            o.timeoutMs = static_cast<std::uint32_t>(v);
        else if (k == "--relay-to")
            o.relayTo = static_cast<int>(v);
        else {
            std::fprintf(stderr, "rv_impaired_match: unknown option %s\n", k.c_str());
            // 2 stands for a wrong command line, apart from the 1 of a failed match.
            return 2;
        }
    }
    if (o.relayTo > 0) return rv::relayOnly(o);
    rv::Harness h(o);
    return h.run();
}
