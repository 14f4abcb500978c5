/*
 * Runs one device frame by frame: step() advances the clock, then walks systems and components
 * through the phases, and processRemovals() closes the frame. Components are owned by their
 * objects, and components_ is a flat list of raw pointers used for the per-frame walks. Waking,
 * enabling and disabling go through refreshActivity(), which compares each component's flags with
 * the state its object should have. Removal has two stages: requests are queued and callbacks run
 * first, and memory is released only once the queues are empty, so raw pointers stay usable during
 * a frame's callbacks.
 */
#include "platform/core/engine.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace rv {

// ---------------------------------------------------------------- [SECTION] Component

Engine& Component::engine() const {
    return object_->engine();
}

void Component::setEnabled(bool on) {
    // Setting the same value again triggers no callbacks. The flag is stored before the refresh
    // because refreshActivity() reads it to choose between onEnable and onDisable.
    if (enabled_ == on) return;
    enabled_ = on;
    object_->engine().refreshActivity(object_);
}

bool Component::isActiveAndEnabled() const {
    // live_ records what the last refresh decided, so a component built inside a batch reports
    // false until the batch ends, even if its enabled flag is set.
    return live_ && !removed_;
}

SequenceId Component::startSequence(Sequence seq) {
    // A sequence cannot run on an inactive or removed component; it is dropped unstarted.
    if (removed_ || !object_->activeInHierarchy()) return {};
    return engine().sequences().start(std::move(seq), this);
}

void Component::stopSequence(SequenceId id) {
    engine().sequences().stop(id);
}

void Component::stopAllSequences() {
    engine().sequences().stopAllOf(this);
}

// ---------------------------------------------------------------- [SECTION] Engine

void Engine::markPending(GameObject* o) {
    // The whole subtree is marked at once, so tag and name lookups skip the children too during
    // the rest of the frame, before the removal is carried out.
    o->removalPending_ = true;
    for (GameObject* c : o->children_)
        markPending(c);
}

// The seed is read from config_, not from the parameter, which has already been moved from. This
// relies on config_ being declared before random_.
Engine::Engine(EngineConfig config) : config_(std::move(config)), random_(config_.seed) {
    prefs_ =
        std::make_unique<Prefs>(config_.prefsPath, [this](const std::string& line) { log_.write(line); });
}

Engine::~Engine() {
    for (auto& s : systems_)
        s->shutdown(*this);
    // Objects go first: their components' onDestroy may still talk to systems.
    for (auto& o : objects_)
        if (!o->parent()) removalQueue_.push_back(o.get());
    // Roots are queued directly here, so objects kept across scenes are removed as well.
    processRemovals();
    sequences_.stopAll();
    // The lookup table is emptied first, so system<T>() returns null while systems are being
    // destroyed. They then go in reverse order of being added.
    systemsByType_.clear();
    while (!systems_.empty())
        systems_.pop_back();
}

Engine::BuildBatch::BuildBatch(Engine& e) : engine_(e) {
    ++engine_.batchDepth_;
}

Engine::BuildBatch::~BuildBatch() {
    // Batches nest: an instantiate() inside a scene build takes the depth from 1 to 2 and back to
    // 1, and nothing wakes until the outer batch brings it to 0.
    if (--engine_.batchDepth_ == 0) engine_.finishBatch();
}

void Engine::finishBatch() {
    // Wake the objects of the batch in creation order. Objects that waking creates are outside
    // the batch and wake as their components are added.
    std::vector<GameObject*> batch;
    // Taking the list away leaves batchObjects_ empty, so an instantiate() called from an awake
    // can run a batch of its own without touching this one.
    batch.swap(batchObjects_);
    // A child in the batch may be reached twice, through its parent and by itself; the second
    // visit finds awoken_ and live_ already set and calls nothing.
    for (GameObject* o : batch)
        if (o->lifetimeToken()) refreshActivity(o);
}

GameObject* Engine::createObject(std::string name, GameObject* parent) {
    auto obj = std::unique_ptr<GameObject>(new GameObject(this));
    GameObject* raw = obj.get();
    raw->name = std::move(name);
    objects_.push_back(std::move(obj));
    if (parent) {
        raw->parent_ = parent;
        parent->children_.push_back(raw);
    }
    if (batchDepth_ > 0) batchObjects_.push_back(raw);
    return raw;
}

GameObject* Engine::instantiate(const Template& t) {
    BuildBatch batch(*this);
    return t.build(*this);
}

GameObject* Engine::instantiate(const Template& t, GameObject* parent) {
    BuildBatch batch(*this);
    GameObject* obj = t.build(*this);
    if (obj && parent) obj->setParent(parent, false);
    return obj;
}

