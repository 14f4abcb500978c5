// What a second of play costs the processor: the game's own loop (frame limiter, events, one
// engine step) run in real time on the main menu and on the single-player lane, headless and in
// a 1280x720 window, with the frame budget the game uses ("budget:1": 60 frames a second on a
// lane, 30 on a still screen) and with the loop as it was before it ("budget:0": every screen
// up to 120 frames a second). On the lane the measured stretch is either the player aiming
// ("throw:0": the rack stands, the ball waits) or a throw ("throw:1": the ball is dragged and
// let go as the stretch begins, then rolls into the pins while the camera follows). In a window
// the renderer picks its quality as the game does ("high:0", low on a software rasteriser) or is
// told high ("high:1": multisampled, full resolution). "cpu_pct" is the
// process's CPU time over the wall time of the measured stretch, in percent of one core, so the GL driver's
// rasteriser threads count too.
//
// The window cases need a display; with Mesa's software rasteriser the thread count matters:
//   LP_NUM_THREADS=2 xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/rv_frame_budget_bench
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "frontend/first_throw_hint.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/frame_limiter.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "platform/system/system.h"
#include "platform/ui/ui_system.h"
#include "scenes/scenes.h"

namespace {

using Clock = std::chrono::steady_clock;
// Game seconds before the measured stretch: the first rack stands and the ball waits on the
// approach (counted in game time, since slow frames advance it by at most kMaxFrameSeconds).
constexpr double kWarmUpGameSeconds = 8.0;
constexpr int kDragFrames = 10;
constexpr float kReleaseX = -1.0f;        // where the drag lets go, metres from the foul line
constexpr double kMeasuredSeconds = 4.0;  // a throw: release, roll, pins, camera back
constexpr double kMaxFrameSeconds = 0.1;

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return s(u.ru_utime) + s(u.ru_stime);
}

void BM_CpuPerSecondOfPlay(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    const bool windowed = state.range(1) != 0;
    const bool budgeted = state.range(2) != 0;
    const bool throwing = state.range(3) != 0;
    rv::RendererOptions drawing;
    if (state.range(4) != 0) drawing.quality = rv::RenderQuality::High;
    auto engine = std::make_unique<rv::Engine>();
    rv::Renderer* renderer = nullptr;
    if (windowed) {
        std::string error;
        rv::WindowOptions o;  // as the game opens it
        auto window = rv::Window::open(o, error);
        if (!window) {
            state.SkipWithError(("no window: " + error).c_str());
            return;
        }
        engine->addSystem<rv::SystemServices>();
        engine->addSystem<rv::InputSystem>();
        engine->addSystem<rv::PhysicsSystem>();
        engine->addSystem<rv::AnimationSystem>();
        engine->addSystem<rv::AudioSystem>();
        renderer = &engine->addSystem<rv::Renderer>(std::move(window), drawing);
        engine->addSystem<rv::UiSystem>();
    } else {
        engine->addSystem<rv::SystemServices>();
        engine->addSystem<rv::InputSystem>();
        engine->addSystem<rv::PhysicsSystem>();
        engine->addSystem<rv::AnimationSystem>();
        engine->addSystem<rv::AudioSystem>();
        engine->addSystem<rv::UiSystem>();
    }
    rv::scenes::registerAll(*engine);
    // A player who has bowled before: the first-time hint, an animation, does not show.
    engine->prefs().setInt(rv::kHasBowledKey, 1);
    engine->loadScene(scene);

    const rv::FrameBudget before{120, 120, 120};  // the old loop's floor of 1/120 s a frame
    rv::FrameLimiter limiter(budgeted ? rv::FrameBudget{} : before);
    auto last = Clock::now();
    // The player's drag: press on the ball, pull it back over a few frames, let go.
    int dragFrame = -1;
    rv::Vec2 from{}, to{};
    auto drag = [&](rv::InputSystem& input) {
        if (dragFrame < 0) return;
        if (dragFrame == 0) {
            rv::GameObject* ball = engine->findWithTag("Ball");
            rv::Camera* cam = rv::Camera::main(*engine);
            if (!ball || !cam) {
                dragFrame = -1;
                return;
            }
            rv::Vec3 a = cam->worldToScreen(ball->position());
            rv::Vec3 b = cam->worldToScreen({kReleaseX, ball->position().y, ball->position().z});
            from = {a.x, a.y};
            to = {b.x, b.y};
            input.pointerDown(from);
        } else if (dragFrame <= kDragFrames) {
            input.pointerMove(from + (to - from) * (static_cast<float>(dragFrame) / kDragFrames));
        } else {
            input.pointerUp(to);
            dragFrame = -1;
            return;
        }
        ++dragFrame;
    };
    auto runFor = [&](double seconds) {
        const auto end = Clock::now() +
                         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        long frames = 0;
        while (Clock::now() < end) {
            const auto now = limiter.waitForNextFrame(engine->framePace());
            if (renderer)
                for (const rv::WindowEvent& ev : renderer->window().pollEvents())
                    rv::deliverLifecycle(ev, *engine);
            const double dt = std::chrono::duration<double>(now - last).count();
            last = now;
            drag(*engine->system<rv::InputSystem>());
            engine->step(std::min(dt, kMaxFrameSeconds));
            ++frames;
        }
        return frames;
    };
    for (auto _ : state) {
        while (engine->time().time < kWarmUpGameSeconds)
            runFor(0.1);
        if (throwing) dragFrame = 0;
        const double cpu0 = processCpuSeconds();
        const auto wall0 = Clock::now();
        const long frames = runFor(kMeasuredSeconds);
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        state.counters["cpu_pct"] = 100.0 * (processCpuSeconds() - cpu0) / wall;
        state.counters["fps"] = static_cast<double>(frames) / wall;
        // What the last frame drawn (the pins, after a throw) cost in triangles.
        if (renderer) state.counters["triangles"] = static_cast<double>(renderer->lastFrame().triangles);
    }
    const char* lp = std::getenv("LP_NUM_THREADS");
    state.SetLabel(std::string(scene == rv::scenes::kMainMenuScene ? "menu"
                               : throwing                          ? "lane, throw"
                                                                   : "lane, aiming") +
                   (windowed ? ", window" : ", headless") + (budgeted ? ", budget" : ", before") +
                   (windowed
                        ? std::string(renderer->quality() == rv::RenderQuality::High ? ", high" : ", low") +
                              ", LP_NUM_THREADS=" + (lp ? lp : "unset")
                        : std::string()));
}
BENCHMARK(BM_CpuPerSecondOfPlay)
    ->ArgNames({"scene", "window", "budget", "throw", "high"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int window : {0, 1})
            for (int budget : {0, 1}) {
                b->Args({rv::scenes::kMainMenuScene, window, budget, 0, 0});
                b->Args({rv::scenes::kSinglePlayerLaneScene, window, budget, 0, 0});
                b->Args({rv::scenes::kSinglePlayerLaneScene, window, budget, 1, 0});
            }
        // The game's budget with the picture a graphics card gets.
        b->Args({rv::scenes::kSinglePlayerLaneScene, 1, 1, 1, 1});
    })
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
