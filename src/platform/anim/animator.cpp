/*
 * Plays keyframe clips on a tree of game objects. Tracks of every kind hold their keys as Vec4, so
 * one sampling routine serves them all and the value is unpacked by property only when it is
 * written to a node. In the late phase AnimationSystem calls advance on the running animators,
 * which may switch state, moves the clip time, writes the pose and then fires the events that were
 * passed. Event handlers may destroy components, so the code around them holds Refs and tests them
 * again before use.
 */
#include "platform/anim/animator.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/ui/widgets.h"

namespace rv {

namespace {

// The keys keep their input order and are not sorted, so callers must pass them by rising time for
// the search in sample to work.
template <class T, class Fn>
std::vector<AnimationTrack::Key> keysOf(const std::vector<std::pair<float, T>>& in, Fn toVec4) {
    std::vector<AnimationTrack::Key> out;
    out.reserve(in.size());
    for (auto& [t, v] : in)
        out.push_back({t, toVec4(v)});
    return out;
}

AnimationTrack make(std::string path, AnimationTrack::Property p, std::vector<AnimationTrack::Key> keys) {
    AnimationTrack t;
    t.path = std::move(path);
    t.property = p;
    t.keys = std::move(keys);
    return t;
}

Vec4 fromVec3(Vec3 v) {
    return {v.x, v.y, v.z, 0};
}

// Undoes the packing done in rotation: the Vec4's x holds the quaternion's w, and its y, z and w
// hold x, y and z.
Quat quatOf(Vec4 v) {
    return {v.x, v.y, v.z, v.w};
}

// Walks down one name per level and gives null as soon as a level has no child of that name. An
// empty path never enters the loop and yields root. For "Panel/Title" the first pass looks up
// "Panel", start moves to 6 and the second pass looks up "Title". Among siblings of the same name
// the first wins.
GameObject* findPath(GameObject& root, const std::string& path) {
    GameObject* node = &root;
    std::size_t start = 0;
    while (node && start < path.size()) {
        std::size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        GameObject* next = nullptr;
        for (GameObject* c : node->children())
            if (c->name == part) {
                next = c;
                break;
            }
        node = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return node;
}

}  // namespace

AnimationTrack AnimationTrack::position(std::string path, const std::vector<std::pair<float, Vec3>>& keys) {
    return make(std::move(path), Property::LocalPosition, keysOf(keys, fromVec3));
}
AnimationTrack AnimationTrack::rotation(std::string path, const std::vector<std::pair<float, Quat>>& keys) {
    return make(std::move(path), Property::LocalRotation, keysOf(keys, [](Quat q) {
                    return Vec4{q.w, q.x, q.y, q.z};
                }));
}
AnimationTrack AnimationTrack::scale(std::string path, const std::vector<std::pair<float, Vec3>>& keys) {
    return make(std::move(path), Property::LocalScale, keysOf(keys, fromVec3));
}
AnimationTrack AnimationTrack::anchoredPosition(std::string path,
                                                const std::vector<std::pair<float, Vec2>>& keys) {
    return make(std::move(path), Property::AnchoredPosition, keysOf(keys, [](Vec2 v) {
                    return Vec4{v.x, v.y, 0, 0};
                }));
}
AnimationTrack AnimationTrack::color(std::string path, const std::vector<std::pair<float, Color>>& keys) {
    return make(std::move(path), Property::Color, keysOf(keys, [](Color c) {
                    return Vec4{c.r, c.g, c.b, c.a};
                }));
}
AnimationTrack AnimationTrack::alpha(std::string path, const std::vector<std::pair<float, float>>& keys) {
    return make(std::move(path), Property::Alpha, keysOf(keys, [](float a) { return Vec4{a, 0, 0, 0}; }));
}

Vec4 AnimationTrack::sample(float t) const {
    if (keys.empty()) return {};
    if (t <= keys.front().time) return keys.front().value;
    if (t >= keys.back().time) return keys.back().value;
    // The returns above leave t strictly between the first and last key times, so a key later than
    // t exists and has one before it. With keys 0.3 at time 0 and 1.2 at 0.4, t = 0.1 gives f =
    // 0.25 and a value of 0.3 + 0.9 * 0.25 = 0.525.
    auto hi = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const Key& k) { return v < k.time; });
    auto lo = hi - 1;
    float span = hi->time - lo->time;
    float f = span > 0 ? (t - lo->time) / span : 1.0f;
    Vec4 a = lo->value, b = hi->value;
    if (property == Property::LocalRotation) {
        Quat q = slerp(quatOf(a), quatOf(b), f);
        return {q.w, q.x, q.y, q.z};
    }
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.w + (b.w - a.w) * f};
}

const AnimatorState* AnimatorController::find(const std::string& name) const {
    for (const auto& s : states)
        if (s.name == name) return &s;
    return nullptr;
}

