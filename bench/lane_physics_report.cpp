// Lane-physics report: plays real throws through the real lane scenes and prints how the lane
// plays, the figures a bowler would judge it by.
//
//   rv_lane_physics_report [matches=40] [threads=4] [strength=fair|easy|strong|all] [parts=123]
//                          [steps=480]
//
// `parts` picks the sections to run (say "2" while tuning the pins). `steps` is the physics steps
// per second (the game's own by default): run the same part at a shorter step to see whether a
// figure comes from the pins or from the step.
// 1. Whole single-player games bowled by the virtual finger (first balls spread over the lane,
//    second balls at the pins left): the ball's highest hop and deepest sink over the lane from
//    release to the pins, its drift from its line at the pins (left and right releases), the
//    slip of its contact point and its speed there, foul line to head pin time, and the throws
//    whose count differs from the pins that really fell.
// 2. Rolling balls placed in the pocket (boards 16.75-18.25 at the head pin, a sixteenth of a
//    board apart) at 0, 2, 4 and 6 degrees and 7.2, 7.3, 7.4, 7.5 and 7.6 m/s, 125 balls per
//    angle, and the same number at 4 degrees at the head pin (board 20 +-0.75) and the Brooklyn
//    side (board 22.5 +-0.75): strike rates; the most common leaves by entry angle and by light, middle and
//    high pocket hits; the share of fallen pins that slid over 10 cm upright on the deck before
//    tipping (pins the hit throws into the air left out); how deep pins go into the deck, into
//    each other and into the rest of the scenery, at every 60th of a second and after every
//    physics step; and a few of the balls played again in another order, which must end the same
//    to the bit.
// 3. Whole matches against the computer by a casual player (first balls at the pocket with a 5 cm
//    lateral spread, second balls at the pins left with the same spread): the computer's win rate.
// 4. (only when named) straight rolling balls placed at boards 15-20: the strike rate by board,
//    the line a straight bowler such as the computer does best on.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "computer_match/ai_multiplayer.h"
#include "lane/ball_script.h"
#include "lane/lane_names.h"
#include "lane/round.h"
#include "platform/core/game_object.h"
#include "platform/physics/physics.h"
#include "scenes/lane_layout.h"
#include "support/device.h"
#include "support/lane_play.h"
#include "support/match_play.h"

