// The renderer: draws a device's scene into its window with OpenGL ES 3.0, in the render phase of
// every frame (step 8). It draws every active MeshRenderer through Camera::main, lit by the first
// active Light (directional, with a shadow map), in linear light with sRGB textures and an sRGB
// encoded picture, multisampled when the context offers it and the quality asks for it.
// Renderers sharing a mesh and a material are drawn together as instances, so a rack of ten pins
// is one draw call.
//
// Overlays (the UI) draw over the world before the frame is finished; the finished frame stays
// readable until the next one, which is what screen capture writes out (a frame that went
// straight to the window is drawn once more to be read). A headless device has
// no renderer at all.
//
// A frame whose picture cannot differ from the last one (the same things drawn at the same
// places with the same materials, the same camera, light and screen size, and overlays that
// report the same signature) is not drawn again: the window keeps showing the last picture, so a
// still screen costs the processor next to nothing. A redraw is forced when the device comes
// back from the background, when the window's content may have been lost (invalidate), and at
// least every kRefreshSeconds.
//
// Usage:
//   auto& r = engine.addSystem<Renderer>(std::move(window));
//   engine.step(dt);                     // draws
//   r.lastFrame().drawCalls;             // what the frame cost
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine_system.h"
#include "platform/core/math.h"
#include "platform/render/window.h"

namespace rv {

class Engine;
class SystemServices;

// How much of the device's drawing power a frame may spend. High: 4x multisampling and a
// 2048-texel shadow map with four-tap soft edges at the screen's full resolution, for graphics
// hardware (a phone's tiled GPU resolves samples on chip, so they cost it little). Low: no
// multisampling, a 1024-texel shadow map looked up once a pixel, and the world drawn at
// kLowRenderScale of the screen's resolution and filtered up, with the UI still drawn at full
// resolution: for devices that shade every pixel on the processor, where each pixel and sample is
// paid for in battery. Auto picks Low on a software rasteriser and High elsewhere.
enum class RenderQuality { Auto, Low, High };
inline constexpr float kLowRenderScale = 0.75f;

struct RendererOptions {
    RenderQuality quality = RenderQuality::Auto;
    // Each of these left at -1 follows the quality; any other value overrides it.
    int msaaSamples = -1;    // capped by what the context offers; 0 or 1 turns it off
    int shadowMapSize = -1;  // texels a side; 0 turns shadows off
    // Of the screen's resolution, the world is drawn at (0, 1]; below 1, without multisampling.
    float renderScale = -1;
    float shadowDistance = 28.0f;  // metres from the camera that shadows cover
    bool present = true;           // show the frame in the window (benchmarks may skip the swap)
    // Anisotropic texture filtering (sharp boards at grazing angles); -1 picks 4x on graphics
    // hardware and none on a software rasteriser, where it costs more than the rest of a frame.
    int anisotropy = -1;
    bool reflections = true;       // mirror what stands on reflective surfaces
    bool redrawUnchanged = false;  // draw every frame even when its picture cannot differ (benchmarks)
    // Textures go to the GPU as ETC2 (an eighth of RGBA8 for opaque ones), their mip chains built
    // on the CPU, where the context offers it; else, or when false, as RGBA8.
    bool compressTextures = true;
    // Where encoded textures are kept between runs (see texture_upload.h); empty: encoded each run.
    std::string textureCacheDir;
    // Waits for the GPU after every pass and keeps each pass's wall time in RenderStats::passMs
    // (slows the frame down: for measuring where a frame's time goes, never for play).
    bool timePasses = false;
};

// Wall milliseconds of each pass of a frame, measured with a wait for the GPU between passes
// (RendererOptions::timePasses); all zero otherwise.
struct PassTimes {
    double shadow = 0;      // the shadow map
    double world = 0;       // clearing the frame and the opaque surfaces
    double reflection = 0;  // marking the mirror and drawing what it mirrors
    double seeThrough = 0;  // see-through surfaces
    double upscale = 0;     // the world filtered up to the screen's size (a scaled frame)
    double overlays = 0;    // the UI
    double present = 0;     // resolve, copy to the window and swap
};

struct RenderStats {
    int drawCalls = 0;  // every draw call of the frame, shadow pass and overlays included
    int shadowDrawCalls = 0;
    int worldDrawCalls = 0;
    int overlayDrawCalls = 0;
    int reflectionDrawCalls = 0;  // marking the mirror and drawing what it mirrors
    std::int64_t triangles = 0;   // world and shadow triangles submitted
    std::int64_t shadowTriangles = 0;
    std::int64_t reflectionTriangles = 0;
    int instances = 0;     // mesh renderers drawn in the main pass
    int culled = 0;        // mesh renderers outside the camera's view
    double prepareMs = 0;  // walking, culling, batching the scene (before any GL call)
    PassTimes passMs;
    std::int64_t frame = 0;  // the engine frame these numbers belong to
};

class Renderer : public EngineSystem {
  public:
    explicit Renderer(std::unique_ptr<Window> window, RendererOptions options = {});
    ~Renderer() override;