// Setting fresh_ along with the time makes a state that is entered again play from its start,
// events at 0 included.
void Animator::enter(const AnimatorState& s) {
    state_ = s.name;
    time_ = 0;
    fresh_ = true;
    entered_ = true;
}

// The default state is entered here on the first call, so the controller can be assigned after the
// component is created. A dt of 0 still takes transitions and writes the pose; a negative one
// counts as 0.
void Animator::advance(float dt) {
    if (!controller || controller->states.empty()) return;
    if (!entered_) enter(controller->states.front());
    for (const auto& tr : controller->transitions) {
        // An empty from must exclude the target state itself, or a bool left true would re-enter
        // it and reset its time on every call. A bool that was never set reads as false and so
        // satisfies a transition whose value is false.
        bool fromOk = tr.from.empty() ? state_ != tr.to : state_ == tr.from;
        if (!fromOk || getBool(tr.parameter) != tr.value) continue;
        if (const AnimatorState* to = controller->find(tr.to)) {
            enter(*to);
            break;
        }
    }
    const AnimatorState* s = controller->find(state_);
    if (!s || !s->clip) return;
    const AnimationClip& clip = *s->clip;
    Ref<Animator> self(this);
    // Events fire when from < time <= to, so a fresh state starts at -1 to let an event at 0
    // through.
    float from = fresh_ ? -1.0f : time_;
    float to = time_ + std::max(dt, 0.0f) * speed;
    if (clip.loop && clip.length > 0) {
        // Passing the end splits the step. With length 1, time 0.9 and a step of 0.3, to is 1.2:
        // events in (0.9, 1] fire first, then to becomes 0.2 and the code below covers events from
        // 0 to 0.2. Landing exactly on length does not wrap until a later call.
        if (to > clip.length) {
            fireEvents(clip, from, clip.length);
            if (!self) return;
            to = std::fmod(to, clip.length);
            from = -1.0f;
        }
    } else {
        // Once the time rests at length, from equals to and no event fires again, though the last
        // pose is still written on each call.
        to = std::min(to, clip.length);
    }
    // Time and pose are settled before the handlers run, so they see the new values.
    fresh_ = false;
    time_ = to;
    apply(clip, to);
    fireEvents(clip, from, to);
}

void Animator::apply(const AnimationClip& clip, float t) {
    for (const auto& track : clip.tracks) {
        // Paths are looked up on every call, so a track follows changes in the tree and is skipped
        // while its node is missing.
        GameObject* node = findPath(gameObject(), track.path);
        if (!node) continue;
        Vec4 v = track.sample(t);
        switch (track.property) {
            case AnimationTrack::Property::LocalPosition:
                node->setLocalPosition({v.x, v.y, v.z});
                break;
            case AnimationTrack::Property::LocalRotation:
                // End keys come back from sample exactly as stored and need not have unit length.
                node->setLocalRotation(quatOf(v).normalized());
                break;
            case AnimationTrack::Property::LocalScale:
                node->setLocalScale({v.x, v.y, v.z});
                break;
            case AnimationTrack::Property::AnchoredPosition:
                if (auto* rt = node->getComponent<RectTransform>()) rt->position = {v.x, v.y};
                break;
            case AnimationTrack::Property::Color:
                if (auto* text = node->getComponent<Text>()) text->color = {v.x, v.y, v.z, v.w};
                if (auto* img = node->getComponent<Image>()) img->color = {v.x, v.y, v.z, v.w};
                break;
            case AnimationTrack::Property::Alpha:
                if (auto* text = node->getComponent<Text>()) text->color.a = v.x;
                if (auto* img = node->getComponent<Image>()) img->color.a = v.x;
                break;
        }
    }
}

void Animator::fireEvents(const AnimationClip& clip, float from, float to) {
    for (const auto& ev : clip.events) {
        if (!(ev.time > from && ev.time <= to)) continue;
        // Receivers are gathered before the first call because a handler may change the component
        // list or destroy a later receiver. Events run in the order the clip lists them, not by
        // time.
        std::vector<Ref<Component>> targets;
        for (auto& c : gameObject().components())
            if (dynamic_cast<AnimationEventReceiver*>(c.get())) targets.emplace_back(c.get());
        for (auto& t : targets)
            if (Component* c = t.get(); c && c->isActiveAndEnabled())
                dynamic_cast<AnimationEventReceiver*>(c)->onAnimationEvent(ev.function);
    }
}

void AnimationSystem::latePhase(Engine& e) {
    const float dt = static_cast<float>(e.time().deltaTime);
    // The list is complete before the first advance, so an animator created by an event handler
    // waits for the next frame.
    std::vector<Ref<Animator>> animators;
    for (Animator* a : e.findObjectsOfType<Animator>())
        animators.emplace_back(a);
    for (auto& r : animators)
        if (Animator* a = r.get(); a && a->isActiveAndEnabled() && a->started()) a->advance(dt);
}

}  // namespace rv
