// rollvane: the game, in a window with sound (default), or `--headless` without either.
// `--showcase` opens the generated alley instead of the game (a developer's view); `--seconds`
// and `--capture` let a run end by itself and leave a picture of its last frame.
#include <SDL_main.h>  // on a phone, renames main() to the SDL_main that SDL's activity calls

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frontend/developer_tools.h"
#include "lane/game_manager.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/audio/mixer_device.h"
#include "platform/core/engine.h"
#include "platform/core/frame_clock.h"
#include "platform/core/frame_limiter.h"
#include "platform/history/history.h"
#include "platform/input/input.h"
#include "platform/net/network_client.h"
#include "platform/physics/physics.h"
#include "platform/render/renderer.h"
#include "platform/render/texture_upload.h"
#include "platform/render/window.h"
#include "platform/system/system.h"
#include "platform/ui/ui_system.h"
#include "scenes/scenes.h"
#include "scenes/showcase.h"

namespace {

// The defaults describe a run without flags, and parse overwrites what the command line names. A
// negative `seconds` stands for "not given", which is why parse refuses negative values from the
// user.
struct Options {
    bool headless = false;
    bool showcase = false;
    std::uint64_t seed = 1;
    double seconds = -1;  // headless: 10 when not given; windowed: run until closed
    int width = 1280, height = 720;
    std::string capture;
    int view = 0;
    int scene = 0;  // build index of the first scene: the consent scene, as on a phone
    rv::FrameBudget budget;
    rv::RenderQuality quality = rv::RenderQuality::Auto;
};

void usage() {
    std::fprintf(stderr,
                 "usage: rollvane [--headless] [--seed N] [--seconds S] [--size WxH] [--showcase [--view N]] "
                 "[--capture FILE] [--scene N] [--lane-fps N] [--menu-fps N] [--quality Q]\n"
                 "  --headless     no window and no sound device; the game runs the same\n"
                 "  --seed N       seed of the device's random source (default 1)\n"
                 "  --seconds S    how long to run (headless default 10; a window runs until closed)\n"
                 "  --size WxH     window size in pixels (default 1280x720; 720x1280 is portrait)\n"
                 "  --showcase     show the generated alley, pins and ball instead of the game\n"
                 "  --capture FILE with --seconds, write the last frame to FILE as a PNG\n"
                 "  --scene N      start at scene N (0 consent, 1 menu, 2 single player, 4 computer);\n"
                 "                 the online lane (3) is entered from the menu's Play Online\n"
                 "  --lane-fps N   frames a second on a lane in play (default 60; 0 no limit)\n"
                 "  --menu-fps N   frames a second in menus, on static panels and paused (default 30)\n"
                 "  --quality Q    drawing quality: low, high or auto (default: low on a software\n"
                 "                 rasteriser, high on graphics hardware)\n");
}

// Reads the flags from left to right into `o`, so a repeated flag takes its last value. On a fault
// it prints the reason and returns false, with `o` possibly half filled; main then prints the
// usage and does not run.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the flag's value and moves `i` past it, so the loop does not
        // read it as a flag. It does not look at the text: in `--capture --headless` the file name
        // is "--headless". Each caller has to check for null before using the result.
        auto value = [&](const char* flag) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "rollvane: %s needs a value\n", flag);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--showcase") {
            o.showcase = true;
        } else if (a == "--scene") {
            const char* v = value("--scene");
            char* end = nullptr;
            if (!v) return false;
            long n = std::strtol(v, &end, 10);
            // strtol leaves `end` at the first character it could not use, so "2x" is refused for
            // its "x" rather than read as 2. Scene 3 lies inside the range but is refused, because
            // it needs a room that only the menu's path provides.
            if (*end || n < 0 || n > 4 || n == 3) {
                std::fprintf(stderr,
                             "rollvane: --scene takes 0, 1, 2 or 4, not '%s' (the online lane needs a room: "
                             "use Play Online)\n",
                             v);
                return false;
            }
            o.scene = static_cast<int>(n);
        } else if (a == "--seed") {
            const char* v = value("--seed");
            char* end = nullptr;
            if (!v) return false;
            o.seed = std::strtoull(v, &end, 10);
            if (*end) {
                std::fprintf(stderr, "rollvane: --seed takes a whole number, not '%s'\n", v);
                return false;
            }
        } else if (a == "--seconds") {
            const char* v = value("--seconds");
            char* end = nullptr;
            if (!v) return false;
            o.seconds = std::strtod(v, &end);
            if (*end || o.seconds < 0) {
                std::fprintf(stderr, "rollvane: --seconds takes a non-negative number, not '%s'\n", v);
                return false;
            }
        } else if (a == "--size") {
            const char* v = value("--size");
            if (!v) return false;
            int w = 0, h = 0;
            char tail = 0;
            // The extra %c is there to catch trailing text: "1280x720" fills two fields and
            // passes, "1280x720p" fills three and "1280" only one, so both are refused. The bounds
            // are checked only once both numbers have been read, thanks to the short-circuit.
            if (std::sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w < 64 || h < 64 || w > 16384 || h > 16384) {
                std::fprintf(stderr,
                             "rollvane: --size takes WIDTHxHEIGHT in pixels (64 to 16384), not '%s'\n", v);
                return false;
            }
            o.width = w;
            o.height = h;
        } else if (a == "--view") {
            const char* v = value("--view");
            if (!v) return false;
            char* end = nullptr;
            long n = std::strtol(v, &end, 10);
            // The limit comes from the enum's Count, so a view added before Count is accepted here
            // and shown in the message without a change. The check also keeps the cast to
            // ShowcaseView in setUp within range.
            if (*end || n < 0 || n >= static_cast<long>(rv::scenes::ShowcaseView::Count)) {
                std::fprintf(stderr, "rollvane: --view takes a showcase view number 0 to %d, not '%s'\n",
                             static_cast<int>(rv::scenes::ShowcaseView::Count) - 1, v);
                return false;
            }
            o.view = static_cast<int>(n);
        } else if (a == "--lane-fps" || a == "--menu-fps") {
            // Both flags share one check and differ only in the field the value lands in. Zero is
            // let through as it is and means no limit.
            const char* v = value(a.c_str());
            if (!v) return false;
            char* end = nullptr;
            double fps = std::strtod(v, &end);
            if (*end || fps < 0 || fps > 1000) {
                std::fprintf(stderr,
                             "rollvane: %s takes frames a second, 0 to 1000 (0: no limit), not '%s'\n",
                             a.c_str(), v);
                return false;
            }
            (a == "--lane-fps" ? o.budget.movingFps : o.budget.stillFps) = fps;
        } else if (a == "--quality") {
            const char* v = value("--quality");
            if (!v) return false;
            const std::string q = v;
            if (q == "low")
                o.quality = rv::RenderQuality::Low;
            else if (q == "high")
                o.quality = rv::RenderQuality::High;
            else if (q == "auto")
                o.quality = rv::RenderQuality::Auto;
            else {
                std::fprintf(stderr, "rollvane: --quality takes low, high or auto, not '%s'\n", v);
                return false;
            }
        } else if (a == "--capture") {
            const char* v = value("--capture");
            if (!v) return false;
            o.capture = v;
        } else if (a == "--help" || a == "-h") {
            // Help ends the process with status 0 from inside the parser, so flags after it are
            // not looked at. A bad flag before it still ends in main's status 2.
            usage();
            std::exit(0);
        } else {
            std::fprintf(stderr, "rollvane: unknown option '%s'\n", a.c_str());
            return false;
        }
    }
    // This waits until all flags are read, so `--capture` and `--seconds` may come in either
    // order. Without `--seconds` the window has no set end at which to take the picture, and a
    // headless run has no renderer to take it from.
    if (!o.capture.empty() && (o.headless || o.seconds < 0)) {
        std::fprintf(stderr, "rollvane: --capture needs a window and --seconds\n");
        return false;
    }
    return true;
}

