// The device's lifecycle (background, foreground, terminating, low memory), the frame pace the
// application reads, and the frame limiter that keeps the loop to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/frame_limiter.h"

namespace rv {
namespace {

// The engine constructs the components and systems itself, so the recorders reach the test's list
// through this shared pointer. It must point at a living vector before any notice is sent, and the
// test clears it before that vector goes out of scope.
std::vector<std::string>* calls = nullptr;

struct Listener : public Component {
    void onEnterBackground() override { calls->push_back("component.background"); }
    void onEnterForeground() override { calls->push_back("component.foreground"); }
};

struct Watcher : public EngineSystem {
    void enterBackground(Engine& e) override {
        // The scale is cut to a whole number for the text: an unpaused clock would give "scale 1".
        // Recording it here shows whether the components, which may stop the clock, were told
        // before the systems.
        calls->push_back("system.background, scale " + std::to_string(static_cast<int>(e.timeScale())));
    }
    void enterForeground(Engine&) override { calls->push_back("system.foreground"); }
    void terminating(Engine&) override { calls->push_back("system.terminating"); }
    void lowMemory(Engine&) override { calls->push_back("system.lowMemory"); }
};

// Stops the clock on the way out, as a lane's pause does.
struct Pauser : public Component {
    void onEnterBackground() override { engine().setTimeScale(0); }
};

TEST(Lifecycle, NoticesReachComponentsAndSystemsInOrderOnce) {
    std::vector<std::string> got;
    calls = &got;
    Engine e;
    e.addSystem<Watcher>();
    GameObject* o = e.createObject("o");
    o->addComponent<Listener>();
    o->addComponent<Pauser>();
    GameObject* off = e.createObject("off");
    off->addComponent<Listener>();
    off->setActive(false);  // inactive objects hear nothing
    e.step(0.1);

    e.enterBackground();
    e.enterBackground();  // Android sends will- and did-enter-background
    EXPECT_TRUE(e.inBackground());
    e.enterForeground();
    e.enterForeground();
    e.lowMemory();
    e.terminate();
    // One comparison checks order and count together. A repeated notice, or one heard by the
    // inactive object, would add an entry and fail it.
    const std::vector<std::string> want{
        "component.background", "system.background, scale 0",  // components first: the pause is set
        "system.foreground",    "component.foreground",        // systems first: drawing is back
        "system.lowMemory",     "system.terminating"};
    EXPECT_EQ(got, want);
    calls = nullptr;
}

TEST(Lifecycle, BackgroundAndTerminateWriteWhatIsUnsaved) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that share the temporary folder out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("rv-lifecycle-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int notice = 0; notice < 2; ++notice) {
        const fs::path folder = dir / std::to_string(notice);
        std::ofstream(folder) << "x";  // a file where the folder should be: writes fail for now
        EngineConfig cfg;
        cfg.prefsPath = (folder / "prefs").string();
        Engine e(cfg);
        e.prefs().setString("PlayerNickName", "Ann");
        // setString tries to write at once, so the failure is already counted here. The value now
        // exists only in memory, which is the state the notice has to rescue.
        ASSERT_EQ(e.prefs().failedWrites(), 1);
        // Only the blocking file goes and no folder replaces it, so the later write has to create
        // the folder too.
        fs::remove(folder);  // the storage is back
        if (notice == 0)
            e.enterBackground();
        else
            e.terminate();
        // A second Prefs reads the file while the engine is still alive, so the value can't have
        // come from a write made during the engine's destruction.
        Prefs stored(cfg.prefsPath);
        EXPECT_EQ(stored.getString("PlayerNickName"), "Ann") << (notice == 0 ? "background" : "terminate");
    }
    fs::remove_all(dir);
}

TEST(Lifecycle, FramePaceFollowsTheSceneTheClockAndTheBackground) {
    Engine e;
    e.scenes().add(0, "Lane", [](Engine& d) { d.setScenePace(FramePace::Moving); });
    e.scenes().add(1, "Menu", [](Engine&) {});
    EXPECT_EQ(e.framePace(), FramePace::Still);
    e.loadScene(0);
    e.step(0.1);
    EXPECT_EQ(e.framePace(), FramePace::Moving);
    // A stopped clock outranks the pace the scene asked for, and the background outranks both. The
    // scene's own choice is kept underneath: Moving returns below without another setScenePace.
    e.setTimeScale(0);
    EXPECT_EQ(e.framePace(), FramePace::Still) << "a paused lane is a still screen";
    e.enterBackground();
    EXPECT_EQ(e.framePace(), FramePace::Background);
    e.enterForeground();
    e.setTimeScale(1);
    EXPECT_EQ(e.framePace(), FramePace::Moving);
    e.loadScene(1);
    e.step(0.1);
    EXPECT_EQ(e.framePace(), FramePace::Still) << "every scene starts still";
}

TEST(FrameLimiter, KeepsTheCadenceOfItsPace) {
    using namespace std::chrono;
    using Clock = FrameLimiter::Clock;
    // All times are handed to the limiter as offsets from this fixed point, so nothing sleeps and
    // the results don't depend on the machine's speed.
    const Clock::time_point t0{};
    auto at = [&](double ms) {
        return t0 + duration_cast<Clock::duration>(duration<double, std::milli>(ms));
    };
    FrameLimiter lim(FrameBudget{60, 30, 5});
    EXPECT_EQ(lim.secondsToWait(at(0), FramePace::Moving), 0) << "the first frame starts at once";
    lim.frameStarted(at(0), FramePace::Moving);

    struct Case {
        const char* what;
        double startMs;  // when this frame starts
        FramePace pace;
        double askMs;  // then: how long from here until the next frame
        double waitMs;
    };
    // The rows share one limiter and must stay in this order, as each builds on the start before
    // it. The frame at 16.667 makes the next due at 33.333; starting that one at 35.333 still
    // leaves the following one due at 50, hence a wait of 14.667. The frame at 120 is far past 50,
    // so the count begins anew and the next is due at 136.667.
    const Case cases[] = {
        {"on time at 60", 16.667, FramePace::Moving, 20, 13.333},
        {"2 ms late: the next keeps the cadence", 35.333, FramePace::Moving, 35.333, 14.667},
        {"a long frame restarts the cadence", 120, FramePace::Moving, 120, 16.667},
        {"still: 30 a second", 136.667, FramePace::Still, 140, 30},
        {"a change of pace counts from the last start", 170, FramePace::Still, 170, 33.333},
        {"background: 5 a second", 203.333, FramePace::Background, 203.333, 200},
    };
    for (const Case& c : cases) {
        lim.frameStarted(at(c.startMs), c.pace);
        EXPECT_NEAR(lim.secondsToWait(at(c.askMs), c.pace) * 1000, c.waitMs, 0.01) << c.what;
    }
    // The same instant gave 200 ms at the background pace. The wait is worked out from the pace
    // passed in, so returning to Moving need not sit out the long background period.
    EXPECT_NEAR(lim.secondsToWait(at(203.333), FramePace::Moving) * 1000, 16.667, 0.01)
        << "back to moving: one moving period after the last start";
    FrameLimiter unlimited(FrameBudget{0, 0, 0});
    unlimited.frameStarted(at(0), FramePace::Moving);
    EXPECT_EQ(unlimited.secondsToWait(at(0), FramePace::Moving), 0) << "0 frames a second: no limit";
}

}  // namespace
}  // namespace rv
