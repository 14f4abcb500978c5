// A test device: an engine with in-memory preferences, the silent audio device, the game's scenes
// and templates, and helpers to run it for a while or until something holds.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/net/settings.h"
#include "platform/physics/physics.h"

namespace rv::test {

inline constexpr double kFrame = 1.0 / 60.0;

struct DeviceOptions {
    std::uint64_t seed = 7;
    std::string prefsPath;    // empty: in memory
    std::string historyPath;  // the finished games' database; empty: in memory
    bool soundOn = true;      // stores "Sound_Volume" = 1 before the first scene
    bool physics = true;      // false: no physics system, for flows scripted without it
    // The physics system's settings: the game's own unless a test or report changes them.
    PhysicsSettings physicsSettings;
    // A networking client with these settings (none: the device has no network).
    std::optional<net::NetworkSettings> network;
};

class Device {
  public:
    explicit Device(DeviceOptions o = {});
    Engine& engine() { return *engine_; }
    Engine* operator->() { return engine_.get(); }
    AudioSystem& audio() { return *engine_->system<AudioSystem>(); }
    InputSystem& input() { return *engine_->system<InputSystem>(); }
    PhysicsSystem& physics() { return *engine_->system<PhysicsSystem>(); }

    void load(int scene);
    void step(double dt = kFrame) { engine_->step(dt); }
    // Runs whole frames until `seconds` of real time have passed.
    void run(double seconds, double dt = kFrame);
    // Runs until pred() holds (checked after each frame); false if `limit` seconds pass first.
    bool runUntil(const std::function<bool()>& pred, double limit, double dt = kFrame);
    double now() const { return engine_->time().time; }

  private:
    std::unique_ptr<Engine> engine_;
};

}  // namespace rv::test
