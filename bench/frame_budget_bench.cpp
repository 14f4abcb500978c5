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

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// The game's loop on one screen, headless or in a window, with the player's drag at hand.
struct Play {
    std::unique_ptr<rv::Engine> engine = std::make_unique<rv::Engine>();
    rv::Renderer* renderer = nullptr;
    rv::FrameLimiter limiter;
    Clock::time_point last = Clock::now();
    int dragFrame = -1;
    rv::Vec2 from{}, to{};
    std::string error;

    Play(int scene, bool windowed, bool budgeted, const rv::RendererOptions& drawing)
        : limiter(budgeted ? rv::FrameBudget{} : rv::FrameBudget{120, 120, 120}) {  // the old loop's floor
        engine->addSystem<rv::SystemServices>();
        engine->addSystem<rv::InputSystem>();
        engine->addSystem<rv::PhysicsSystem>();
        engine->addSystem<rv::AnimationSystem>();
        engine->addSystem<rv::AudioSystem>();
        if (windowed) {
            rv::WindowOptions o;  // as the game opens it
            auto window = rv::Window::open(o, error);
            if (!window) return;
            renderer = &engine->addSystem<rv::Renderer>(std::move(window), drawing);
        }
        engine->addSystem<rv::UiSystem>();
        rv::scenes::registerAll(*engine);
        // A player who has bowled before: the first-time hint, an animation, does not show.
        engine->prefs().setInt(rv::kHasBowledKey, 1);
        engine->loadScene(scene);
    }
    bool ready(bool windowed) const { return !windowed || renderer; }

    // The player's drag: press on the ball, pull it back over a few frames, let go.
    void drag(rv::InputSystem& input) {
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
    }
    // Runs the loop for `seconds` of wall time, calling `afterFrame` after each; returns the frames.
    template <class AfterFrame>
    long runFor(double seconds, AfterFrame afterFrame) {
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
            afterFrame();
            ++frames;
        }
        return frames;
    }
    long runFor(double seconds) {
        return runFor(seconds, [] {});
    }
    void warmUp() {
        while (engine->time().time < kWarmUpGameSeconds)
            runFor(0.1);
    }
};

std::string qualityLabel(const rv::Renderer& r) {
    const char* lp = std::getenv("LP_NUM_THREADS");
    return std::string(r.quality() == rv::RenderQuality::High ? ", high" : ", low") +
           ", LP_NUM_THREADS=" + (lp ? lp : "unset");
}

void BM_CpuPerSecondOfPlay(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    const bool windowed = state.range(1) != 0;
    const bool budgeted = state.range(2) != 0;
    const bool throwing = state.range(3) != 0;
    rv::RendererOptions drawing;
    if (state.range(4) != 0) drawing.quality = rv::RenderQuality::High;
    Play play(scene, windowed, budgeted, drawing);
    if (!play.ready(windowed)) {
        state.SkipWithError(("no window: " + play.error).c_str());
        return;
    }
    for (auto _ : state) {
        play.warmUp();
        if (throwing) play.dragFrame = 0;
        const double cpu0 = processCpuSeconds();
        const auto wall0 = Clock::now();
        const long frames = play.runFor(kMeasuredSeconds);
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        state.counters["cpu_pct"] = 100.0 * (processCpuSeconds() - cpu0) / wall;
        state.counters["fps"] = static_cast<double>(frames) / wall;
        // What the last frame drawn (the pins, after a throw) cost in triangles.
        if (play.renderer)
            state.counters["triangles"] = static_cast<double>(play.renderer->lastFrame().triangles);
    }
    state.SetLabel(std::string(scene == rv::scenes::kMainMenuScene ? "menu"
                               : throwing                          ? "lane, throw"
                                                                   : "lane, aiming") +
                   (windowed ? ", window" : ", headless") + (budgeted ? ", budget" : ", before") +
                   (windowed ? qualityLabel(*play.renderer) : std::string()));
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

// Where a throw frame's time goes: the same throw in a window, with the renderer waiting for the
// GPU after every pass (RendererOptions::timePasses), so each pass's wall time, milliseconds per
// frame averaged over the throw, shows apart ("ms_*"), with the draw calls and triangles a frame
// sends to each pass. The waits cost some overlap, so the frame rate here is below the game's.
void BM_ThrowFramePasses(benchmark::State& state) {
    rv::RendererOptions drawing;
    drawing.timePasses = true;
    if (state.range(0) != 0) drawing.quality = rv::RenderQuality::High;
    Play play(rv::scenes::kSinglePlayerLaneScene, true, true, drawing);
    if (!play.ready(true)) {
        state.SkipWithError(("no window: " + play.error).c_str());
        return;
    }
    for (auto _ : state) {
        play.warmUp();
        play.dragFrame = 0;
        rv::PassTimes sum;
        double prepare = 0, calls[4] = {}, triangles[3] = {};
        long drawn = 0;
        std::int64_t lastDrawn = -1;
        const double cpu0 = processCpuSeconds();
        const auto wall0 = Clock::now();
        const long frames = play.runFor(kMeasuredSeconds, [&] {
            const rv::RenderStats& f = play.renderer->lastFrame();
            if (f.frame == lastDrawn) return;  // not drawn again
            lastDrawn = f.frame;
            ++drawn;
            sum.shadow += f.passMs.shadow, sum.world += f.passMs.world;
            sum.reflection += f.passMs.reflection, sum.seeThrough += f.passMs.seeThrough;
            sum.upscale += f.passMs.upscale, sum.overlays += f.passMs.overlays;
            sum.present += f.passMs.present, prepare += f.prepareMs;
            calls[0] += f.shadowDrawCalls, calls[1] += f.worldDrawCalls;
            calls[2] += f.reflectionDrawCalls, calls[3] += f.overlayDrawCalls;
            triangles[0] += static_cast<double>(f.shadowTriangles);
            triangles[1] += static_cast<double>(f.triangles - f.shadowTriangles - f.reflectionTriangles);
            triangles[2] += static_cast<double>(f.reflectionTriangles);
        });
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        const double n = static_cast<double>(std::max(1L, drawn));
        state.counters["fps"] = static_cast<double>(frames) / wall;
        state.counters["cpu_ms_frame"] = 1000.0 * (processCpuSeconds() - cpu0) / static_cast<double>(frames);
        state.counters["ms_prepare"] = prepare / n;
        state.counters["ms_shadow"] = sum.shadow / n;
        state.counters["ms_world"] = sum.world / n;
        state.counters["ms_mirror"] = sum.reflection / n;
        state.counters["ms_clear"] = sum.seeThrough / n;
        state.counters["ms_upscale"] = sum.upscale / n;
        state.counters["ms_ui"] = sum.overlays / n;
        state.counters["ms_present"] = sum.present / n;
        state.counters["calls_shadow"] = calls[0] / n;
        state.counters["calls_world"] = calls[1] / n;
        state.counters["calls_mirror"] = calls[2] / n;
        state.counters["calls_ui"] = calls[3] / n;
        state.counters["ktri_shadow"] = triangles[0] / n / 1000.0;
        state.counters["ktri_world"] = triangles[1] / n / 1000.0;
        state.counters["ktri_mirror"] = triangles[2] / n / 1000.0;
    }
    state.SetLabel("lane, throw, window, passes timed" + qualityLabel(*play.renderer));
}
BENCHMARK(BM_ThrowFramePasses)->ArgName("high")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
