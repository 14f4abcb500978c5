// The device: one Engine is one phone running the game. It owns the scene's objects, the clock,
// the running timed sequences, the templates and scene list, the log, the random source, the
// preferences and the platform systems (physics, input, audio, renderer, network, ads).
//
// Several engines can live in one process and be stepped in turn from one thread; nothing is
// shared between them. Everything the game reaches "globally" (a controller's `instance`, the ads
// manager) lives in a per-engine slot.
//
// [SECTION] one frame, step(dt):
//   1. carry out a pending scene load          6. resume timed sequences that are due
//   2. start components not yet started        7. late update; systems' late phase (anim, net)
//   3. systems' fixed phase (physics + events)  8. systems' render phase (draw, audio)
//   4. systems' input phase (pointer, keys)     9. carry out removals
//   5. update
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/engine_system.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/scene_list.h"
#include "platform/core/template.h"
#include "platform/core/time.h"
#include "platform/core/timed_sequence.h"
#include "platform/prefs/prefs.h"

namespace rv {

// How often a screen needs a new picture: a lane in play moves; a menu, a static panel or a
// paused lane is still; a device in the background draws nothing and only keeps its connection.
enum class FramePace { Moving, Still, Background };

struct EngineConfig {
    std::uint64_t seed = 1;
    // Where preferences are stored; empty keeps them in memory only (tests, simulation).
    std::string prefsPath;
    bool headless = true;
    std::string name = "device";  // shown in log echoes when several devices run together
};

class Engine {
  public:
    explicit Engine(EngineConfig config = {});
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    const EngineConfig& config() const { return config_; }

    // Runs one frame of `dt` real seconds. A step that does not draw leaves out the render phase:
    // one of several steps that catch up a slow frame (see frame_clock.h).
    void step(double dt, bool draw = true);
    // Runs frames of `dt` until `seconds` of real time have passed (at least one frame).
    void run(double seconds, double dt = 1.0 / 60.0);

    // --- clock, log, random, preferences
    Time& time() { return time_; }
    const Time& time() const { return time_; }
    void setTimeScale(double s) { time_.timeScale = s < 0 ? 0 : s; }
    double timeScale() const { return time_.timeScale; }
    Log& log() { return log_; }
    Random& random() { return random_; }
    Prefs& prefs() { return *prefs_; }
    SequenceScheduler& sequences() { return sequences_; }

    // --- frame pace, read by the application's frame limiter
    // Set by a scene's builder; every scene load starts Still. A stopped clock (a paused lane) is
    // Still, and a device in the background runs at the Background pace.
    void setScenePace(FramePace p) { scenePace_ = p; }
    FramePace framePace() const;

    // --- the device's lifecycle, as the platform reports it
    // To the background: components hear onEnterBackground (a lane pauses as its pause button
    // does), then systems stop sound and drawing, then the preferences are written. Repeats of a
    // notice are ignored.
    void enterBackground();
    // Back in front: systems resume drawing and sound, then components hear onEnterForeground.
    void enterForeground();
    bool inBackground() const { return background_; }
    // The platform is ending the application: what is unsaved is written now.
    void terminate();
    // The platform is short of memory: systems drop what they can rebuild.
    void lowMemory();

    // --- objects
    // A new, active, empty object. Inside a template or scene build its components wake up when
    // the build is complete; otherwise each component wakes up as it is added.
    GameObject* createObject(std::string name, GameObject* parent = nullptr);
    // Copies of templates: at the template's own pose, under a parent keeping the template's
    // local pose, or at a world pose.
    GameObject* instantiate(const Template& t);
    GameObject* instantiate(const Template& t, GameObject* parent);
    GameObject* instantiate(const Template& t, Vec3 position, Quat rotation, GameObject* parent = nullptr);
    // Removal, carried out at the end of the frame (or `delay` seconds of scaled time from now).
    void destroy(GameObject* obj, double delay = 0);
    void destroy(Component* c);
    // Keeps a root object (and its children) across scene loads.
    void keepAcrossScenes(GameObject* obj);

    // Active objects not pending removal, in creation order.
    GameObject* findWithTag(const std::string& tag) const;
    std::vector<GameObject*> findAllWithTag(const std::string& tag) const;
    GameObject* findByName(const std::string& name) const;
    template <class T>
    std::vector<T*> findObjectsOfType() const;  // on active objects
    template <class T>
    T* findObjectOfType() const;
    std::size_t objectCount() const { return objects_.size(); }
    const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }

