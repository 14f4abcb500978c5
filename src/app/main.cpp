// rollvane: the game. `--headless` runs without a window or sound device; `--seed N` seeds the
// device's random source.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lane/game_manager.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "scenes/scenes.h"

namespace {

struct Options {
    bool headless = false;
    std::uint64_t seed = 1;
    double seconds = 10;
};

void usage() {
    std::fprintf(stderr,
                 "usage: rollvane [--headless] [--seed N] [--seconds S]\n"
                 "  --headless   no window and no sound device\n"
                 "  --seed N     seed of the device's random source (default 1)\n"
                 "  --seconds S  how long a headless run lasts (default 10)\n");
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* flag) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "rollvane: %s needs a value\n", flag);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--headless") {
            o.headless = true;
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
        } else if (a == "--help" || a == "-h") {
            usage();
            std::exit(0);
        } else {
            std::fprintf(stderr, "rollvane: unknown option '%s'\n", a.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse(argc, argv, opt)) {
        usage();
        return 2;
    }
    rv::EngineConfig cfg;
    cfg.seed = opt.seed;
    cfg.prefsPath = rv::Prefs::defaultPath();
    cfg.headless = true;
    rv::Engine engine(cfg);
    engine.log().setEcho([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    engine.addSystem<rv::InputSystem>();  // before physics, which gives it the pointer picker
    engine.addSystem<rv::PhysicsSystem>();
    engine.addSystem<rv::AnimationSystem>();
    engine.addSystem<rv::AudioSystem>();
    rv::scenes::registerAll(engine);

    std::printf("rollvane: no window yet; running the single-player lane headless for %.1f s\n", opt.seconds);
    engine.loadScene(rv::scenes::kSinglePlayerLaneScene);
    engine.run(opt.seconds);
    auto* gm = rv::GameManager::instance(engine).get();
    std::printf("rollvane: round %d, throw %d, pins standing %zu, score %d\n", gm ? gm->Round_Number + 1 : 0,
                gm ? gm->Frame_Number : 0, engine.findAllWithTag("Pin").size(),
                gm ? gm->Player_1_TotalScore : 0);
    return 0;
}
