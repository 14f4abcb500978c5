// The game's own heap: the peak of bytes held by malloc and new while a device builds and plays
// the main menu or the single-player lane for a few seconds, headless (no GL driver in the
// process at all) and in a window (where the GL driver's allocations count too, so that figure
// is an upper bound). Every allocation of the process goes through the counting hooks below.
// Windowed, textures go to the GPU as ETC2 or as RGBA8 (etc2:0), and gpu_textures_mb is what
// they take there; a software GL driver keeps its own copies in the process, so the peak does not
// show the saving a GPU does.
//
//   build/release/bench/rv_memory_bench                      (headless cases; windowed need a display)
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/rv_memory_bench
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "platform/system/system.h"
#include "platform/ui/ui_system.h"
#include "scenes/generated_cache.h"
#include "scenes/scenes.h"

// ---------------------------------------------------------------- counting hooks

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {
std::atomic<long long> held{0};
std::atomic<long long> peak{0};

void* counted(void* p) {
    if (p) {
        long long now = held.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                        static_cast<long long>(malloc_usable_size(p));
        long long was = peak.load();
        while (now > was && !peak.compare_exchange_weak(was, now)) {
        }
    }
    return p;
}
void uncount(void* p) {
    if (p) held.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
    return counted(__libc_malloc(n));
}
void* calloc(size_t n, size_t k) {
    return counted(__libc_calloc(n, k));
}
void* realloc(void* p, size_t n) {
    uncount(p);
    void* q = __libc_realloc(p, n);
    if (!q && n != 0 && p) counted(p);  // the old block stays
    return counted(q);
}
void free(void* p) {
    uncount(p);
    __libc_free(p);
}
void* memalign(size_t a, size_t n) {
    return counted(__libc_memalign(a, n));
}
void* aligned_alloc(size_t a, size_t n) {
    return counted(__libc_memalign(a, n));
}
int posix_memalign(void** out, size_t a, size_t n) {
    void* p = __libc_memalign(a, n);
    if (!p) return ENOMEM;
    *out = counted(p);
    return 0;
}
}

// ---------------------------------------------------------------- the cases

namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr int kFrames = 120;  // two seconds of play

void BM_HeapPeak(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    const bool windowed = state.range(1) != 0;
    const bool etc2 = state.range(2) != 0;
    for (auto _ : state) {
        const long long base = held.load();
        peak.store(base);
        {
            auto engine = std::make_unique<rv::Engine>();
            rv::Renderer* renderer = nullptr;
            engine->addSystem<rv::SystemServices>();
            engine->addSystem<rv::InputSystem>();
            engine->addSystem<rv::PhysicsSystem>();
            engine->addSystem<rv::AnimationSystem>();
            engine->addSystem<rv::AudioSystem>();
            if (windowed) {
                std::string error;
                auto window = rv::Window::open(rv::WindowOptions{}, error);
                if (!window) {
                    state.SkipWithError(("no window: " + error).c_str());
                    return;
                }
                rv::RendererOptions options;
                options.compressTextures = etc2;
                renderer = &engine->addSystem<rv::Renderer>(std::move(window), options);
            }
            engine->addSystem<rv::UiSystem>();
            rv::scenes::registerAll(*engine);
            engine->loadScene(scene);
            for (int i = 0; i < kFrames; ++i)
                engine->step(kFrame);
            state.counters["held_mb"] = static_cast<double>(held.load() - base) / (1 << 20);
            // What the GPU holds for the textures drawn, every mip level counted.
            if (renderer)
                state.counters["gpu_textures_mb"] =
                    static_cast<double>(renderer->uploadedTextureBytes()) / (1 << 20);
        }
        state.counters["peak_mb"] = static_cast<double>(peak.load() - base) / (1 << 20);
        rv::scenes::dropUnusedGenerated();  // the next case makes its own
    }
    state.SetLabel(std::string(scene == rv::scenes::kMainMenuScene ? "menu" : "lane") +
                   (windowed
                        ? std::string(", window (GL driver included), textures ") + (etc2 ? "ETC2" : "RGBA8")
                        : std::string(", headless")));
}
BENCHMARK(BM_HeapPeak)
    ->ArgNames({"scene", "window", "etc2"})
    ->ArgsProduct({{rv::scenes::kMainMenuScene, rv::scenes::kSinglePlayerLaneScene}, {0}, {1}})
    ->ArgsProduct({{rv::scenes::kMainMenuScene, rv::scenes::kSinglePlayerLaneScene}, {1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
