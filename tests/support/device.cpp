/*
 * Builds an engine with the systems a test asks for, registers the game's scenes and then drives
 * it frame by frame. Time passes only through step(), so a run depends on the options and the
 * frames stepped, not on the wall clock.
 */
#include "support/device.h"

#include "frontend/sound_setting.h"
#include "platform/anim/animator.h"
#include "platform/history/history.h"
#include "platform/input/input.h"
#include "platform/net/network_client.h"
#include "platform/physics/physics.h"
#include "scenes/scenes.h"

namespace rv::test {

Device::Device(DeviceOptions o) {
    EngineConfig cfg;
    cfg.seed = o.seed;
    cfg.prefsPath = o.prefsPath;
    engine_ = std::make_unique<Engine>(cfg);
    // Input before physics: the physics system hands the input system its pointer picker.
    engine_->addSystem<InputSystem>();
    if (o.physics) engine_->addSystem<PhysicsSystem>(o.physicsSettings);
    engine_->addSystem<AnimationSystem>();
    engine_->addSystem<AudioSystem>();
    if (o.network) engine_->addSystem<net::NetworkClient>(*o.network);
    engine_->addSystem<History>(o.historyPath);
    scenes::registerAll(*engine_);
    if (o.soundOn) engine_->prefs().setInt(kSoundVolumeKey, 1);
}

void Device::load(int scene) {
    engine_->loadScene(scene);
    step();
}

void Device::run(double seconds, double dt) {
    // Count frames rather than summing, so the number of frames is exact.
    long frames = static_cast<long>(seconds / dt + 0.5);
    for (long i = 0; i < frames; ++i)
        engine_->step(dt);
}

bool Device::runUntil(const std::function<bool()>& pred, double limit, double dt) {
    // Rounded to the nearest frame: a limit of 1 s at 1/60 s is 60 frames. A limit of 0 runs none
    // and returns false without asking pred().
    long frames = static_cast<long>(limit / dt + 0.5);
    for (long i = 0; i < frames; ++i) {
        engine_->step(dt);
        if (pred()) return true;
    }
    return false;
}

}  // namespace rv::test
