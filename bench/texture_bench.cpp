// What compressing the generated textures costs and keeps: for each texture the lane draws, the
// time to build its mip chain on the CPU and encode every level as ETC2, the bytes a GPU holds for
// it compressed and as RGBA8 with mipmaps, and the PSNR of level 0 after the round trip.
//
//   build/release/bench/rv_texture_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/render/etc2.h"
#include "platform/render/mesh.h"
#include "scenes/assets.h"
#include "scenes/lane_scenery.h"
#include "support/etc2_decode.h"

namespace {

// Built on the first call and kept for the whole run, so an index handed to a benchmark names the
// same texture every time. The engine that assembles the scene is local to the initialiser and is
// gone once the list has been returned.
std::vector<rv::TextureRef>& textures() {
    static std::vector<rv::TextureRef> all = [] {
        std::vector<rv::TextureRef> out;
        rv::Engine e;
        rv::scenes::buildLaneScenery(e);
        rv::assets::addPinLook(e, e.createObject("Pin"));
        // Skips null references and textures already listed, since renderers may share one;
        // first-seen order is kept.
        auto add = [&out](const rv::TextureRef& t) {
            if (t && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
        };
        for (rv::MeshRenderer* r : e.findObjectsOfType<rv::MeshRenderer>())
            add(r->material->texture);
        for (rv::assets::BallSkin s : rv::assets::kBallSkins)
            add(rv::assets::ballSkinTexture(s));
        return out;
    }();
    return all;
}

void BM_EncodeMipChain(benchmark::State& state) {
    const rv::Texture& t = *textures()[static_cast<std::size_t>(state.range(0))];
    const auto f = rv::etc2::needsAlpha(t.rgba.data(), t.width, t.height) ? rv::etc2::Format::Rgba8
                                                                          : rv::etc2::Format::Rgb8;
    std::size_t compressed = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports one chain's bytes and not the sum over all
        // iterations.
        compressed = 0;
        for (const auto& level : rv::etc2::encodeMipChain(t.rgba.data(), t.width, t.height, t.srgb, f))
            compressed += level.blocks.size();
        benchmark::DoNotOptimize(compressed);
    }
    std::size_t plain = 0;
    // Halves both sides down to 1x1, holding the shorter one at 1 meanwhile. A 4x2 texture gives
    // 4x2, 2x1 and 1x1: 11 texels, 44 bytes.
    for (int w = t.width, h = t.height;; w = std::max(1, w / 2), h = std::max(1, h / 2)) {
        plain += static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
        if (w == 1 && h == 1) break;
    }
    // Encoded again outside the timed loop, so the quality measurement adds nothing to the
    // reported time.
    const auto level0 = rv::etc2::encode(t.rgba.data(), t.width, t.height, f);
    state.counters["psnr_db"] = rv::test::psnr(t.rgba, rv::test::decodeEtc2(level0, t.width, t.height, f));
    state.counters["etc2_kb"] = static_cast<double>(compressed) / 1024;
    state.counters["rgba8_kb"] = static_cast<double>(plain) / 1024;
    state.SetLabel(t.name + " " + std::to_string(t.width) + "x" + std::to_string(t.height) +
                   (f == rv::etc2::Format::Rgb8 ? " RGB8" : " RGBA8"));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Registered at run time because the number of textures is known only once the scene is built.
    // Calling textures() here also keeps that work out of the first measurement.
    for (std::size_t i = 0; i < textures().size(); ++i)
        benchmark::RegisterBenchmark("BM_EncodeMipChain", BM_EncodeMipChain)
            ->Arg(static_cast<int>(i))
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
