/*
 * Drives engines with explicit step lengths and checks their rules for object lifetime, scenes,
 * separate state, random ranges and world poses. A probe component writes its lifecycle callbacks
 * into a recorder owned by the test, so a whole call order can be compared as one string. Removal
 * and scene loads are deferred to a step, which is why several tests look at the state both before
 * and after stepping.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace rv {
namespace {

// Records every lifecycle call, so tests check their order.
struct Recorder {
    std::vector<std::string> calls;
    std::string joined() const {
        std::string s;
        for (auto& c : calls)
            s += (s.empty() ? "" : " ") + c;
        return s;
    }
};

class Probe : public Component {
  public:
    Recorder* rec = nullptr;
    std::string id = "p";
    void say(const char* what) {
        // The recorder is optional: calls made before a test sets it are dropped.
        if (rec) rec->calls.push_back(id + "." + what);
    }
    void awake() override { say("awake"); }
    void onEnable() override { say("enable"); }
    void start() override { say("start"); }
    void update() override { say("update"); }
    void lateUpdate() override { say("late"); }
    void onDisable() override { say("disable"); }
    void onDestroy() override { say("destroy"); }
};

TEST(Engine, LifecycleOrderAndRemovalAtEndOfFrame) {
    Recorder rec;  // outlives the engine, whose teardown still reports
    Engine e;
    GameObject* o = e.createObject("o");
    auto* p = o->addComponent<Probe>();
    p->rec = &rec;  // awake and enable ran inside addComponent, before rec was set
    e.step(0.1);
    e.step(0.1);
    // start runs once, ahead of the first update, and the late update follows the update in both
    // frames.
    EXPECT_EQ(rec.joined(), "p.start p.update p.late p.update p.late");

    rec.calls.clear();
    Ref<GameObject> ref(o);
    e.destroy(o);
    EXPECT_TRUE(ref) << "removal waits for the end of the frame";
    EXPECT_EQ(e.findByName("o"), nullptr) << "but the object is no longer found";
    e.step(0.1);
    EXPECT_FALSE(ref);
    // An object destroyed between frames still gets one full frame of updates before it is
    // disabled and destroyed.
    EXPECT_EQ(rec.joined(), "p.update p.late p.disable p.destroy");
    rec.calls.clear();
    e.step(0.1);
    EXPECT_TRUE(rec.calls.empty()) << "a removed object gets no further calls";
}

TEST(Engine, TemplatesWakeAfterTheWholeBuild) {
    Recorder rec;  // outlives the engine, whose teardown still reports
    Engine e;
    const Template* t = e.registerTemplate("thing", [&](Engine& en) {
        GameObject* root = en.createObject("root");
        auto* a = root->addComponent<Probe>();
        // Setting the recorder inside the build is early enough to catch awake and enable, because
        // components made by a template wake only after the builder returns. Outside a template
        // they would already have run within addComponent.
        a->rec = &rec;
        a->id = "a";
        GameObject* child = en.createObject("child", root);
        auto* b = child->addComponent<Probe>();
        b->rec = &rec;
        b->id = "b";
        return root;
    });
    GameObject* copy = e.instantiate(*t, Vec3{1, 2, 3}, Quat::identity());
    EXPECT_EQ(rec.joined(), "a.awake a.enable b.awake b.enable");
    EXPECT_EQ(copy->position(), (Vec3{1, 2, 3}));
    // The child has no offset of its own, so its world position equals the one given to the root.
    EXPECT_EQ(copy->child(0)->position(), (Vec3{1, 2, 3}));
    EXPECT_EQ(e.findTemplate("thing"), t);
}

TEST(Engine, DeactivationDisablesTheSubtreeAndEndsItsSequences) {
    Recorder rec;  // outlives the engine, whose teardown still reports
    Engine e;
    GameObject* parent = e.createObject("parent");
    GameObject* child = e.createObject("child", parent);
    auto* p = child->addComponent<Probe>();
    p->rec = &rec;
    struct Counter {
        // The counter is passed as a pointer parameter because a coroutine copies its parameters
        // into its own frame, where they stay valid between resumptions.
        static Sequence tick(int* n) {
            for (;;) {
                // A wait of zero still gives up the rest of the frame, so the loop counts once per
                // step and two steps make 2.
                co_await wait(0);
                ++*n;
            }
        }
    };
    int ticks = 0;
    p->startSequence(Counter::tick(&ticks));
    e.step(0.1);
    e.step(0.1);
    EXPECT_EQ(ticks, 2);
    parent->setActive(false);
    EXPECT_FALSE(child->activeInHierarchy());
    // The child's component is disabled inside the setActive call on the parent, before any
    // further step.
    EXPECT_EQ(rec.calls.back(), "p.disable");
    e.step(0.1);
    parent->setActive(true);
    e.step(0.1);
    EXPECT_EQ(ticks, 2) << "deactivating the object ended the sequence for good";
    EXPECT_EQ(e.sequences().running(), 0u);
}

TEST(Engine, WeakReferencesReadEmptyOnceTheTargetIsGone) {
    Engine e;
    GameObject* o = e.createObject("o");
    auto* p = o->addComponent<Probe>();
    Ref<Probe> rp(p);
    // A reference converted to the base type follows the same component, so it empties together
    // with the original.
    Ref<Component> rc = rp;
    Ref<GameObject> ro(o);
    // The delay runs in game time: after 0.5 s the object is still there, and at 1.1 s it is gone.
    e.destroy(o, 1.0);
    e.step(0.5);
    EXPECT_TRUE(rp && rc && ro);
    e.step(0.6);
    EXPECT_FALSE(rp);
    EXPECT_FALSE(rc);
    EXPECT_FALSE(ro);
    EXPECT_EQ(rp.get(), nullptr);
}

TEST(Engine, SceneLoadHappensAtTheNextFrameAndKeepsPersistentObjects) {
    Engine e;
    int builds = 0;
    e.scenes().add(0, "a", [&](Engine& en) {
        ++builds;
        en.createObject("sceneObject")->tag = "S";
    });
    e.scenes().add(1, "b", [&](Engine& en) { en.createObject("other"); });
    e.loadScene(0);
    // -1 means that no scene is active yet, since the load waits for the next step.
    EXPECT_EQ(e.activeScene(), -1);
    e.step(0.1);
    EXPECT_EQ(e.activeScene(), 0);
    GameObject* keep = e.createObject("keeper");
    GameObject* keptChild = e.createObject("keptChild", keep);
    // Only the parent is marked, and its child is kept along with it.
    e.keepAcrossScenes(keep);
    Ref<GameObject> sceneObj(e.findWithTag("S"));
    Ref<GameObject> kept(keptChild);
    e.loadScene(1);
    e.step(0.1);
    EXPECT_FALSE(sceneObj);
    EXPECT_TRUE(kept);
    EXPECT_NE(e.findByName("other"), nullptr);
    e.loadScene(0);
    e.step(0.1);
    // Returning to a scene runs its builder again instead of bringing back the earlier objects.
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(e.findByName("other"), nullptr);
    // An unknown index is reported by the call itself, with no step needed.
    e.loadScene(9);
    EXPECT_TRUE(e.log().contains("No scene with build index 9"));
}

TEST(Engine, TwoDevicesSteppedInTurnShareNothing) {
    Engine a, b;  // both seeded with the default seed
    GameObject* oa = a.createObject("x");
    // This is a reference to the engine's own slot, so assigning to it changes what engine a holds
    // for that type.
    Ref<GameObject>& slotA = a.instanceSlot<GameObject>();
    slotA = oa;
    a.prefs().setInt("k", 5);
    a.log().write("only a");
    a.setTimeScale(0);
    for (int i = 0; i < 3; ++i) {
        a.step(0.1);
        b.step(0.1);
    }
    EXPECT_FALSE(b.instanceSlot<GameObject>());
    EXPECT_EQ(b.prefs().getInt("k"), 0);
    EXPECT_FALSE(b.log().contains("only a"));
    EXPECT_DOUBLE_EQ(a.time().time, 0.0);
    EXPECT_NEAR(b.time().time, 0.3, 1e-12);
    // With one generator shared between the engines, b would get the second draw instead of the
    // same first one.
    EXPECT_EQ(a.random().range(0, 1000), b.random().range(0, 1000)) << "same seed, same draws";
}

TEST(Random, IntegerRangesAreHalfOpen) {
    Random r(42);
    bool sawLow = false, sawHigh = false;
    // The range holds only four values, 1 to 4, so 2000 draws leave ample room to meet both ends.
    // The fixed seed makes every run draw the same numbers.
    for (int i = 0; i < 2000; ++i) {
        int v = r.range(1, 5);
        ASSERT_GE(v, 1);
        ASSERT_LT(v, 5);
        sawLow |= v == 1;
        sawHigh |= v == 4;
    }
    EXPECT_TRUE(sawLow && sawHigh);
    // An empty or reversed range returns its first argument.
    EXPECT_EQ(r.range(3, 3), 3);
    EXPECT_EQ(r.range(3, 1), 3);
}

TEST(GameObject, WorldPoseThroughParents) {
    Engine e;
    GameObject* parent = e.createObject("p");
    parent->setPosition({10, 0, 0});
    // A quarter turn about y carries the child's local (1,0,0) to (0,0,-1). Adding the parent's
    // (10,0,0) gives (10,0,-1).
    parent->setRotation(Quat::axisAngle({0, 1, 0}, 90));
    GameObject* child = e.createObject("c", parent);
    child->setLocalPosition({1, 0, 0});
    Vec3 w = child->position();
    EXPECT_NEAR(w.x, 10, 1e-5);
    EXPECT_NEAR(w.z, -1, 1e-5);
    // setPosition takes a world position, so the local one is worked back through the parent's
    // turn and offset, here to (0,0,-10).
    child->setPosition({0, 0, 0});
    EXPECT_NEAR(child->position().x, 0, 1e-5);
    child->setParent(nullptr);
    EXPECT_NEAR(child->position().x, 0, 1e-5);
    EXPECT_EQ(parent->childCount(), 0u);
}

}  // namespace
}  // namespace rv