    void attached(Engine& e) override;
    void renderPhase(Engine& e) override;
    void shutdown(Engine& e) override;
    // Nothing is drawn in the background. Short of memory, the GPU copies of textures the last
    // frame did not draw and of meshes no active renderer holds are dropped (they are uploaded
    // again when next drawn).
    void enterBackground(Engine&) override { drawing_ = false; }
    void enterForeground(Engine&) override {
        drawing_ = true;
        invalidate();
    }
    void lowMemory(Engine& e) override;

    bool drawing() const { return drawing_; }
    // GPU copies held: meshes and textures uploaded and not yet dropped.
    std::size_t uploadedMeshes() const;
    std::size_t uploadedTextures() const;
    // What the uploaded textures take on the GPU, every mip level counted.
    std::size_t uploadedTextureBytes() const;
    bool compressesTextures() const;

    Window& window() { return *window_; }
    const RendererOptions& options() const { return options_; }
    const RenderStats& lastFrame() const { return stats_; }
    int msaaSamples() const;
    // The quality in force: Auto resolved once the context is known.
    RenderQuality quality() const { return options_.quality; }

    // Sets the device's screen size to the window's drawable size (after a resize).
    void syncScreenSize();
    // Waits until the GPU has finished everything drawn so far (benchmarks time whole frames).
    void finish();

    // Drawn after the world, over it, in order; an overlay reports the draw calls it made. One
    // with a `prepare` builds its picture first and returns a signature of it (equal signatures:
    // equal pictures); one without is taken to change every frame.
    using Overlay = std::function<int(Engine&)>;
    using OverlayPrepare = std::function<std::uint64_t(Engine&)>;
    void addOverlay(Overlay draw, OverlayPrepare prepare = {}) {
        overlays_.push_back({std::move(prepare), std::move(draw)});
    }

    // The next frame is drawn whatever it shows (the window's content was lost).
    void invalidate() { forceRedraw_ = true; }
    // Frames not drawn because nothing in their picture changed.
    std::int64_t unchangedFrames() const { return unchangedFrames_; }
    static constexpr double kRefreshSeconds = 2.0;

    // The last finished frame, RGBA rows from the top; empty before the first frame.
    std::vector<std::uint8_t> readPixels(int& width, int& height);
    // Writes the last finished frame to a PNG file; false (and a log line) when it cannot.
    bool capture(const std::string& path);
    // Makes `services` capture through this renderer (done on attach when services exist).
    void provideCapture(SystemServices& services);

    struct Gpu;  // GL objects; defined in the implementation

  private:
    std::unique_ptr<Window> window_;
    RendererOptions options_;
    std::unique_ptr<Gpu> gpu_;
    Engine* engine_ = nullptr;
    RenderStats stats_;
    struct OverlayPhases {
        OverlayPrepare prepare;
        Overlay draw;
    };
    std::vector<OverlayPhases> overlays_;
    bool framed_ = false;  // a frame has been drawn
    // The last frame was drawn into the window alone (not kept for readPixels), and the next is
    // to be kept whatever.
    bool framedStraight_ = false, keepFinished_ = false;
    bool drawing_ = true;
    bool forceRedraw_ = true;
    std::uint64_t lastSignature_ = 0;
    double lastDrawnAt_ = 0;  // real seconds
    std::int64_t unchangedFrames_ = 0;
};

}  // namespace rv
