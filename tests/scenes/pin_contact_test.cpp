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
// at `from`, tilted `tiltDeg` towards a standing one, is sent at it with `velocity` and `spin`.
float deepest(const PhysicsSettings& settings, Vec3 from, float tiltDeg, Vec3 velocity, float spin) {
    Engine e;
    auto& physics = e.addSystem<PhysicsSystem>(settings);
    GameObject* floor = e.createObject("floor");
    floor->setPosition({0, -0.5f, 0});
    floor->addComponent<BoxCollider>()->size = {40, 1, 40};
    pinAt(e, "standing", {0, 0, 0}, Quat{});
    RigidBody* moving = pinAt(e, "moving", from, Quat::axisAngle({0, 0, 1}, -tiltDeg));
    e.step(settings.fixedStep);
    moving->setVelocity(velocity);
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
    PhysicsSettings without;
    without.checkHullContacts = false;
    float worstWithout = 0;
    for (const Case& c : cases) {
        const Vec3 from{-0.25f, 0, c.side}, velocity{c.speed, 0, 0};
        EXPECT_LT(deepest({}, from, c.tilt, velocity, c.spin), 0.002f)
            << "tilt " << c.tilt << ", " << c.speed << " m/s, spin " << c.spin << ", side " << c.side;
        worstWithout = std::max(worstWithout, deepest(without, from, c.tilt, velocity, c.spin));
    }
    EXPECT_GT(worstWithout, 0.003f);
}

// A pin knocked at 9 m/s moves 19 mm in a step. Its contact is found where the shapes stood before
// the step, so it can come when the pin is already 6-11 mm inside the other; steps that go that
// deep are taken again in halves. Where the pin starts sets how far inside the last whole step
// would take it.
TEST(PinContact, APinFlungAtAnotherStopsAtItsSurface) {
    PhysicsSettings without;
    without.maxStepPenetration = 0;
    float worstWithout = 0;
    for (float x : {-0.300f, -0.305f, -0.310f, -0.315f}) {
        const Vec3 from{x, 0.01f, 0.03f}, velocity{9, 0, 0};
        EXPECT_LT(deepest({}, from, 30, velocity, 0), 0.005f) << "from x " << x;
        worstWithout = std::max(worstWithout, deepest(without, from, 30, velocity, 0));
    }
    EXPECT_GT(worstWithout, 0.008f);
}

}  // namespace
}  // namespace rv
