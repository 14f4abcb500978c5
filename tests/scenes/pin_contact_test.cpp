// Two pins' hulls meeting on a floor: a tumbling pin driven into a standing one, or one flung at it
// fast, stays out of it.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/physics/physics.h"
#include "scenes/pin_profile.h"

namespace rv {
namespace {

// A pin's body as the lane builds it: the hull turned from the profile, its skin inside the surface.
RigidBody* pinAt(Engine& e, const char* name, Vec3 base, Quat tilt) {
    GameObject* o = e.createObject(name);
    o->setPose(base, tilt);
    auto* hull = o->addComponent<ConvexHullCollider>();
    hull->points = pin::surfacePoints(12, 0.002f);
    hull->margin = 0.002f;
    auto* rb = o->addComponent<RigidBody>();
    rb->mass = pin::kMass;
    rb->centerOfMass = {0, pin::kCentreOfMassHeight, 0};
    rb->inertiaTensor = pin::inertia();
    return rb;
}

// How deep the two pins' hulls ever went into each other (looked at after every step) when a pin
// tilted towards a standing one is thrown at it from 25 cm, `side` off its line.
float deepest(bool check, float tiltDeg, float speed, float spin, float side) {
    PhysicsSettings settings;
    settings.checkHullContacts = check;
    Engine e;
    auto& physics = e.addSystem<PhysicsSystem>(settings);
    GameObject* floor = e.createObject("floor");
    floor->setPosition({0, -0.5f, 0});
    floor->addComponent<BoxCollider>()->size = {40, 1, 40};
    pinAt(e, "standing", {0, 0, 0}, Quat{});
    const Quat tilt = Quat::axisAngle({0, 0, 1}, -tiltDeg);
    RigidBody* moving = pinAt(e, "moving", {-0.25f, 0.0f, side}, tilt);
    e.step(settings.fixedStep);
    moving->setVelocity({speed, 0, 0});
    moving->setAngularVelocity({0, 0, -spin});
    float worst = 0;
    for (int i = 0; i < 480; ++i) {
        e.step(settings.fixedStep);
        for (const PhysicsSystem::Overlap& o : physics.overlaps())
            if (o.a->getComponent<RigidBody>() && o.b->getComponent<RigidBody>())
                worst = std::max(worst, o.depth);
    }
    return worst;
}

// Bullet's own contact can keep saying the hulls are apart while the tumbling pin sinks 3-5 mm
// into the standing one; with the hulls' contact checked as they stand, they stay within 2 mm.
TEST(PinContact, ATumblingPinDrivenIntoAStandingOneStaysOutOfIt) {
    struct Case {
        float tilt, speed, spin, side;
    };
    const Case cases[] = {{10, 2, 0, 0.04f}, {30, 2, 0, 0.04f}, {30, 3, 0, 0}, {30, 3, 6, 0.08f}};
    float worstWithout = 0;
    for (const Case& c : cases) {
        EXPECT_LT(deepest(true, c.tilt, c.speed, c.spin, c.side), 0.002f)
            << "tilt " << c.tilt << ", " << c.speed << " m/s, spin " << c.spin << ", side " << c.side;
        worstWithout = std::max(worstWithout, deepest(false, c.tilt, c.speed, c.spin, c.side));
    }
    EXPECT_GT(worstWithout, 0.003f);
}

// How deep the pins went into each other or the floor (looked at after every step) when a pin
// tilted 30 degrees is flung at 9 m/s from `fromX` at a standing pin, 3 cm off its line.
float deepestFlung(float limit, float fromX) {
    PhysicsSettings settings;
    settings.maxStepPenetration = limit;
    Engine e;
    auto& physics = e.addSystem<PhysicsSystem>(settings);
    GameObject* floor = e.createObject("floor");
    floor->setPosition({0, -0.5f, 0});
    floor->addComponent<BoxCollider>()->size = {40, 1, 40};
    pinAt(e, "standing", {0, 0, 0}, Quat{});
    RigidBody* moving = pinAt(e, "moving", {fromX, 0.01f, 0.03f}, Quat::axisAngle({0, 0, 1}, -30));
    e.step(settings.fixedStep);
    moving->setVelocity({9, 0, 0});
    float worst = 0;
    for (int i = 0; i < 240; ++i) {
        e.step(settings.fixedStep);
        for (const PhysicsSystem::Overlap& o : physics.overlaps())
            worst = std::max(worst, o.depth);
    }
    return worst;
}

// A pin knocked at 9 m/s moves 19 mm in a step. Its contact is found where the shapes stood before
// the step, so it can come when the pin is already 6-11 mm inside the other; steps that go that
// deep are taken again in halves. Where the pin starts sets how far inside the last whole step
// would take it.
TEST(PinContact, APinFlungAtAnotherStopsAtItsSurface) {
    float worstWithout = 0;
    for (float x : {-0.300f, -0.305f, -0.310f, -0.315f}) {
        EXPECT_LT(deepestFlung(PhysicsSettings{}.maxStepPenetration, x), 0.005f) << "from x " << x;
        worstWithout = std::max(worstWithout, deepestFlung(0, x));
    }
    EXPECT_GT(worstWithout, 0.008f);
}

}  // namespace
}  // namespace rv