GameObject* Engine::instantiate(const Template& t, Vec3 position, Quat rotation, GameObject* parent) {
    BuildBatch batch(*this);
    GameObject* obj = t.build(*this);
    if (!obj) return nullptr;
    // The parent comes before the pose, so the given position and rotation hold in world space
    // whatever the parent's own pose is.
    if (parent) obj->setParent(parent, false);
    obj->setPose(position, rotation);
    return obj;
}

void Engine::destroy(GameObject* obj, double delay) {
    if (!obj || obj->removalPending_) return;
    if (delay > 0) {
        // The object is not marked pending yet and stays findable until the time comes. With the
        // clock at 12.0 and a delay of 1.5, it is due at 13.5.
        delayedRemovals_.push_back(DelayedRemoval{Ref<GameObject>(obj), time_.time + delay});
        return;
    }
    markPending(obj);
    removalQueue_.push_back(obj);
}

void Engine::destroy(Component* c) {
    if (!c || c->removed_) return;
    // The same component may be queued twice in a frame; processRemovals() skips the second entry
    // because removed_ is set by then.
    componentRemovals_.push_back(c);
}

void Engine::keepAcrossScenes(GameObject* obj) {
    if (!obj) return;
    // The flag goes on the root because unloadScene() looks only at roots and takes or leaves
    // whole trees.
    GameObject* r = obj->root();
    r->persistent_ = true;
}

GameObject* Engine::findWithTag(const std::string& tag) const {
    for (auto& o : objects_)
        if (o->tag == tag && !o->removalPending_ && o->activeInHierarchy()) return o.get();
    return nullptr;
}

std::vector<GameObject*> Engine::findAllWithTag(const std::string& tag) const {
    std::vector<GameObject*> out;
    for (auto& o : objects_)
        if (o->tag == tag && !o->removalPending_ && o->activeInHierarchy()) out.push_back(o.get());
    return out;
}

GameObject* Engine::findByName(const std::string& name) const {
    for (auto& o : objects_)
        if (o->name == name && !o->removalPending_ && o->activeInHierarchy()) return o.get();
    return nullptr;
}

const Template* Engine::registerTemplate(std::string name, Template::Builder build) {
    auto& slot = templates_[name];
    // Registering a name again refills the existing Template, so pointers handed out earlier stay
    // valid and build the new version.
    if (!slot) slot = std::make_unique<Template>();
    slot->name = std::move(name);
    slot->build = std::move(build);
    return slot.get();
}

const Template* Engine::findTemplate(const std::string& name) const {
    auto it = templates_.find(name);
    return it == templates_.end() ? nullptr : it->second.get();
}

void Engine::loadScene(int buildIndex) {
    if (!scenes_.has(buildIndex)) {
        log_.write("No scene with build index " + std::to_string(buildIndex) + "; load ignored");
        return;
    }
    // A second request before the next frame replaces the first.
    pendingScene_ = buildIndex;
}

void Engine::onComponentAttached(Component* c) {
    components_.push_back(c);
    if (batchDepth_ == 0) refreshActivity(c->object_);
}

void Engine::refreshActivity(GameObject* root) {
    if (batchDepth_ > 0) return;  // the batch wakes everything when it ends
    // Collect first: callbacks may change the hierarchy under us.
    std::vector<GameObject*> tree;
    std::function<void(GameObject*)> collect = [&](GameObject* o) {
        tree.push_back(o);
        for (GameObject* c : o->children_)
            collect(c);
    };
    collect(root);
    for (GameObject* o : tree) {
        bool objectActive = o->activeInHierarchy() && !o->removalPending_;
        // Index loop: awake/onEnable may add components to this object.
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            Component* c = o->components_[i].get();
            if (c->removed_) continue;
            if (objectActive && !c->awoken_) {
                // Set before the call, so an awake that adds a component or toggles itself, and so
                // re-enters this function, does not get a second awake.
                c->awoken_ = true;
                c->awake();
            }
            // Worked out after awake, so a component that disables itself there gets no onEnable.
            bool want = objectActive && c->enabled_ && !c->removed_;
            if (want && !c->live_) {
                c->live_ = true;
                c->onEnable();
            } else if (!want && c->live_) {
                c->live_ = false;
                c->onDisable();
            }
            // Deactivating an object ends the sequences of its components.
            if (!objectActive) sequences_.stopAllOf(c);
        }
    }
}

void Engine::startPending() {
    // Components started here may create more; those start in the same pass.
    for (std::size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i];
        if (c->started_ || !c->live_ || c->removed_) continue;
        // A component that is not live is passed over and stays unstarted, so its start comes in
        // the first frame where it is live at this point.
        c->started_ = true;
        c->start();
    }
}

