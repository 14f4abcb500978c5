/*
 * Checks coroutines that suspend on a wait in seconds and are resumed by the engine's steps.
 * startSequence runs the body at once up to its first wait; from then on it moves only while the
 * engine is stepped, on the scaled clock, and only while its owner exists and is active. The
 * coroutines report through pointers to the test's locals, so those must stay valid for as long as
 * a coroutine can still resume or be destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace rv {
namespace {

class Host : public Component {};

struct Trace {
    std::vector<std::int64_t> frames;
};

Sequence waitOnce(Engine* e, double d, Trace* t) {
    co_await wait(d);
    t->frames.push_back(e->time().frameCount);
}

// Started in the update of frame 1 (clock = dt), a wait of d seconds resumes in step 6 of the first
// later frame whose clock has reached dt + d.
TEST(TimedSequence, ResumeFrameTable) {
    struct Case {
        double d, dt;
        std::int64_t frame;
    };
    // With d = 2.3 and dt = 1/60 the target is 1 + 138 frames, so frame 139. With d = 1.0 and dt =
    // 0.3 the target is 1.3: frame 4 stands at 1.2, so frame 5 resumes it. A wait of 0 still gives
    // up the current frame and resumes in frame 2.
    const Case cases[] = {
        {0.0, 1.0 / 60, 2},   {1.0 / 60, 1.0 / 60, 2}, {0.02, 1.0 / 60, 3}, {2.3, 1.0 / 60, 139},
        {3.0, 1.0 / 60, 181}, {0.3, 1.0 / 60, 19},     {1.0, 0.1, 11},      {1.0, 0.3, 5},
        {2.3, 1.0 / 30, 70},  {0.5, 0.25, 3},
    };
    for (const Case& c : cases) {
        Engine e;
        Host* h = e.createObject("h")->addComponent<Host>();
        Trace t;
        e.step(c.dt);  // frame 1
        h->startSequence(waitOnce(&e, c.d, &t));
        // The frame cap ends the loop if the sequence never resumes; the size check below then
        // fails instead of the test hanging.
        while (t.frames.empty() && e.time().frameCount < 1000)
            e.step(c.dt);
        ASSERT_EQ(t.frames.size(), 1u);
        EXPECT_EQ(t.frames[0], c.frame) << "d=" << c.d << " dt=" << c.dt;
    }
}

// Leaves one time at the start and one after each wait, so the length of the list tells how far
// the sequence has come.
Sequence steps(Engine* e, std::vector<double>* at) {
    at->push_back(e->time().time);
    co_await wait(1.0);
    at->push_back(e->time().time);
    co_await wait(1.0);
    at->push_back(e->time().time);
}

TEST(TimedSequence, RunsAtOnceUpToItsFirstWait) {
    Engine e;
    Host* h = e.createObject("h")->addComponent<Host>();
    std::vector<double> at;
    h->startSequence(steps(&e, &at));
    EXPECT_EQ(at.size(), 1u);
}

TEST(TimedSequence, TimeScaleZeroFreezesAndHalfHalves) {
    for (double scale : {0.0, 0.5, 1.0}) {
        Engine e;
        Host* h = e.createObject("h")->addComponent<Host>();
        std::vector<double> at;
        e.setTimeScale(scale);
        h->startSequence(steps(&e, &at));
        e.run(2.0, 0.05);
        // Two real seconds give 0, 1 or 2 seconds on the scaled clock, which completes none, one
        // or both of the 1 s waits. The entry made at the start adds one to each.
        const std::size_t expected = scale == 0.0 ? 1u : scale == 0.5 ? 2u : 3u;
        EXPECT_EQ(at.size(), expected) << "scale " << scale << ": 2 s of real time at this scale";
        e.setTimeScale(1);
        // Four seconds at full speed cover both waits even for the sequence that was frozen,
        // showing that a scale of 0 delays it without ending it.
        e.run(4.0, 0.05);
        EXPECT_EQ(at.size(), 3u);
    }
}

// Its destructor runs whenever the coroutine frame is destroyed, finished or not, so the flag
// tells destruction apart from completion.
struct Guard {
    bool* flag;
    ~Guard() { *flag = true; }
};

Sequence guarded(bool* destroyed, bool* finished) {
    Guard g{destroyed};
    co_await wait(5.0);
    *finished = true;
}

TEST(TimedSequence, RemovingTheOwnerDestroysTheFrame) {
    Engine e;
    GameObject* o = e.createObject("o");
    Host* h = o->addComponent<Host>();
    bool destroyed = false, finished = false;
    h->startSequence(guarded(&destroyed, &finished));
    e.step(0.1);
    e.destroy(o);
    e.step(0.1);
    EXPECT_TRUE(destroyed) << "locals' destructors ran";
    // Runs well past the 5 s wait: a sequence still scheduled would have set the finished flag by
    // now.
    e.run(10, 0.1);
    EXPECT_FALSE(finished);
}

TEST(TimedSequence, StopOneOfSeveralSideBySide) {
    Engine e;
    Host* h = e.createObject("h")->addComponent<Host>();
    Trace a, b;
    SequenceId ida = h->startSequence(waitOnce(&e, 0.5, &a));
    h->startSequence(waitOnce(&e, 0.5, &b));
    // Both sequences are due at the same moment on the same owner, so only the id can tell them
    // apart.
    h->stopSequence(ida);
    e.run(1.0, 0.1);
    EXPECT_TRUE(a.frames.empty());
    EXPECT_EQ(b.frames.size(), 1u);
}

// A sequence that deactivates its own object keeps running to its next wait, then ends.
class SelfStopper : public Component {
  public:
    int after = 0;
    Sequence run() {
        co_await wait(0.1);
        gameObject().setActive(false);
        ++after;
        co_await wait(0.1);
        ++after;
    }
};

TEST(TimedSequence, DeactivatingItsOwnObjectFromInsideIsSafe) {
    Engine e;
    auto* s = e.createObject("s")->addComponent<SelfStopper>();
    s->startSequence(s->run());
    e.run(1.0, 0.05);
    // The first increment comes after the deactivation and still runs; the second lies behind a
    // wait that is never resumed.
    EXPECT_EQ(s->after, 1);
    EXPECT_EQ(e.sequences().running(), 0u);
}

TEST(TimedSequence, InactiveComponentsStartNothing) {
    Engine e;
    GameObject* o = e.createObject("o");
    Host* h = o->addComponent<Host>();
    o->setActive(false);
    Trace t;
    // The returned id tests false when nothing was started. A wait of 0 would be due on the next
    // frame, so the run below would reveal a sequence that had started after all.
    EXPECT_FALSE(h->startSequence(waitOnce(&e, 0, &t)));
    e.run(0.5, 0.1);
    EXPECT_TRUE(t.frames.empty());
}

}  // namespace
}  // namespace rv