// Shared by both ways of running, and called once the engine has its systems, because it loads the
// first scene. The scenes are registered and the showcase view is chosen before loadScene, so that
// both are in place when the scene is built.
void setUp(rv::Engine& engine, const Options& opt) {
    rv::scenes::registerAll(engine);
    engine.scenes().add(rv::scenes::kShowcaseScene, "Showcase", rv::scenes::buildShowcase);
    rv::scenes::showcaseOptions(engine).view = static_cast<rv::scenes::ShowcaseView>(opt.view);
    // F9 saves a numbered screenshot in every scene.
    rv::GameObject* tools = engine.createObject("DeveloperTools");
    tools->addComponent<rv::TakeScreenshot>();
    // Marked before the first scene is loaded, so that the tool object outlives this load and
    // later scene changes.
    engine.keepAcrossScenes(tools);
    engine.loadScene(opt.showcase ? rv::scenes::kShowcaseScene : opt.scene);
}

// Runs the game for a set time with neither a window nor a renderer, then prints where the match
// stands. Log lines go to stderr, which leaves stdout to the two result lines. Systems are added
// in the same order as in runWindowed; keep the two lists in step when one changes.
int runHeadless(const Options& opt) {
    rv::EngineConfig cfg;
    cfg.seed = opt.seed;
    cfg.prefsPath = rv::Prefs::defaultPath();
    cfg.headless = true;
    rv::Engine engine(cfg);
    engine.log().setEcho([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    engine.addSystem<rv::SystemServices>();
    engine.addSystem<rv::InputSystem>();  // before physics, which gives it the pointer picker
    engine.addSystem<rv::PhysicsSystem>();
    engine.addSystem<rv::AnimationSystem>();
    engine.addSystem<rv::AudioSystem>();
    engine.addSystem<rv::UiSystem>();
    engine.addSystem<rv::net::NetworkClient>();  // "Play Online": settings from the user's network.conf
    engine.addSystem<rv::History>(rv::History::defaultPath());
    setUp(engine, opt);
    // Only the "not given" value turns into 10 s; an explicit `--seconds 0` stays 0.
    const double seconds = opt.seconds < 0 ? 10 : opt.seconds;
    std::printf("rollvane: running headless for %.1f s\n", seconds);
    engine.run(seconds);
    // There may be no game manager, for instance in a scene without a lane, so each read below is
    // guarded. Round_Number counts from 0 and is printed plus one: the first round shows as 1, and
    // a 0 in the output means there was no manager.
    auto* gm = rv::GameManager::instance(engine).get();
    std::printf("rollvane: round %d, throw %d, pins standing %zu, score %d\n", gm ? gm->Round_Number + 1 : 0,
                gm ? gm->Frame_Number : 0, engine.findAllWithTag("Pin").size(),
                gm ? gm->Player_1_TotalScore : 0);
    return 0;
}

// Hands one window event to the part that deals with it. Lifecycle events are taken out by the
// caller beforehand. `quit` is only ever set, not cleared, so a close request survives the events
// that follow it in the same batch.
void route(const rv::WindowEvent& ev, rv::InputSystem& input, rv::UiSystem& ui, rv::Renderer& renderer,
           bool& quit) {
    using K = rv::WindowEvent;
    switch (ev.kind) {
        case K::PointerDown:
            input.pointerDown(ev.px);
            break;
        case K::PointerMove:
            input.pointerMove(ev.px);
            break;
        case K::PointerUp:
            input.pointerUp(ev.px);
            break;
        case K::KeyDown:
            // Game input sees just the first key-down of a held key, so holding it counts as one
            // press. The text field gets the repeats as well.
            if (!ev.repeat) input.keyDown(ev.text);
            ui.editKey(ev.text);  // held backspace repeats
            break;
        case K::KeyUp:
            input.keyUp(ev.text);
            break;
        // Typed characters arrive as events of their own, apart from key presses, so that layouts
        // and input methods have done their work by then.
        case K::Text:
            ui.textInput(ev.text);
            break;
        case K::Resized:
            renderer.syncScreenSize();
            break;
        case K::Exposed:
            renderer.invalidate();
            break;
        case K::CloseRequested:
            quit = true;
            break;
        case K::Background:
        case K::Foreground:
        case K::Terminating:
        case K::LowMemory:
            break;  // the device's lifecycle: deliverLifecycle has them
    }
}

// Opens the window, adds the systems and runs the frame loop until the player or the time limit
// ends it. Returns 1 when the window cannot be opened or the requested picture cannot be written,
// otherwise 0.
int runWindowed(const Options& opt) {
    rv::EngineConfig cfg;
    cfg.seed = opt.seed;
    cfg.prefsPath = rv::Prefs::defaultPath();
    cfg.headless = false;
    rv::Engine engine(cfg);
    engine.log().setEcho([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });

    rv::WindowOptions wo;
    wo.width = opt.width;
    wo.height = opt.height;
    std::string error;
    // The window comes before any system is added, so a machine without a display gets the hint
    // below and nothing else has to be undone.
    auto window = rv::Window::open(wo, error);
    if (!window) {
        std::fprintf(stderr,
                     "rollvane: cannot open a window: %s.\n"
                     "  Is a display available (DISPLAY or WAYLAND_DISPLAY)? To play without one, run\n"
                     "  rollvane --headless\n",
                     error.c_str());
        return 1;
    }
    // These details have to be read here: the renderer takes over the window further down, and
    // `window` is null from then on. Later code reaches it through renderer.window().
    std::fprintf(stderr, "rollvane: %s%s\n", window->description().c_str(),
                 window->vsync() ? ", vsync" : ", no vsync (the frame limiter paces alone)");
    auto& services = engine.addSystem<rv::SystemServices>();
    services.setLaunchPrograms(true);
    auto& input = engine.addSystem<rv::InputSystem>();  // before physics, which gives it the pointer picker
    engine.addSystem<rv::PhysicsSystem>();
    engine.addSystem<rv::AnimationSystem>();
    engine.addSystem<rv::AudioSystem>(rv::openAudioDevice(engine.log()));
    rv::RendererOptions rendering;
    rendering.textureCacheDir = rv::defaultTextureCacheDir();
    rendering.quality = opt.quality;
    auto& renderer = engine.addSystem<rv::Renderer>(std::move(window), rendering);
    // The renderer is asked rather than the options, because "auto" has been settled by now and
    // the line should name the quality in use.
    std::fprintf(stderr, "rollvane: drawing at %s quality\n",
                 renderer.quality() == rv::RenderQuality::High ? "high" : "low");
    auto& ui = engine.addSystem<rv::UiSystem>();
    engine.addSystem<rv::net::NetworkClient>();  // "Play Online": settings from the user's network.conf
    engine.addSystem<rv::History>(rv::History::defaultPath());
    setUp(engine, opt);

    using Clock = std::chrono::steady_clock;
    rv::FrameLimiter limiter(opt.budget);
    // The clock starts after setUp, so the time spent loading the first scene is neither played as
    // game time nor counted against `--seconds`. `last` moves on with each frame while `began`
    // stays put.
    auto last = Clock::now();
    const auto began = last;
    rv::FrameClock clock;
    bool quit = false;
    // Each frame waits, takes in events, then steps the game, so input that arrived during the
    // wait acts in the same frame. Setting `quit` does not break out: the current frame is
    // finished first.
    while (!quit) {
        // Frames come no faster than the screen needs them; vsync, where offered, paces within.
        const auto now = limiter.waitForNextFrame(engine.framePace());
        for (const rv::WindowEvent& ev : renderer.window().pollEvents()) {
            // Lifecycle events are offered first, and those that are taken skip route. Terminating
            // also ends the loop, so the program leaves by its normal path.
            if (rv::deliverLifecycle(ev, engine)) {
                if (ev.kind == rv::WindowEvent::Terminating) quit = true;
                continue;
            }
            route(ev, input, ui, renderer, quit);
        }
        // Done every frame and not just on a resize event, so that the steps below work with the
        // current size.
        renderer.syncScreenSize();
        // Text input follows the focused field by being set again each frame, so nothing has to
        // tell the window when focus moves or is lost.
        renderer.window().wantTextInput(ui.focusedField() != nullptr);
        const double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        // A slow frame becomes several steps, drawn once: the game clock keeps real time.
        const std::vector<double> steps = clock.stepsFor(dt);
        // The second argument is true for the last step alone. If a slow frame gives three steps,
        // they get false, false and true, so the game advances three times but draws once.
        for (std::size_t k = 0; k < steps.size(); ++k)
            engine.step(steps[k], k + 1 == steps.size());
        if (services.quitRequested()) quit = true;
        // This measures real time and comes after the step, so even `--seconds 0` runs one pass of
        // the loop before it ends.
        if (opt.seconds >= 0 && std::chrono::duration<double>(now - began).count() >= opt.seconds)
            quit = true;
    }
    // The picture is taken after the loop, while the renderer and its window still exist; both go
    // away with the engine when this function returns.
    if (!opt.capture.empty() && !renderer.capture(opt.capture)) return 1;
    return 0;
}

}  // namespace

// Exit status 2 means a bad command line, 1 a window or a picture that failed, and 0 a normal end.
int main(int argc, char** argv) {
    Options opt;
    if (!parse(argc, argv, opt)) {
        usage();
        return 2;
    }
    return opt.headless ? runHeadless(opt) : runWindowed(opt);
}