namespace rv {
namespace {

using namespace layout;

constexpr float kRestY = kLaneTopY + kBallRadius;
// Where "at the pins" is read: just before the ball can touch the head pin.
constexpr float kAtPinsX = kHeadPinDistance - 0.4f;
constexpr float kHeadPinFrontX = kHeadPinDistance - kBallRadius - 0.0605f;
constexpr float kBoard = kLaneWidth / 39.0f;
constexpr float kReleaseX = -1.0f;
// A pin whose lowest point is this far above the deck is in the air, not sliding on it.
constexpr float kOffTheDeck = 0.002f;
// How deep a pin may go into the deck or another pin in any 60th of a second.
constexpr float kDeepLimit = 0.005f;

// The physics every device of the report runs with (the command line may shorten the step).
PhysicsSettings gPhysics;

float boardZ(float board) {  // boards counted from the right edge, board 20 in the middle
    return kLaneCentreZ + kHalfLane - (board - 0.5f) * kBoard;
}

void parallelFor(int n, int threads, const std::function<void(int)>& f) {
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < std::max(1, threads); ++t)
        pool.emplace_back([&] {
            for (int i; (i = next++) < n;)
                f(i);
        });
    for (auto& th : pool)
        th.join();
}

// A pin that stands: upright, on the deck, its base on the deck's surface.
bool standingOnDeck(const GameObject& pin) {
    const Vec3 p = pin.position();
    return !pin.removalPending() && pin.rotation().rotate({0, 1, 0}).y > std::cos(10.0f * kPi / 180) &&
           std::abs(p.y - kLaneTopY) < 0.01f && p.x > kDeckStartX - 0.2f && p.x < kPitX &&
           std::abs(p.z - kLaneCentreZ) < kHalfLane;
}

int standingPins(Engine& e) {
    int n = 0;
    for (GameObject* p : e.findAllWithTag(lane_names::kPinTag))
        n += standingOnDeck(*p);
    return n;
}

// Lowest point of a pin's collision surface (its hull grown by the margin) over the deck,
// relative to the lane top (1e9: none of it is over the deck).
float pinBaseHeight(const GameObject& pin) {
    const auto* hull = pin.getComponent<ConvexHullCollider>();
    if (!hull) return 1e9f;
    float lo = 1e9f;
    for (Vec3 q : hull->points) {
        const Vec3 w = pin.position() + pin.rotation().rotate(q);
        if (w.x > kDeckStartX && w.x < kPitX - 0.005f && std::abs(w.z - kLaneCentreZ) < kHalfLane - 0.005f)
            lo = std::min(lo, w.y - hull->margin - kLaneTopY);
    }
    return lo;
}

// ---------------------------------------------------------------- finger throws in whole games

struct FingerThrow {
    float offset = 0;
    bool firstOfRack = false;
    float hop = 0, sink = 0;  // metres above / below the resting height
    bool reachedPins = false, inGutter = false;
    float drift = 0, slip = 0, speed = 0;
    float rollsFrom = -1;  // where the contact point stopped slipping
    double footToHead = -1;
    int counted = 0, felled = 0;
    bool cleared = false;
};

std::vector<FingerThrow> playGame(int game) {
    test::DeviceOptions o;
    o.physicsSettings = gPhysics;
    o.seed = 500 + static_cast<std::uint64_t>(game);
    o.soundOn = false;
    test::Device d(o);
    test::LanePlay play(d);
    GameManager& gm = play.gm();
    const float firsts[] = {0.06f, 0.0f, -0.25f, 0.25f, -0.5f, 0.5f, 0.1f, -0.1f, 0.4f, -0.4f, 0.03f, 0.08f};
    std::vector<FingerThrow> out;
    int k = game * 7;
    while (!gm.gameover && out.size() < 24) {
        FingerThrow t;
        const bool fresh = gm.Frame_Number == 1 || gm.Reset;
        t.firstOfRack = gm.Frame_Number == 1;
        if (t.firstOfRack) {
            t.offset = firsts[k++ % 12];
        } else {  // at the middle of what still stands
            float sum = 0;
            int n = 0;
            for (GameObject* p : d->findAllWithTag(lane_names::kPinTag))
                if (standingOnDeck(*p)) sum += p->position().z - kLaneCentreZ, ++n;
            t.offset = n ? std::clamp(sum / static_cast<float>(n), -0.4f, 0.4f) : 0.0f;
        }
        int before = 0;
        float releaseZ = 0;
        bool moving = false;
        double prevT = 0;
        Vec3 prevP{};
        double foulT = -1, headT = -1;
        play.atRelease([&] { before = fresh ? kAllPins : standingPins(d.engine()); });
        play.everyFrame([&](GameObject& ball) {
            auto* rb = ball.getComponent<RigidBody>();
            if (!rb || rb->isKinematic()) return;
            const Vec3 p = ball.position();
            const double now = d.now();
            if (!moving) {
                moving = true;
                releaseZ = p.z;
                prevP = p;
                prevT = now;
                return;
            }
            const bool overBed =
                std::abs(p.z - kLaneCentreZ) < (p.x < 0 ? kApproachHalfWidth : kHalfLane - 0.01f);
            if (p.x < kAtPinsX && overBed && !t.inGutter) {
                t.hop = std::max(t.hop, p.y - kRestY);
                t.sink = std::max(t.sink, kRestY - p.y);
            }
            if (!overBed && p.x > 0 && p.x < kHeadPinDistance) t.inGutter = true;
            if (t.rollsFrom < 0 && p.x > kFoulLineX) {
                const Vec3 v = rb->velocity(), w = rb->angularVelocity();
                if ((v + cross(w, {0, -kBallRadius, 0})).length() < 0.1f) t.rollsFrom = p.x;
            }
            auto crossing = [&](float x) { return prevT + (now - prevT) * (x - prevP.x) / (p.x - prevP.x); };
            if (foulT < 0 && prevP.x < kFoulLineX && p.x >= kFoulLineX) foulT = crossing(kFoulLineX);
            if (headT < 0 && prevP.x < kHeadPinFrontX && p.x >= kHeadPinFrontX)
                headT = crossing(kHeadPinFrontX);
            if (!t.reachedPins && prevP.x < kAtPinsX && p.x >= kAtPinsX) {
                t.reachedPins = !t.inGutter;
                t.drift = p.z - releaseZ;
                const Vec3 v = rb->velocity(), w = rb->angularVelocity();
                t.slip = (v + cross(w, {0, -kBallRadius, 0})).length();
                t.speed = v.length();
            }
            prevP = p;
            prevT = now;
        });
        test::ThrowRecord r;
        if (!play.bowl(kReleaseX, kLaneCentreZ + t.offset, &r)) break;
        if (foulT >= 0 && headT >= 0) t.footToHead = headT - foulT;
        t.counted = r.pinsCounted;
        t.felled = before - standingPins(d.engine());
        t.cleared = fresh && t.felled == kAllPins;
        out.push_back(t);
    }
    return out;
}

// ---------------------------------------------------------------- placed rolling balls

// How deep pins went into things: the deck (from the pin's hull against the deck's surface), other
// pins on the deck or in the pit, and the rest of the scenery (from the two shapes' overlap).
struct Depths {
    float deck = 0, pinPin = 0, pitPinPin = 0, scenery = 0;
    void merge(const Depths& o) {
        deck = std::max(deck, o.deck);
        pinPin = std::max(pinPin, o.pinPin);
        pitPinPin = std::max(pitPinPin, o.pitPinPin);
        scenery = std::max(scenery, o.scenery);
    }
};

struct Placed {
    std::string kind;
    float angle = 0, board = 0, speed = 0;
    bool strike = false;
    std::string leave;
    float worstFloat = 0;
    Depths atFrames, atSteps;  // seen at the end of each 60th of a second; after every physics step
    std::string deckNote, pinPinNote, sceneryNote;  // where the deepest (any step) happened
    // Per fallen pin that stayed on the deck until it tipped 10 degrees: its number (1-10) and how
    // far it had slid.
    std::vector<std::pair<int, float>> uprightSlides;
    int thrownPins = 0;                  // fallen pins the hit threw into the air before they tipped
    std::string fingerprint;             // the final pin poses, to the bit
    std::int64_t steps = 0, redone = 0;  // physics steps, and those taken again in halves
};

std::string describePin(const GameObject& pin) {
    char note[120];
    const auto* rb = pin.getComponent<RigidBody>();
    std::snprintf(note, sizeof note, "a pin at x %.2f z %+.2f, tilted %.0f deg, at %.1f m/s",
                  pin.position().x, pin.position().z - kLaneCentreZ,
                  std::acos(std::clamp(pin.rotation().rotate({0, 1, 0}).y, -1.0f, 1.0f)) * 180 / kPi,
                  rb ? rb->velocity().length() : 0.0f);
    return note;
}

Placed placeBall(const std::string& kind, float angleDeg, float board, float speed) {
    Placed out;
    out.kind = kind;
    out.angle = angleDeg;
    out.board = board;
    out.speed = speed;
    test::DeviceOptions o;
    o.physicsSettings = gPhysics;
    o.soundOn = false;
    test::Device d(o);
    test::LanePlay play(d);
    GameManager& gm = play.gm();
    GameObject* ball = nullptr;
    d.runUntil(
        [&] {
            ball = d->findWithTag(lane_names::kBallTag);
            return ball && !gm.Reset && standingPins(d.engine()) == kAllPins;
        },
        10);
    d.run(1.0);  // the new rack comes to rest
    std::vector<GameObject*> pins = d->findAllWithTag(lane_names::kPinTag);
    std::sort(pins.begin(), pins.end(), [](GameObject* a, GameObject* b) {
        Vec3 p = a->position(), q = b->position();
        return p.x < q.x - 0.01f || (std::abs(p.x - q.x) < 0.01f && p.z < q.z);
    });
    std::vector<Ref<GameObject>> refs;
    std::vector<Vec3> spots;
    for (GameObject* p : pins) {
        refs.emplace_back(p);
        spots.push_back(p->position());
        out.worstFloat = std::max(out.worstFloat, pinBaseHeight(*p));
    }
    // Per pin: how far it had slid when it tipped, or whether the hit threw it off the deck first.
    std::vector<float> slideAtTip(pins.size(), -1);
    std::vector<bool> thrown(pins.size(), false);
    if (!ball) return out;
    const float a = angleDeg * kPi / 180;
    const float back = 1.2f;
    const Vec3 v{speed * std::cos(a), 0, -speed * std::sin(a)};
    auto* rb = ball->getComponent<RigidBody>();
    ball->getComponent<BallScript>()->CanGrab = false;
    rb->setKinematic(false);
    ball->setPosition({kHeadPinDistance - back, kRestY, boardZ(board) + back * std::tan(a)});
    rb->setVelocity(v);
    rb->setAngularVelocity({v.z / kBallRadius, 0, -v.x / kBallRadius});
    PhysicsSystem& physics = d.physics();
    // Every physics step is looked at: a struck pin moves 15 cm in a 60th of a second.
    const double step = physics.settings().fixedStep;
    const int stepsPerFrame = std::max(1, static_cast<int>(std::lround(test::kFrame / step)));
    const float tipped = std::cos(10.0f * kPi / 180);
    const std::int64_t steps0 = physics.stepsTaken(), redone0 = physics.stepsRedone();
    for (int f = 0, steps = static_cast<int>(std::lround(5.0 / step)); f < steps; ++f) {
        d.step(step);
        Depths now;
        std::string deckNote, pinPinNote, sceneryNote;
        for (const PhysicsSystem::Overlap& o : physics.overlaps(0.001f)) {
            if (!o.a || !o.b) continue;
            const bool pinA = o.a->tag == lane_names::kPinTag, pinB = o.b->tag == lane_names::kPinTag;
            GameObject* other = pinA ? o.b : o.a;
            if (pinA && pinB) {
                const bool inPit = o.a->position().x > kPitX || o.b->position().x > kPitX;
                float& worst = inPit ? now.pitPinPin : now.pinPin;
                if (o.depth > worst && !inPit) pinPinNote = describePin(*o.a) + " into " + describePin(*o.b);
                worst = std::max(worst, o.depth);
            } else if ((pinA || pinB) && !other->getComponent<RigidBody>()) {
                if (o.depth > now.scenery)
                    sceneryNote = describePin(pinA ? *o.a : *o.b) + " into the " + other->name;
                now.scenery = std::max(now.scenery, o.depth);
            }
        }
        for (std::size_t i = 0; i < refs.size(); ++i) {
            GameObject* p = refs[i].get();
            if (!p) continue;
            const float base = pinBaseHeight(*p);
            if (-base > now.deck) now.deck = -base, deckNote = describePin(*p);
            if (slideAtTip[i] >= 0 || thrown[i]) continue;
            if (p->rotation().rotate({0, 1, 0}).y < tipped) {
                Vec3 moved = p->position() - spots[i];
                moved.y = 0;
                slideAtTip[i] = moved.length();
            } else if (base > kOffTheDeck) {
                thrown[i] = true;  // in the air before it tipped: the hit threw it
            }
        }
        char when[96];
        std::snprintf(when, sizeof when,
                      " (%s ball, %.0f deg, board %.3f, %.1f m/s, %.3f s after it was placed)", kind.c_str(),
                      angleDeg, board, speed, (f + 1) * step);
        if (now.deck > out.atSteps.deck) out.deckNote = deckNote + when;
        if (now.pinPin > out.atSteps.pinPin) out.pinPinNote = pinPinNote + when;
        if (now.scenery > out.atSteps.scenery) out.sceneryNote = sceneryNote + when;
        out.atSteps.merge(now);
        if ((f + 1) % stepsPerFrame == 0) out.atFrames.merge(now);
    }
    out.steps = physics.stepsTaken() - steps0;
    out.redone = physics.stepsRedone() - redone0;
    int left = 0;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        GameObject* p = refs[i].get();
        // Name the pin by the spot it was put up on.
        int spot = 0;
        for (int s = 1; s < kAllPins; ++s)
            if ((pinSpot(s) - spots[i]).length() < (pinSpot(spot) - spots[i]).length()) spot = s;
        if (p && standingOnDeck(*p)) {
            out.leave += (out.leave.empty() ? "" : "-") + std::to_string(spot + 1);
            ++left;
        } else if (thrown[i]) {
            ++out.thrownPins;
        } else if (slideAtTip[i] >= 0) {
            out.uprightSlides.push_back({spot + 1, slideAtTip[i]});
        }
    }
    for (const Ref<GameObject>& r : refs)
        if (const GameObject* p = r.get()) {
            char pose[160];
            const Vec3 q = p->position();
            const Quat w = p->rotation();
            std::snprintf(pose, sizeof pose, "%a %a %a %a %a %a %a;", q.x, q.y, q.z, w.w, w.x, w.y, w.z);
            out.fingerprint += pose;
        }
    out.strike = left == 0;
    if (out.strike) out.leave = "strike";
    return out;
}

