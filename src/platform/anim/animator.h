// Animation: keyframe clips, a state machine with bool parameters that picks which clip plays,
// and events that call a named operation of a component at a clip time.
//
//   auto clip = std::make_shared<AnimationClip>();
//   clip->length = 1.6f;
//   clip->tracks.push_back(AnimationTrack::scale("", {{0, {0.3f, 0.3f, 1}}, {0.4f, {1.2f, 1.2f, 1}}}));
//   clip->events.push_back({1.6f, "DestroyAnimatingText"});
//   auto ctl = std::make_shared<AnimatorController>();
//   ctl->states.push_back({"Show", clip});
//   obj->addComponent<Animator>()->controller = ctl;
//
// A track animates one property of one node, named by its path below the animator's object
// ("" is the object itself, "Panel/Title" a grandchild): local position, rotation, scale, a
// RectTransform's position, or the colour or alpha of the node's Text and Image. Values between
// keys are linear (rotations spherical); before the first key and after the last the end keys hold.
//
// The animation system runs in the frame's late phase (step 7): each animator first takes the
// first transition whose bool condition holds, then advances its state's clip by the scaled frame
// time, applies the tracks and fires the events whose time was passed (an event at 0 fires on the
// state's first evaluation). A clip that does not loop holds its last pose. Time scale 0 freezes
// every animator. Events go to components on the animator's object that are AnimationEventReceivers.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/engine_system.h"
#include "platform/core/math.h"

namespace rv {

struct AnimationTrack {
    enum class Property { LocalPosition, LocalRotation, LocalScale, AnchoredPosition, Color, Alpha };
    struct Key {
        float time;
        Vec4 value;  // position/scale: xyz; rotation: quaternion w,x,y,z in x,y,z,w; colour: rgba; alpha: x
    };
    std::string path;
    Property property = Property::LocalPosition;
    std::vector<Key> keys;  // in time order

    static AnimationTrack position(std::string path, const std::vector<std::pair<float, Vec3>>& keys);
    static AnimationTrack rotation(std::string path, const std::vector<std::pair<float, Quat>>& keys);
    static AnimationTrack scale(std::string path, const std::vector<std::pair<float, Vec3>>& keys);
    static AnimationTrack anchoredPosition(std::string path, const std::vector<std::pair<float, Vec2>>& keys);
    static AnimationTrack color(std::string path, const std::vector<std::pair<float, Color>>& keys);
    static AnimationTrack alpha(std::string path, const std::vector<std::pair<float, float>>& keys);

    // The value at time t (clamped to the keys).
    Vec4 sample(float t) const;
};

struct AnimationEvent {
    float time = 0;
    std::string function;
};

struct AnimationClip {
    std::string name;
    float length = 1.0f;
    bool loop = false;
    std::vector<AnimationTrack> tracks;
    std::vector<AnimationEvent> events;
};
using ClipPtr = std::shared_ptr<const AnimationClip>;

struct AnimatorState {
    std::string name;
    ClipPtr clip;  // may be empty: the state animates nothing
};

// From `from` ("" means any state other than `to`) to `to` when the bool `parameter` equals `value`.
struct AnimatorTransition {
    std::string from;
    std::string to;
    std::string parameter;
    bool value = true;
};

struct AnimatorController {
    std::vector<AnimatorState> states;  // the first is the default state
    std::vector<AnimatorTransition> transitions;
    const AnimatorState* find(const std::string& name) const;
};
using ControllerPtr = std::shared_ptr<const AnimatorController>;

// Implemented by components whose operations an animation event can call by name.
class AnimationEventReceiver {
  public:
    virtual ~AnimationEventReceiver() = default;
    // Runs the operation called `function`; false if this component has none by that name.
    virtual bool onAnimationEvent(const std::string& function) = 0;
};

class Animator : public Component {
  public:
    ControllerPtr controller;
    float speed = 1.0f;

    void setBool(const std::string& name, bool value) { bools_[name] = value; }
    bool getBool(const std::string& name) const {
        auto it = bools_.find(name);
        return it != bools_.end() && it->second;
    }

    const std::string& currentState() const { return state_; }
    float stateTime() const { return time_; }

    // One evaluation: transitions, then `dt` seconds of the current clip (the system calls it).
    void advance(float dt);

  private:
    void enter(const AnimatorState& s);
    void apply(const AnimationClip& clip, float t);
    void fireEvents(const AnimationClip& clip, float from, float to);

    std::map<std::string, bool> bools_;
    std::string state_;
    float time_ = 0;
    bool entered_ = false;
    bool fresh_ = true;  // nothing evaluated in this state yet: events at 0 are still due
};

class AnimationSystem : public EngineSystem {
  public:
    void latePhase(Engine& e) override;
};

}  // namespace rv