    // --- templates
    const Template* registerTemplate(std::string name, Template::Builder build);
    const Template* findTemplate(const std::string& name) const;

    // --- scenes
    SceneList& scenes() { return scenes_; }
    // Requests a scene load; it happens at the start of the next frame.
    void loadScene(int buildIndex);
    int activeScene() const { return activeScene_; }
    bool sceneLoadPending() const { return pendingScene_ >= 0; }
    std::uint64_t scenesLoaded() const { return scenesLoaded_; }

    // --- per-device shared instances ("static" fields of the game's classes) and values
    template <class T>
    Ref<T>& instanceSlot() {
        return deviceValue<Ref<T>>();
    }
    // One default-constructed T per device, created on first use.
    template <class T>
    T& deviceValue();

    // --- platform systems
    template <class T, class... Args>
    T& addSystem(Args&&... args);
    template <class T>
    T* system() const;

    // --- used by systems to deliver events
    void deliverTrigger(GameObject& target, Collider& other);
    void deliverCollision(GameObject& target, const Collision& contact);
    void deliverPointer(GameObject& target, int phase);  // 0 down, 1 drag, 2 up, 3 cancel

    // Objects created while this is alive wake up together when it ends.
    class BuildBatch {
      public:
        explicit BuildBatch(Engine& e);
        ~BuildBatch();
        BuildBatch(const BuildBatch&) = delete;
        BuildBatch& operator=(const BuildBatch&) = delete;

      private:
        Engine& engine_;
    };

  private:
    friend class GameObject;
    friend class Component;

    static void markPending(GameObject* o);
    void onComponentAttached(Component* c);
    void refreshActivity(GameObject* root);
    void startPending();
    void processRemovals();
    void removeTree(GameObject* obj);
    void unloadScene();
    void performSceneLoad();
    void finishBatch();
    template <class Fn>
    void forEachLive(GameObject& target, Fn fn);

    EngineConfig config_;
    Time time_;
    Log log_;
    Random random_;
    std::unique_ptr<Prefs> prefs_;
    SequenceScheduler sequences_;
    SceneList scenes_;
    int activeScene_ = -1;
    int pendingScene_ = -1;
    std::uint64_t scenesLoaded_ = 0;

    std::vector<std::unique_ptr<GameObject>> objects_;
    std::vector<Component*> components_;
    std::vector<GameObject*> removalQueue_;
    struct DelayedRemoval {
        Ref<GameObject> target;
        double due;
    };
    std::vector<DelayedRemoval> delayedRemovals_;
    std::vector<Component*> componentRemovals_;
    bool compactNeeded_ = false;

    FramePace scenePace_ = FramePace::Still;
    bool background_ = false;

    int batchDepth_ = 0;
    std::vector<GameObject*> batchObjects_;

    std::map<std::string, std::unique_ptr<Template>> templates_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
    std::vector<std::unique_ptr<EngineSystem>> systems_;
    std::unordered_map<std::type_index, EngineSystem*> systemsByType_;
};

template <class T>
std::vector<T*> Engine::findObjectsOfType() const {
    std::vector<T*> out;
    for (auto& o : objects_) {
        if (o->removalPending() || !o->activeInHierarchy()) continue;
        for (T* t : o->getComponents<T>())
            out.push_back(t);
    }
    return out;
}

template <class T>
T* Engine::findObjectOfType() const {
    for (auto& o : objects_) {
        if (o->removalPending() || !o->activeInHierarchy()) continue;
        if (T* t = o->getComponent<T>()) return t;
    }
    return nullptr;
}

template <class T>
T& Engine::deviceValue() {
    auto& p = slots_[std::type_index(typeid(T))];
    if (!p) p = std::make_shared<T>();
    return *static_cast<T*>(p.get());
}

template <class T, class... Args>
T& Engine::addSystem(Args&&... args) {
    static_assert(std::is_base_of_v<EngineSystem, T>);
    auto sys = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *sys;
    systemsByType_[std::type_index(typeid(T))] = sys.get();
    systems_.push_back(std::move(sys));
    ref.attached(*this);
    return ref;
}

template <class T>
T* Engine::system() const {
    auto it = systemsByType_.find(std::type_index(typeid(T)));
    return it == systemsByType_.end() ? nullptr : static_cast<T*>(it->second);
}

}  // namespace rv
