// A platform system plugged into a device: physics, input, animation, audio, rendering, network.
// The engine calls each system's phases in the frame order, systems in the order they were added.
#pragma once

namespace rv {

class Engine;

class EngineSystem {
  public:
    virtual ~EngineSystem() = default;
    // Called once, right after the system is added to its engine.
    virtual void attached(Engine&) {}
    // Step 3: advance by `scaledDt` (fixed steps) and deliver the events they produced.
    virtual void fixedPhase(Engine&, double /*scaledDt*/) {}
    // Step 4: deliver pointer and key input.
    virtual void inputPhase(Engine&) {}
    // Step 7, after late update: animators, network dispatch.
    virtual void latePhase(Engine&) {}
    // Step 8: draw, mix.
    virtual void renderPhase(Engine&) {}
    // Around a scene load (step 1).
    virtual void beforeSceneUnload(Engine&) {}
    virtual void afterSceneLoad(Engine&, int /*buildIndex*/) {}
    // Before the engine's objects are torn down at shutdown.
    virtual void shutdown(Engine&) {}
    // The device's lifecycle: to the background (stop sound and drawing) and back, being ended by
    // the platform (write what is unsaved), short of memory (drop what can be rebuilt).
    virtual void enterBackground(Engine&) {}
    virtual void enterForeground(Engine&) {}
    virtual void terminating(Engine&) {}
    virtual void lowMemory(Engine&) {}
};

}  // namespace rv
