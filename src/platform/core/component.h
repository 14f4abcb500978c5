// Components: the behaviour attached to game objects. The engine calls them in this shape:
// awake (once, when the object first becomes active), onEnable / onDisable (each time the
// component becomes active and enabled, or stops being so), start (once, before the first update),
// update and lateUpdate every frame, onDestroy when it is removed; physics calls (trigger enter,
// contact begin) and pointer calls (press, drag every frame while held, release).
#pragma once

#include <string>

#include "platform/core/ref.h"
#include "platform/core/timed_sequence.h"

namespace rv {

class Engine;
class GameObject;
class Collider;  // platform/physics
struct Collision;

class Component : public Tracked {
  public:
    ~Component() override = default;

    GameObject& gameObject() const { return *object_; }
    Engine& engine() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    // Enabled, on an object active in the hierarchy, and not removed.
    bool isActiveAndEnabled() const;
    bool started() const { return started_; }

    // Runs the sequence up to its first wait; it belongs to this component from then on.
    SequenceId startSequence(Sequence seq);
    void stopSequence(SequenceId id);
    void stopAllSequences();

    // Lifecycle calls; override what the component needs.
    virtual void awake() {}
    virtual void onEnable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void lateUpdate() {}
    virtual void onDisable() {}
    virtual void onDestroy() {}

    // Physics calls, delivered after the fixed step that produced them.
    virtual void onTriggerEnter(Collider& /*other*/) {}
    virtual void onCollisionEnter(const Collision& /*contact*/) {}

    // Pointer calls for a press that began on this object's collider.
    virtual void onPointerDown() {}
    virtual void onPointerDrag() {}
    virtual void onPointerUp() {}
    // The press was taken away before it ended (the game paused under it): no drag or up follows.
    virtual void onPointerCancel() {}

    // The device goes to the background (a call, the home button) and comes back; delivered to
    // live components. Coming back is where a component checks what the pause may have cost it
    // (a connection the platform dropped, say).
    virtual void onEnterBackground() {}
    virtual void onEnterForeground() {}

  protected:
    Component() = default;

  private:
    friend class GameObject;
    friend class Engine;
    GameObject* object_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool live_ = false;  // onEnable has been called and onDisable not since
    bool removed_ = false;
};

}  // namespace rv
