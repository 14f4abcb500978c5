// What a frame of the single-player lane costs to draw, at 1280x720 with the alley, a rack of
// pins, the ball and the lane's UI: the CPU side (gathering, batching, issuing GL commands) and the whole
// frame including the driver's rendering. Draw calls and triangles per frame are reported as counters.
//
// Needs a display (run under xvfb-run when there is none):
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/rv_render_bench
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>
#include <string>

#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "platform/ui/ui_system.h"
#include "scenes/scenes.h"

namespace {

struct Lane {
    std::unique_ptr<rv::Engine> engine;
    rv::Renderer* renderer = nullptr;
    std::string error;

    explicit Lane(bool withUi, rv::RenderQuality quality = rv::RenderQuality::High, int msaa = -1,
                  int shadowMap = -1) {
        rv::WindowOptions o;
        o.width = 1280;
        o.height = 720;
        o.hidden = true;
        o.vsync = false;
        auto window = rv::Window::open(o, error);
        if (!window) return;
        engine = std::make_unique<rv::Engine>();
        engine->addSystem<rv::InputSystem>();
        engine->addSystem<rv::PhysicsSystem>();
        engine->addSystem<rv::AnimationSystem>();
        engine->addSystem<rv::AudioSystem>();
        rv::RendererOptions ro;
        ro.present = false;
        ro.redrawUnchanged = true;  // the same frame, drawn again and again
        ro.quality = quality;
        ro.msaaSamples = msaa;
        ro.shadowMapSize = shadowMap;
        renderer = &engine->addSystem<rv::Renderer>(std::move(window), ro);
        if (withUi) engine->addSystem<rv::UiSystem>();
        // The single-player lane as the game builds it, once the first rack stands and the ball
        // waits on the approach.
        rv::scenes::registerAll(*engine);
        engine->loadScene(rv::scenes::kSinglePlayerLaneScene);
        for (int i = 0; i < 36; ++i)
            engine->step(0.1);
        renderer->finish();
    }
};

void report(benchmark::State& state, const rv::RenderStats& s) {
    state.counters["draw_calls"] = s.drawCalls;
    state.counters["world_calls"] = s.worldDrawCalls;
    state.counters["shadow_calls"] = s.shadowDrawCalls;
    state.counters["ui_calls"] = s.overlayDrawCalls;
    state.counters["triangles"] = static_cast<double>(s.triangles);
    state.counters["instances"] = s.instances;
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The CPU side: processor time of the thread that draws, through the render phase (the scene
// walk and batching, and the driver's own work on that thread, not its rasteriser threads or
// waiting for them). "prepare_ms" is the scene walk alone.
void BM_LaneFrameCpu(benchmark::State& state) {
    Lane lane(state.range(0) != 0);
    if (!lane.renderer) {
        state.SkipWithError(("no window: " + lane.error).c_str());
        return;
    }
    double prepare = 0;
    for (auto _ : state) {
        double t0 = threadSeconds();
        lane.renderer->renderPhase(*lane.engine);
        state.SetIterationTime(threadSeconds() - t0);
        prepare += lane.renderer->lastFrame().prepareMs;
        lane.renderer->finish();
    }
    report(state, lane.renderer->lastFrame());
    state.counters["prepare_ms"] = prepare / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LaneFrameCpu)->Arg(1)->Arg(0)->ArgName("ui")->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole frame: drawing until the driver has finished the picture; by quality (0 low, 1
// high) and, at high quality, by multisampling and shadow map size (-1: as the quality has it).
void BM_LaneFrameFinished(benchmark::State& state) {
    Lane lane(true, state.range(0) != 0 ? rv::RenderQuality::High : rv::RenderQuality::Low,
              static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    if (!lane.renderer) {
        state.SkipWithError(("no window: " + lane.error).c_str());
        return;
    }
    for (auto _ : state) {
        lane.renderer->renderPhase(*lane.engine);
        lane.renderer->finish();
    }
    report(state, lane.renderer->lastFrame());
}
BENCHMARK(BM_LaneFrameFinished)
    ->Args({1, -1, -1})
    ->Args({1, 0, -1})
    ->Args({1, 4, 1024})
    ->Args({1, 0, 0})
    ->Args({0, -1, -1})
    ->Args({0, -1, 0})
    ->ArgNames({"high", "msaa", "shadow"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