template <class Fn>
void Engine::forEachLive(GameObject& target, Fn fn) {
    std::vector<Component*> list;
    for (auto& c : target.components_)
        list.push_back(c.get());
    // A callback may remove the target or components later in the list, so both are checked again
    // before each call.
    Ref<GameObject> alive(&target);
    for (Component* c : list) {
        if (!alive) return;
        if (c->live_ && !c->removed_) fn(c);
    }
}

void Engine::deliverTrigger(GameObject& target, Collider& other) {
    forEachLive(target, [&](Component* c) { c->onTriggerEnter(other); });
}

void Engine::deliverCollision(GameObject& target, const Collision& contact) {
    forEachLive(target, [&](Component* c) { c->onCollisionEnter(contact); });
}

void Engine::deliverPointer(GameObject& target, int phase) {
    forEachLive(target, [&](Component* c) {
        if (phase == 0)
            c->onPointerDown();
        else if (phase == 1)
            c->onPointerDrag();
        else if (phase == 2)
            c->onPointerUp();
        else
            c->onPointerCancel();
    });
}

void Engine::removeTree(GameObject* obj) {
    std::vector<GameObject*> tree;
    std::function<void(GameObject*)> collect = [&](GameObject* o) {
        o->removalPending_ = true;
        tree.push_back(o);
        for (GameObject* c : o->children_)
            collect(c);
    };
    collect(obj);
    for (GameObject* o : tree) {
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            Component* c = o->components_[i].get();
            if (c->removed_) continue;
            if (c->live_) {
                c->live_ = false;
                c->onDisable();
            }
            sequences_.stopAllOf(c);
            // A component that was never awake gets no onDestroy, so awake and onDestroy stay
            // paired.
            if (c->awoken_) c->onDestroy();
            sequences_.stopAllOf(c);  // onDestroy might have started one
            c->removed_ = true;
            c->expireRefs();
        }
        // Expiring the object's references marks it as swept: later queue entries for it are
        // skipped, and the compaction in processRemovals() frees it.
        o->expireRefs();
    }
    if (obj->parent_) {
        auto& sib = obj->parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), obj), sib.end());
        obj->parent_ = nullptr;
    }
    compactNeeded_ = true;
}

void Engine::processRemovals() {
    for (std::size_t i = 0; i < delayedRemovals_.size();) {
        auto& d = delayedRemovals_[i];
        // Erasing moves the next entry into slot i, so the index advances only when an entry is
        // kept.
        if (!d.target) {
            delayedRemovals_.erase(delayedRemovals_.begin() + static_cast<long>(i));
        } else if (time_.time + 1e-9 >= d.due) {
            // The target is read before the erase because d refers into the vector. destroy() then
            // queues it, and the loop below removes it in this same call.
            GameObject* t = d.target.get();
            delayedRemovals_.erase(delayedRemovals_.begin() + static_cast<long>(i));
            destroy(t);
        } else {
            ++i;
        }
    }
    // Removal callbacks may ask for more removals; drain until quiet.
    while (!removalQueue_.empty() || !componentRemovals_.empty()) {
        std::vector<Component*> comps;
        comps.swap(componentRemovals_);
        for (Component* c : comps) {
            if (c->removed_) continue;
            if (c->live_) {
                c->live_ = false;
                c->onDisable();
            }
            sequences_.stopAllOf(c);
            if (c->awoken_) c->onDestroy();
            sequences_.stopAllOf(c);
            c->removed_ = true;
            c->expireRefs();
            compactNeeded_ = true;
        }
        std::vector<GameObject*> roots;
        roots.swap(removalQueue_);
        // An expired token means the object was already swept with an ancestor.
        for (GameObject* r : roots)
            if (r->lifetimeToken()) removeTree(r);
    }
    if (!compactNeeded_) return;
    compactNeeded_ = false;
    // The raw list is cleaned while the components still exist, since the test reads removed_
    // through the pointer. Freeing them first would leave it reading released memory.
    components_.erase(
        std::remove_if(components_.begin(), components_.end(), [](Component* c) { return c->removed_; }),
        components_.end());
    for (auto& o : objects_) {
        auto& cs = o->components_;
        cs.erase(std::remove_if(cs.begin(), cs.end(),
                                [](const std::unique_ptr<Component>& c) { return c->removed_; }),
                 cs.end());
    }
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                  [](const std::unique_ptr<GameObject>& o) { return !o->lifetimeToken(); }),
                   objects_.end());
}

