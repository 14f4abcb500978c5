// The physics system on its own: a small world helper makes floors and bodies, and a recording
// component logs the events each object receives, so a test checks their count and order.
#include "platform/physics/physics.h"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"

namespace rv {
namespace {

constexpr double kStep = 1.0 / 240.0;

class Recorder : public Component {
  public:
    std::vector<std::string>* log = nullptr;
    void onTriggerEnter(Collider& other) override {
        log->push_back(gameObject().name + " trigger " + other.gameObject().name);
    }
    void onCollisionEnter(const Collision& c) override {
        log->push_back(gameObject().name + " contact " + c.gameObject->tag);
    }
    void onPointerDown() override { log->push_back(gameObject().name + " down"); }
};

struct World {
    Engine e;
    InputSystem& input = e.addSystem<InputSystem>();
    PhysicsSystem& physics = e.addSystem<PhysicsSystem>();
    std::vector<std::string> log;

    GameObject* box(const char* name, Vec3 centre, Vec3 size, bool trigger = false,
                    const char* tag = "Floor") {
        GameObject* o = e.createObject(name);
        o->tag = tag;
        o->setPosition(centre);
        auto* b = o->addComponent<BoxCollider>();
        b->size = size;
        b->isTrigger = trigger;
        o->addComponent<Recorder>()->log = &log;
        return o;
    }
    GameObject* floor() { return box("floor", {0, -0.5f, 0}, {40, 1, 40}); }
    RigidBody* sphere(const char* name, Vec3 at, float mass = 1, float radius = 0.1f) {
        GameObject* o = e.createObject(name);
        o->tag = name;
        o->setPosition(at);
        o->addComponent<SphereCollider>()->radius = radius;
        auto* rb = o->addComponent<RigidBody>();
        rb->mass = mass;
        o->addComponent<Recorder>()->log = &log;
        return rb;
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i)
            e.step(kStep);
    }
    long count(const std::string& line) const { return std::count(log.begin(), log.end(), line); }
};

TEST(Physics, ForceInOwnAxesActsForOneStepSoSpeedDependsOnMass) {
    for (float mass : {1.0f, 6.5f}) {
        World w;
        RigidBody* rb = w.sphere("ball", {0, 5, 0}, mass);
        rb->useGravity = false;
        rb->gameObject().setRotation(Quat::axisAngle({0, 1, 0}, 90));  // own +x is world -z
        w.steps(1);
        rb->addRelativeForce({240, 0, 0});
        w.steps(3);
        Vec3 v = rb->velocity();
        const float step = static_cast<float>(w.physics.settings().fixedStep);
        EXPECT_NEAR(v.z, -240 * step / mass, 1e-4f) << "mass " << mass;
        EXPECT_NEAR(v.x, 0.0f, 1e-4f);
    }
}

TEST(Physics, KinematicBodiesFollowTheirObjectAndSwitchBackToSimulation) {
    World w;
    w.floor();
    RigidBody* rb = w.sphere("ball", {0, 1, 0});
    rb->setKinematic(true);
    w.steps(60);
    EXPECT_FLOAT_EQ(rb->gameObject().position().y, 1.0f);  // no gravity while kinematic
    rb->gameObject().setPosition({2, 0.5f, 0});
    w.steps(1);
    EXPECT_EQ(rb->gameObject().position(), (Vec3{2, 0.5f, 0}));
    rb->setKinematic(false);
    w.steps(240);
    EXPECT_NEAR(rb->gameObject().position().y, 0.1f, 0.01f);  // fell and rests on the floor
    EXPECT_NEAR(rb->gameObject().position().x, 2.0f, 1e-3f);
}

TEST(Physics, TimeScaleZeroFreezesTheWorld) {
    World w;
    RigidBody* rb = w.sphere("ball", {0, 10, 0});
    w.e.setTimeScale(0);
    for (int i = 0; i < 30; ++i)
        w.e.step(1.0 / 60);
    EXPECT_EQ(w.physics.stepsTaken(), 0);
    EXPECT_FLOAT_EQ(rb->gameObject().position().y, 10.0f);
    w.e.setTimeScale(1);
    w.e.step(1.0 / 60);
    const auto stepsPerFrame =
        static_cast<std::int64_t>(std::lround(1.0 / 60 / w.physics.settings().fixedStep));
    EXPECT_EQ(w.physics.stepsTaken(), stepsPerFrame);  // one frame's worth of fixed steps, no more
}

TEST(Physics, ContactBeginsOncePerTouchingPairOnBothSides) {
    World w;
    w.floor();
    RigidBody* rb = w.sphere("ball", {0, 0.3f, 0});
    w.steps(480);  // falls, bounces a little, rests
    EXPECT_EQ(w.count("ball contact Floor"), 1);
    EXPECT_EQ(w.count("floor contact ball"), 1);
    rb->gameObject().setPosition({0, 1, 0});  // lifted off and dropped again: a new contact
    w.steps(480);
    EXPECT_EQ(w.count("ball contact Floor"), 2);
}

TEST(Physics, TriggersReportEachEntryOnceToBothObjects) {
    World w;
    w.floor();
    w.box("gate", {0, 0.5f, 0}, {1, 1, 1}, true);
    RigidBody* rb = w.sphere("ball", {-3, 0.3f, 0});
    rb->useGravity = false;
    rb->setVelocity({3, 0, 0});
    w.steps(240 * 2);  // through the gate and out again
    EXPECT_EQ(w.count("gate trigger ball"), 1);
    EXPECT_EQ(w.count("ball trigger gate"), 1);
    EXPECT_EQ(w.count("gate trigger floor"), 0);  // scenery never enters scenery
    rb->setVelocity({-3, 0, 0});                  // back through: a second entry
    w.steps(240 * 2);
    EXPECT_EQ(w.count("gate trigger ball"), 2);
}

TEST(Physics, ATriggerRidingOnABodySeesStaticGroundButNotItsOwnBody) {
    World w;
    w.floor();
    RigidBody* rb = w.sphere("pin", {0, 1.0f, 0});
    GameObject* head = w.e.createObject("head", &rb->gameObject());
    head->setLocalPosition({0, 0.3f, 0});
    auto* s = head->addComponent<SphereCollider>();
    s->radius = 0.05f;
    s->isTrigger = true;
    head->addComponent<Recorder>()->log = &w.log;
    w.steps(60);
    EXPECT_EQ(w.count("head trigger pin"), 0);
    rb->gameObject().setPosition({0, 1.0f, 0});
    rb->setKinematic(true);
    head->setLocalPosition({0, -0.97f, 0});  // the detector now reaches into the floor
    w.steps(2);
    EXPECT_EQ(w.count("head trigger floor"), 1);
}

TEST(Physics, RayCastsStopAtMaxDistanceHonourLayersAndSkipTriggers) {
    World w;
    w.box("near", {0, 0, 2}, {1, 1, 0.2f});
    w.box("far", {0, 0, 6}, {1, 1, 0.2f});
    w.box("veil", {0, 0, 1}, {1, 1, 0.2f}, true);
    w.e.findByName("near")->layer = kIgnoreRaycastLayer;
    RaycastHit hit;
    ASSERT_TRUE(w.physics.raycast({0, 0, 0}, {0, 0, 1}, 10, hit));
    EXPECT_EQ(hit.gameObject()->name, "far");  // the trigger is never hit, "near" is on a skipped layer
    EXPECT_NEAR(hit.distance, 5.9f, 1e-3f);
    EXPECT_NEAR(hit.point.z, 5.9f, 1e-3f);
    EXPECT_FALSE(w.physics.raycast({0, 0, 0}, {0, 0, 1}, 5, hit));
    ASSERT_TRUE(w.physics.raycast({0, 0, 0}, {0, 0, 1}, 10, hit, kAllLayers));
    EXPECT_EQ(hit.gameObject()->name, "near");
    EXPECT_FALSE(w.physics.raycast({0, 0, 0}, {0, 1, 0}, 10, hit));
}

TEST(Physics, SeveralCollidersMakeOneCompoundBodyThatReportsWhichPartWasHit) {
    World w;
    w.floor();
    GameObject* bell = w.e.createObject("bell");
    bell->setPosition({0, 1, 0});
    auto* left = bell->addComponent<SphereCollider>();
    left->center = {-0.5f, 0, 0};
    left->radius = 0.1f;
    auto* right = bell->addComponent<SphereCollider>();
    right->center = {0.5f, 0, 0};
    right->radius = 0.1f;
    bell->addComponent<RigidBody>()->mass = 2;
    RaycastHit hit;
    ASSERT_TRUE(w.physics.raycast({0.5f, 3, 0}, {0, -1, 0}, 5, hit));
    EXPECT_EQ(hit.collider, right);
    EXPECT_NEAR(hit.point.y, 1.1f, 1e-3f);
    ASSERT_TRUE(w.physics.raycast({-0.5f, 3, 0}, {0, -1, 0}, 5, hit));
    EXPECT_EQ(hit.collider, left);
    w.steps(480);  // falls flat on both ends and rests level
    EXPECT_NEAR(bell->position().y, 0.1f, 0.01f);
    EXPECT_NEAR(bell->rotation().rotate({1, 0, 0}).y, 0.0f, 0.01f);
}

TEST(Physics, AFastBallDoesNotTunnelThroughAThinWall) {
    World w;
    w.box("wall", {1.5f, 0, 0}, {0.02f, 2, 2});
    RigidBody* rb = w.sphere("ball", {0, 0, 0}, 6.5f, 0.109f);
    rb->useGravity = false;
    rb->continuousCollision = true;
    w.steps(1);
    rb->setVelocity({60, 0, 0});  // 0.25 m per step, the wall is 0.02 m thick
    w.steps(60);
    EXPECT_LT(rb->gameObject().position().x, 1.5f);
}

// A long body tumbling onto the floor at several metres a second (a pin thrown by the ball) stops
// at the floor's surface, looked at after every step. overlaps() tells how deep shapes went.
TEST(Physics, ABodyTumblingFastOntoTheFloorStopsAtItsSurface) {
    auto deepest = [](const PhysicsSettings& settings) {
        Engine e;
        auto& physics = e.addSystem<PhysicsSystem>(settings);
        GameObject* floor = e.createObject("floor");
        floor->setPosition({0, -0.5f, 0});
        floor->addComponent<BoxCollider>()->size = {40, 1, 40};
        GameObject* stick = e.createObject("stick");
        stick->setPosition({0, 0.3f, 0});
        auto* hull = stick->addComponent<ConvexHullCollider>();
        for (float x : {-0.19f, 0.19f})
            for (float y : {-0.03f, 0.03f})
                for (float z : {-0.03f, 0.03f})
                    hull->points.push_back({x, y, z});
        auto* rb = stick->addComponent<RigidBody>();
        rb->mass = 1.6f;
        e.step(settings.fixedStep);
        rb->setVelocity({2, -6, 0});
        rb->setAngularVelocity({0, 0, 25});
        float worst = 0;
        for (int i = 0; i < 480; ++i) {
            e.step(settings.fixedStep);
            for (const PhysicsSystem::Overlap& o : physics.overlaps()) {
                EXPECT_TRUE((o.a == stick && o.b == floor) || (o.a == floor && o.b == stick));
                worst = std::max(worst, o.depth);
            }
        }
        return worst;
    };
    // Bullet's own reach finds the floor only once the stick is in it (steps that went too deep
    // are not taken again here, so the reach is measured alone). With the reach the stick stays
    // well above that and far inside the lane's 5 mm; Bullet's builds for other processors differ
    // in the last digits (under 1 mm on x86-64, 1.6 mm on ARM64).
    PhysicsSettings bullets;
    bullets.sceneryContactReach = 0;
    bullets.maxStepPenetration = 0;
    const float without = deepest(bullets);
    EXPECT_GT(without, 0.003f);
    EXPECT_LT(deepest(PhysicsSettings{}), std::min(0.002f, without / 2));
}

// A ball sliding along one zoned surface keeps its speed on a frictionless zone and is gripped on
// a rough one; it never leaves the surface and holds its line.
TEST(Physics, AZonedSurfaceGripsByZoneAndABallOnItStaysLevelAndStraight) {
    World w;
    w.physics.setPairMaterial("ball", "ice", 0, 0);
    w.physics.setPairMaterial("ball", "rubber", 0.5f, 0);
    w.physics.setMaterialZones("track", {{-100, "ice"}, {4, "rubber"}});
    GameObject* track = w.box("track", {5, -0.5f, 0}, {20, 1, 1});
    track->getComponent<BoxCollider>()->material.name = "track";
    RigidBody* rb = w.sphere("ball", {0, 0.1f, 0.2f}, 6.5f, 0.1f);
    rb->gameObject().getComponent<SphereCollider>()->material.name = "ball";
    w.steps(1);
    rb->setVelocity({6, 0, 0});  // sliding, not turning
    float lowest = 1, highest = 0;
    auto follow = [&](float untilX) {
        while (rb->gameObject().position().x < untilX) {
            w.steps(1);
            lowest = std::min(lowest, rb->gameObject().position().y);
            highest = std::max(highest, rb->gameObject().position().y);
        }
    };
    follow(3.5f);
    EXPECT_NEAR(rb->velocity().x, 6.0f, 0.01f);  // nothing grips on ice
    EXPECT_NEAR(rb->angularVelocity().length(), 0.0f, 0.01f);
    follow(8.0f);
    EXPECT_LT(rb->velocity().x, 5.0f);  // rubber takes speed into spin
    EXPECT_GT(rb->angularVelocity().length(), 10.0f);
    EXPECT_NEAR(rb->gameObject().position().z, 0.2f, 1e-3f);
    EXPECT_GT(lowest, 0.1f - 1e-3f);
    EXPECT_LT(highest, 0.1f + 1e-3f);
}

TEST(Physics, APressIsRoutedToTheColliderUnderThePixelThroughTriggers) {
    World w;
    GameObject* cam = w.e.createObject("Main Camera");
    cam->addComponent<Camera>();
    w.box("veil", {0, 0, -2}, {3, 3, 0.1f}, true);
    w.box("target", {0, 0, -5}, {1, 1, 1});
    Vec2 centre = screenOf(w.e).pixels * 0.5f;
    w.input.pointerDown(centre);
    w.e.step(1.0 / 60);
    w.input.pointerUp(centre);
    w.input.pointerDown({5, 5});  // the corner sees nothing
    w.e.step(1.0 / 60);
    EXPECT_EQ(w.log, (std::vector<std::string>{"target down"}));
}

}  // namespace
}  // namespace rv
