// What the main menu costs a device: loading the scene, and one frame with the store open (every
// store control, the display ball and the music switch read the preferences each frame).
#include <benchmark/benchmark.h>

#include "frontend/gdpr_consent.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/ui/widgets.h"
#include "scenes/scenes.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

std::unique_ptr<rv::Engine> device() {
    auto e = std::make_unique<rv::Engine>();
    e->addSystem<rv::AudioSystem>();
    rv::scenes::registerAll(*e);
    e->prefs().setInt(rv::kGdprKey, rv::kGdprAnswered);
    return e;
}

void BM_MainMenuLoad(benchmark::State& state) {
    auto e = device();
    e->loadScene(rv::scenes::kMainMenuScene);
    e->step(kFrame);
    for (auto _ : state) {
        e->loadScene(rv::scenes::kMainMenuScene);
        e->step(kFrame);
    }
    state.counters["objects"] = static_cast<double>(e->objectCount());
}
BENCHMARK(BM_MainMenuLoad)->Unit(benchmark::kMicrosecond);

void BM_MainMenuFrameWithStoreOpen(benchmark::State& state) {
    auto e = device();
    e->loadScene(rv::scenes::kMainMenuScene);
    e->step(kFrame);
    e->findByName("StoreButton")->getComponent<rv::Button>()->click();
    e->step(kFrame);
    for (auto _ : state)
        e->step(kFrame);
}
BENCHMARK(BM_MainMenuFrameWithStoreOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