void Engine::unloadScene() {
    for (auto& s : systems_)
        s->beforeSceneUnload(*this);
    // destroy() only marks and queues, so objects_ does not change during this walk.
    for (auto& o : objects_)
        if (!o->parent_ && !o->persistent_) destroy(o.get());
    // Timers on objects that leave with the scene are dropped; those on objects under a persistent
    // root carry on into the next scene.
    delayedRemovals_.erase(
        std::remove_if(delayedRemovals_.begin(), delayedRemovals_.end(),
                       [](const DelayedRemoval& d) { return !d.target || !d.target->root()->persistent(); }),
        delayedRemovals_.end());
    processRemovals();
}

void Engine::performSceneLoad() {
    int index = pendingScene_;
    // Cleared before any callback runs, so a load requested during teardown or building is kept
    // for the next frame.
    pendingScene_ = -1;
    unloadScene();
    activeScene_ = index;
    ++scenesLoaded_;
    // Reset before the builder runs, so a pace the builder sets is the one that remains.
    scenePace_ = FramePace::Still;
    {
        // The inner scope ends the batch, so the scene's components are awake before systems hear
        // afterSceneLoad.
        BuildBatch batch(*this);
        scenes_.builder(index)(*this);
    }
    for (auto& s : systems_)
        s->afterSceneLoad(*this, index);
}

FramePace Engine::framePace() const {
    if (background_) return FramePace::Background;
    if (time_.timeScale <= 0) return FramePace::Still;
    return scenePace_;
}

void Engine::enterBackground() {
    if (background_) return;
    background_ = true;
    std::vector<Component*> live;
    for (Component* c : components_)
        if (c->live_ && !c->removed_) live.push_back(c);
    // Works on a copy because a callback may add components; each one is checked again in case an
    // earlier callback disabled it.
    for (Component* c : live)
        if (c->live_ && !c->removed_) c->onEnterBackground();
    for (auto& s : systems_)
        s->enterBackground(*this);
    // Written last, so preferences changed by the callbacks above are included.
    prefs_->flush();
}

void Engine::enterForeground() {
    if (!background_) return;
    background_ = false;
    for (auto& s : systems_)
        s->enterForeground(*this);
    std::vector<Component*> live;
    for (Component* c : components_)
        if (c->live_ && !c->removed_) live.push_back(c);
    for (Component* c : live)
        if (c->live_ && !c->removed_) c->onEnterForeground();
}

void Engine::terminate() {
    for (auto& s : systems_)
        s->terminating(*this);
    prefs_->flush();
}

void Engine::lowMemory() {
    for (auto& s : systems_)
        s->lowMemory(*this);
}

void Engine::step(double dt, bool draw) {
    if (dt < 0) dt = 0;
    // 1. scene load
    if (pendingScene_ >= 0) performSceneLoad();

    ++time_.frameCount;
    time_.unscaledDeltaTime = dt;
    // With a time scale of 0.5, a dt of 0.1 advances game time by 0.05 and unscaled time by 0.1.
    // At scale 0, game time stands still while frames still count.
    time_.deltaTime = dt * time_.timeScale;
    time_.unscaledTime += dt;
    time_.time += time_.deltaTime;
    sequences_.setClock(time_.time, time_.frameCount);

    // 2. start
    startPending();
    // 3. fixed steps and their events
    for (auto& s : systems_)
        s->fixedPhase(*this, time_.deltaTime);
    // 4. input
    for (auto& s : systems_)
        s->inputPhase(*this);
    // 5. update; components added during the walk wait for their start next frame
    std::size_t n = components_.size();
    // Indices stay valid even if the vector grows, and entries are erased only in
    // processRemovals().
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = components_[i];
        if (c->started_ && c->live_ && !c->removed_) c->update();
    }
    // 6. sequences
    sequences_.resumeDue(time_.time, time_.frameCount);
    // 7. late update, animators, network dispatch
    n = components_.size();
    // The count is taken again, but components added during update are still unstarted and so are
    // skipped here too.
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = components_[i];
        if (c->started_ && c->live_ && !c->removed_) c->lateUpdate();
    }
    for (auto& s : systems_)
        s->latePhase(*this);
    // 8. draw and mix
    if (draw)
        for (auto& s : systems_)
            s->renderPhase(*this);
    // 9. removals
    processRemovals();
}

void Engine::run(double seconds, double dt) {
    double elapsed = 0;
    do {
        step(dt);
        // The small margin absorbs rounding: 0.05 seconds at 1/60 is three frames, not four. With
        // a positive length, dt must be above zero or the loop does not end.
        elapsed += dt;
    } while (elapsed + 1e-9 < seconds);
}

}  // namespace rv