// ---------------------------------------------------------------- matches against the computer

struct MatchResult {
    int player = 0, computer = 0;
    bool finished = false;
};

MatchResult playMatch(int i, int strength) {
    test::DeviceOptions o;
    o.physicsSettings = gPhysics;
    o.seed = 1000 + static_cast<std::uint64_t>(i);
    o.soundOn = false;
    test::Device d(o);
    if (strength >= 0) d->prefs().setInt("AI_Strength", strength);
    test::MatchPlay play(d);
    std::mt19937 rng(static_cast<unsigned>(77 + i));
    std::normal_distribution<float> spread(0.0f, 0.05f);
    auto aim = [&](int, int frame) {
        float target = 0.06f;
        if (frame != 1) {
            float sum = 0;
            int n = 0;
            for (GameObject* p : d->findAllWithTag(lane_names::kPinTag))
                if (standingOnDeck(*p)) sum += p->position().z - kLaneCentreZ, ++n;
            if (n) target = sum / static_cast<float>(n);
        }
        const float z =
            std::clamp(target + spread(rng), -kApproachHalfWidth + 0.01f, kApproachHalfWidth - 0.01f);
        return Vec2{-1.2f, kLaneCentreZ + z};
    };
    MatchResult r;
    r.finished = play.playMatch(aim);
    if (!r.finished) {  // where the throw that never got scored left its ball
        GameObject* b = d->findWithTag(lane_names::kBallTag);
        std::fprintf(stderr, "match %d: a throw was never scored (%.1f s in); ball %s", i, d.now(),
                     b ? "at" : "gone");
        if (b) {
            auto* rb = b->getComponent<RigidBody>();
            std::fprintf(stderr, " x %.2f y %.3f z %+.2f v %.2f kin %d", b->position().x, b->position().y,
                         b->position().z - kLaneCentreZ, rb ? rb->velocity().length() : -1.0f,
                         rb ? rb->isKinematic() : -1);
        }
        std::fprintf(stderr, "\n");
    }
    r.player = play.match().Player_1_TotalScore;
    r.computer = play.match().AI_TotalScore;
    return r;
}

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
    using namespace rv;
    const int matches = argc > 1 ? std::max(0, std::atoi(argv[1])) : 40;
    const int threads = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 16) : 4;
    const std::string strengthArg = argc > 3 ? argv[3] : "fair";
    const std::string parts = argc > 4 ? argv[4] : "123";
    const double defaultRate = 1.0 / gPhysics.fixedStep;
    // Up to the rate at which a 60th of a second still gets all its steps.
    const double maxRate = 60.0 * gPhysics.maxStepsPerFrame;
    const double stepRate = argc > 5 ? std::clamp(std::atof(argv[5]), 60.0, maxRate) : defaultRate;
    if (std::abs(stepRate - defaultRate) > 0.5) {
        gPhysics.fixedStep = 1.0 / stepRate;
        std::printf("physics step 1/%.0f s (the game's is 1/%.0f s)\n\n", stepRate, defaultRate);
    }
    auto runs = [&](char part) { return parts.find(part) != std::string::npos; };
    constexpr int kGames = 8;

    // 1. whole games
    std::vector<std::vector<FingerThrow>> games(runs('1') ? kGames : 0);
    parallelFor(static_cast<int>(games.size()), threads,
                [&](int g) { games[static_cast<std::size_t>(g)] = playGame(g); });
    float hop = 0, sink = 0, worstLeft = 0, worstRight = 0, worstSlip = 0, slipSum = 0;
    float lo = 1e9f, hi = 0, speedSum = 0;
    double tLo = 1e9, tHi = 0;
    float rollLo = 1e9f, rollHi = 0;
    float meanLeft = 0, meanRight = 0;
    int nLeft = 0, nRight = 0;
    int n = 0, atPins = 0, uncounted = 0, doubled = 0, firsts = 0, clearedLow = 0, cleared = 0;
    std::map<float, std::pair<int, int>> edge;  // release offset -> (throws, gutter balls)
    for (const auto& g : games)
        for (const FingerThrow& t : g) {
            ++n;
            hop = std::max(hop, t.hop);
            sink = std::max(sink, t.sink);
            if (std::abs(std::abs(t.offset) - 0.5f) < 1e-3f) {
                auto& e = edge[t.offset];
                ++e.first;
                e.second += t.inGutter;
            }
            if (t.reachedPins) {
                ++atPins;
                if (t.offset < -0.05f)
                    worstLeft = std::max(worstLeft, std::abs(t.drift)), meanLeft += t.drift, ++nLeft;
                if (t.offset > 0.05f)
                    worstRight = std::max(worstRight, std::abs(t.drift)), meanRight += t.drift, ++nRight;
                worstSlip = std::max(worstSlip, t.slip);
                slipSum += t.slip;
                lo = std::min(lo, t.speed);
                hi = std::max(hi, t.speed);
                speedSum += t.speed;
                if (t.footToHead > 0) tLo = std::min(tLo, t.footToHead), tHi = std::max(tHi, t.footToHead);
                if (t.rollsFrom > 0)
                    rollLo = std::min(rollLo, t.rollsFrom), rollHi = std::max(rollHi, t.rollsFrom);
            }
            uncounted += t.counted < t.felled;
            doubled += t.counted > t.felled;
            firsts += t.firstOfRack;
            cleared += t.cleared;
            clearedLow += t.cleared && t.counted < kAllPins;
        }
    if (runs('1')) {
        std::printf("lane-physics report (%d finger throws in %d games; release at x = %.1f m)\n\n", n,
                    kGames, kReleaseX);
        std::printf("1 highest hop over the lane, release to pins   %6.1f mm   (deepest sink %.2f mm)\n",
                    hop * 1000, sink * 1000);
        std::printf(
            "2 drift at the pins, released left             %6.1f cm worst, %+.1f mean (+ is right)\n",
            worstLeft * 100, nLeft ? meanLeft / nLeft * 100 : 0);
        std::printf("  drift at the pins, released right            %6.1f cm worst, %+.1f mean\n",
                    worstRight * 100, nRight ? meanRight / nRight * 100 : 0);
        for (auto& [off, e] : edge)
            std::printf("  released at %+.2f m: %d of %d in the gutter before the pins\n", off, e.second,
                        e.first);
        std::printf("3 slip at the pins                             %6.2f m/s mean, %.2f worst\n",
                    atPins ? slipSum / atPins : 0, worstSlip);
        std::printf("  speed at the pins                            %6.2f m/s mean (%.2f-%.2f)\n",
                    atPins ? speedSum / atPins : 0, lo, hi);
        std::printf("  the ball rolls from                          %.1f-%.1f m past the foul line\n", rollLo,
                    rollHi);
        std::printf("4 foul line to head pin                         %.2f-%.2f s\n", tLo, tHi);
        std::printf("5 throws with an uncounted pin                  %d of %d (%.1f%%)\n", uncounted, n,
                    n ? 100.0 * uncounted / n : 0);
        std::printf("  throws with a double-counted pin              %d of %d (%.1f%%)\n", doubled, n,
                    n ? 100.0 * doubled / n : 0);
        std::printf("  cleared full racks scored below 10            %d of %d\n", clearedLow, cleared);
    }
    std::fflush(stdout);

    // 2. placed balls
    struct Job {
        std::string kind;
        float angle, board;
    };
    std::vector<Job> jobs;
    // The sample is fixed: 25 boards a sixteenth of a board apart times five speeds, 125 balls per
    // angle and per kind.
    constexpr int kSpeeds = 5;
    const float speeds[kSpeeds] = {7.2f, 7.3f, 7.4f, 7.5f, 7.6f};
    constexpr int kBoardSteps = 25;
    auto sixteenth = [](int k) { return static_cast<float>(k) / 16.0f; };
    for (int k = 0; k < kBoardSteps; ++k)
        for (float angle : {0.0f, 2.0f, 4.0f, 6.0f})
            jobs.push_back({"pocket", angle, 16.75f + sixteenth(k)});
    for (int k = 0; k < kBoardSteps; ++k) {
        jobs.push_back({"head-on", 4.0f, 20.0f - 0.75f + sixteenth(k)});
        jobs.push_back({"Brooklyn", 4.0f, 22.5f - 0.75f + sixteenth(k)});
    }
    std::vector<Placed> placed(runs('2') ? jobs.size() * kSpeeds : 0);
    parallelFor(static_cast<int>(placed.size()), threads, [&](int i) {
        const Job& j = jobs[static_cast<std::size_t>(i) / kSpeeds];
        placed[static_cast<std::size_t>(i)] = placeBall(j.kind, j.angle, j.board, speeds[i % kSpeeds]);
    });
    // The same balls again, a few of them alone and in another order: each must play out the same
    // to the bit whatever else runs beside it.
    int rerun = 0, same = 0;
    if (!placed.empty()) {
        std::vector<int> picks;
        for (std::size_t i = placed.size(); i-- > 0 && picks.size() < static_cast<std::size_t>(2 * threads);)
            picks.push_back(static_cast<int>((i * 7919) % placed.size()));
        std::vector<std::string> again(picks.size());
        parallelFor(static_cast<int>(picks.size()), threads, [&](int k) {
            const int i = picks[static_cast<std::size_t>(k)];
            const Job& j = jobs[static_cast<std::size_t>(i) / kSpeeds];
            again[static_cast<std::size_t>(k)] =
                placeBall(j.kind, j.angle, j.board, speeds[i % kSpeeds]).fingerprint;
        });
        for (std::size_t k = 0; k < picks.size(); ++k)
            ++rerun, same += again[k] == placed[static_cast<std::size_t>(picks[k])].fingerprint;
    }
    std::map<std::pair<std::string, float>, std::pair<int, int>> rate;
    // Leaves by kind, angle and where the ball met the head pin (light, middle, high pocket).
    auto boardGroup = [](const Placed& p) {
        if (p.kind != "pocket") return std::string("all boards");
        return std::string(p.board < 17.3f   ? "light 16.75-17.25"
                           : p.board < 17.8f ? "mid 17.3125-17.75"
                                             : "high 17.8125-18.25");
    };
    std::map<std::tuple<std::string, float, std::string>, std::map<std::string, int>> leaves;
    float pinFloat = 0;
    Depths atFrames, atSteps;
    std::string deckNote, pinPinNote, sceneryNote;
    int slides = 0, longSlides = 0, thrown = 0, headSlides = 0, longHeadSlides = 0;
    // The deepest figures are single events; how many balls had one says how rare they are.
    int deepDeckBalls = 0, deepPinBalls = 0, redoneBalls = 0;
    std::int64_t steps = 0, redone = 0;
    for (const Placed& p : placed) {
        steps += p.steps, redone += p.redone, redoneBalls += p.redone > 0;
        auto& r = rate[{p.kind, p.angle}];
        ++r.first;
        r.second += p.strike;
        ++leaves[{p.kind, p.angle, boardGroup(p)}][p.leave];
        pinFloat = std::max(pinFloat, p.worstFloat);
        if (p.atSteps.deck > atSteps.deck) deckNote = p.deckNote;
        if (p.atSteps.pinPin > atSteps.pinPin) pinPinNote = p.pinPinNote;
        if (p.atSteps.scenery > atSteps.scenery) sceneryNote = p.sceneryNote;
        atSteps.merge(p.atSteps);
        atFrames.merge(p.atFrames);
        deepDeckBalls += p.atFrames.deck > kDeepLimit;
        deepPinBalls += p.atFrames.pinPin > kDeepLimit;
        thrown += p.thrownPins;
        for (auto [pin, s] : p.uprightSlides) {
            ++slides, longSlides += s > 0.10f;
            if (pin == 1) ++headSlides, longHeadSlides += s > 0.10f;
        }
    }
    if (runs('2')) {
        std::printf("6 strike rate, rolling balls placed in the pocket (boards 16.75-18.25, 7.2-7.6 m/s):\n");
        for (float angle : {0.0f, 2.0f, 4.0f, 6.0f}) {
            auto r = rate[{"pocket", angle}];
            std::printf("    %.0f deg  %3.0f%%  (%d of %d)\n", angle, 100.0 * r.second / std::max(1, r.first),
                        r.second, r.first);
        }
        for (const char* kind : {"head-on", "Brooklyn"}) {
            auto r = rate[{kind, 4.0f}];
            std::printf("    %-8s at 4 deg %3.0f%%  (%d of %d)\n", kind,
                        100.0 * r.second / std::max(1, r.first), r.second, r.first);
        }
        std::printf("  most common leaves (balls in brackets; boards at the head pin):\n");
        for (auto& [key, m] : leaves) {
            auto& [kind, angle, group] = key;
            std::vector<std::pair<int, std::string>> top;
            int total = 0;
            for (auto& [leave, count] : m)
                top.push_back({count, leave}), total += count;
            std::sort(top.begin(), top.end(), [](const auto& x, const auto& y) {
                return x.first != y.first ? x.first > y.first : x.second < y.second;
            });
            std::printf("    %-8s %.0f deg %-18s (%2d):", kind.c_str(), angle, group.c_str(), total);
            for (std::size_t i = 0; i < std::min<std::size_t>(5, top.size()); ++i)
                std::printf(" %s x%d", top[i].second.c_str(), top[i].first);
            std::printf("\n");
        }
        // The pins a pocket ball that did not strike left standing, by entry angle. A straight
        // ball meets the pocket at 0-2 degrees; real ones deflect off the 1 and 3 and miss the 5,
        // so they leave the 5, the 8 and the 10. Light hits leave the 10, high ones the 7.
        std::printf("  pocket balls that left pins: how often the 5, 7, 8 and 10 stood\n");
        auto stoodRow = [&](const char* label, float lo, float hi) {
            int open = 0;
            std::map<int, int> stood;
            for (const Placed& p : placed) {
                if (p.kind != "pocket" || p.angle < lo || p.angle > hi || p.strike) continue;
                ++open;
                for (std::size_t at = 0; at < p.leave.size();) {
                    std::size_t dash = std::min(p.leave.find('-', at), p.leave.size());
                    ++stood[std::atoi(p.leave.substr(at, dash - at).c_str())];
                    at = dash + 1;
                }
            }
            std::printf("    %-24s (%3d):", label, open);
            for (int pin : {5, 7, 8, 10})
                std::printf("  %2d %3.0f%%", pin, 100.0 * stood[pin] / std::max(1, open));
            std::printf("\n");
        };
        stoodRow("0 deg", 0, 0);
        stoodRow("2 deg", 2, 2);
        stoodRow("straight balls, 0-2 deg", 0, 2);
        stoodRow("4 deg", 4, 4);
        stoodRow("6 deg", 6, 6);
        std::printf(
            "  fallen pins that slid over 10 cm upright on the deck before tipping\n"
            "                                                %d of %d (%.0f%%); %d more thrown into the "
            "air\n"
            "    the head pins alone                         %d of %d (%.0f%%)\n",
            longSlides, slides, 100.0 * longSlides / std::max(1, slides), thrown, longHeadSlides, headSlides,
            100.0 * longHeadSlides / std::max(1, headSlides));
        std::printf("  deepest a pin went, seen each 60th of a second (after any physics step):\n");
        std::printf("    into the deck                              %5.1f mm (%.1f mm)\n",
                    atFrames.deck * 1000, atSteps.deck * 1000);
        std::printf(
            "    into another pin on the deck               %5.1f mm (%.1f mm); in the pit %.1f mm (%.1f "
            "mm)\n",
            atFrames.pinPin * 1000, atSteps.pinPin * 1000, atFrames.pitPinPin * 1000,
            atSteps.pitPinPin * 1000);
        std::printf(
            "    balls with a 60th past %.0f mm                 into the deck %d, into a pin %d (of %zu)\n",
            kDeepLimit * 1000, deepDeckBalls, deepPinBalls, placed.size());
        std::printf("    into other scenery                         %5.1f mm (%.1f mm)\n",
                    atFrames.scenery * 1000, atSteps.scenery * 1000);
        std::printf(
            "    physics steps taken again in halves        %lld of %lld (%.3f%%), in %d of %zu balls\n",
            static_cast<long long>(redone), static_cast<long long>(steps),
            100.0 * static_cast<double>(redone) / static_cast<double>(std::max<std::int64_t>(1, steps)),
            redoneBalls, placed.size());
        std::printf("    deepest into the deck: %s\n", deckNote.c_str());
        std::printf("    deepest into a pin on the deck: %s\n", pinPinNote.c_str());
        std::printf("    deepest into scenery: %s\n", sceneryNote.c_str());
        std::printf("  standing pins float                          %5.1f mm over the deck\n",
                    pinFloat * 1000);
        std::printf("  placed balls played again in another order   %d of %d the same to the bit\n", same,
                    rerun);
    }
    std::fflush(stdout);

    // 4. (only when asked for) straight balls by board: where a ball without angle strikes, the
    // line the computer's markers are set around.
    if (runs('4')) {
        std::vector<float> boards;
        for (float b = 15.0f; b <= 20.0f + 1e-3f; b += 0.125f)
            boards.push_back(b);
        const float sweepSpeeds[] = {7.2f, 7.4f, 7.6f};
        std::vector<Placed> straight(boards.size() * 3);
        parallelFor(static_cast<int>(straight.size()), threads, [&](int i) {
            straight[static_cast<std::size_t>(i)] =
                placeBall("straight", 0.0f, boards[static_cast<std::size_t>(i) / 3], sweepSpeeds[i % 3]);
        });
        std::printf("8 straight balls (0 deg, 7.2-7.6 m/s) by board at the head pin, in half boards:\n");
        for (std::size_t k = 0; k < boards.size(); k += 4) {
            int hits = 0, total = 0;
            std::string seen;
            for (std::size_t i = k * 3; i < std::min(straight.size(), (k + 4) * 3); ++i)
                ++total, hits += straight[i].strike, seen += straight[i].strike ? "X" : ".";
            std::printf("    boards %5.2f-%5.2f (%+5.1f cm right of the middle)  %3.0f%%  %s\n", boards[k],
                        boards[std::min(boards.size() - 1, k + 3)],
                        (boardZ(boards[k] + 0.1875f) - kLaneCentreZ) * 100, 100.0 * hits / std::max(1, total),
                        seen.c_str());
        }
    }
    std::fflush(stdout);

    // 3. matches
    std::vector<std::pair<std::string, int>> strengths;
    if (!runs('3'))
        strengths = {};
    else if (strengthArg == "all")
        strengths = {{"easy", 0}, {"fair", 1}, {"strong", 2}};
    else
        strengths = {{strengthArg, strengthArg == "easy" ? 0 : strengthArg == "strong" ? 2 : 1}};
    for (auto& [name, level] : strengths) {
        std::vector<MatchResult> res(static_cast<std::size_t>(matches));
        parallelFor(matches, threads,
                    [&, lvl = level](int i) { res[static_cast<std::size_t>(i)] = playMatch(i, lvl); });
        int wins = 0, draws = 0, unfinished = 0;
        double ps = 0, cs = 0;
        for (const MatchResult& r : res) {
            wins += r.computer > r.player;
            draws += r.computer == r.player;
            unfinished += !r.finished;
            ps += r.player;
            cs += r.computer;
        }
        std::printf(
            "7 computer (%s) against the casual player      %d wins of %d (%.0f%%), %d draws; mean %.0f to "
            "%.0f%s\n",
            name.c_str(), wins, matches, matches ? 100.0 * wins / matches : 0, draws,
            matches ? cs / matches : 0, matches ? ps / matches : 0,
            unfinished ? " (some did not finish)" : "");
    }
    return 0;
}
