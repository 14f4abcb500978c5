#include <gtest/gtest.h>

#include <numeric>

#include "platform/core/engine.h"
#include "platform/core/frame_clock.h"

namespace rv {
namespace {

class Host : public Component {};

Sequence markAfter(double d, double* at, Engine* e) {
    co_await wait(d);
    *at = e->time().time;
}

// Two devices, one drawing 60 frames a second and one 7, run the same 3 s sequence over the same
// real time: both clocks keep real time, so the sequence ends within a frame of each other.
TEST(FrameClock, GameTimeKeepsRealTimeAtAnyFrameRate) {
    struct Case {
        double frame;  // real seconds per rendered frame
    } cases[] = {{1.0 / 60}, {1.0 / 7}, {0.35}, {0.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        Engine e;
        Host* h = e.createObject("h")->addComponent<Host>();
        FrameClock clock;
        double endedAt = -1;
        h->startSequence(markAfter(3.0, &endedAt, &e));
        double real = 0;
        while (real < 20.0) {
            real += c.frame;
            for (double dt : clock.stepsFor(c.frame)) {
                EXPECT_LE(dt, FrameClock::kMaxStep + 1e-12);
                e.step(dt);
            }
        }
        EXPECT_NEAR(e.time().time, real, 1e-6);
        EXPECT_NEAR(endedAt, 3.0, c.frame + FrameClock::kMaxStep);
    }
}

TEST(FrameClock, AShortFrameIsOneStepAndAStallIsCutAndCaughtUp) {
    FrameClock clock;
    EXPECT_EQ(clock.stepsFor(1.0 / 60).size(), 1u);
    EXPECT_EQ(clock.stepsFor(0).size(), 0u);
    const auto slow = clock.stepsFor(0.25);
    EXPECT_EQ(slow.size(), 3u);
    EXPECT_NEAR(std::accumulate(slow.begin(), slow.end(), 0.0), 0.25, 1e-12);
    const auto stall = clock.stepsFor(2.5);
    EXPECT_EQ(stall.size(), static_cast<std::size_t>(FrameClock::kMaxStepsPerFrame));
    EXPECT_NEAR(clock.owed(), 1.5, 1e-9);
    // Beyond what may be owed, a stall (a machine that slept) is not run through.
    clock.stepsFor(1000);
    EXPECT_LE(clock.owed(), FrameClock::kMaxOwed);
}

}  // namespace
}  // namespace rv
