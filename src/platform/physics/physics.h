// Rigid-body physics of one device, on Bullet (which stays behind this header).
//
//   auto& physics = engine.addSystem<PhysicsSystem>();     // after the InputSystem, if any
//   GameObject* ball = engine.createObject("Ball");
//   ball->addComponent<SphereCollider>()->radius = 0.109f;
//   auto* rb = ball->addComponent<RigidBody>();
//   rb->mass = 6.5f;
//   rb->addRelativeForce({13000, 0, 0});                   // acts for the next fixed step
//
// Colliders on an object with a RigidBody form that body (several colliders make a compound);
// colliders on an object without one are static scenery. A body is simulated or kinematic and
// can switch; a kinematic body follows its object's transform, a simulated one writes its pose
// back to the object after every step. Moving a simulated body's object by code teleports it.
// Shapes are in metres and ignore the object's scale; a RigidBody without a collider is inert.
// Shapes and masses are read when the object wakes up (components enabled), not later.
//
// Trigger colliders (isTrigger) never push anything: each is a volume of its own that follows
// its object (a child node of a moving body included) and reports an entry once per entry,
// to the components of both objects. Contact-begin reports once per new touching pair, to the
// components of both bodies' objects, with the other collider. Events are collected after each
// fixed step and delivered then, never from inside the step. Trigger volumes are never hit by
// ray casts.
//
// [SECTION] time: the world advances in fixed steps of scaled time (time scale 0 freezes it).
// [SECTION] materials: friction and restitution of a contact come from a pair table when the
//           two materials have an entry, else the mean of the two materials' own values. A
//           material can be split into zones along x (a lane's oiled front and dry back end on
//           one surface, so a rolling ball meets no joint).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/engine_system.h"
#include "platform/core/math.h"

namespace rv {

class GameObject;
class RigidBody;
class PhysicsSystem;

// Layers of GameObject::layer that ray casts can leave out. Objects on kIgnoreRaycastLayer are
// not seen by the default mask (the pointer picker still sees them).
inline constexpr int kIgnoreRaycastLayer = 2;
inline constexpr std::uint32_t kAllLayers = 0xffffffffu;
inline constexpr std::uint32_t kDefaultRaycastLayers = ~(1u << kIgnoreRaycastLayer);

struct PhysicsMaterial {
    std::string name = "Default";
    float friction = 0.5f;
    float restitution = 0.0f;
};

class Collider : public Component {
  public:
    enum class Shape { Sphere, Box, Capsule, ConvexHull };

    bool isTrigger = false;
    Vec3 center{};  // offset of the shape in the object's frame
    PhysicsMaterial material;

    Shape shape() const { return shape_; }
    // The body this collider belongs to (one on its own object), or null for static scenery.
    RigidBody* attachedRigidbody() const;

    void onEnable() override;
    void onDisable() override;

  protected:
    explicit Collider(Shape s) : shape_(s) {}

  private:
    Shape shape_;
};

class SphereCollider : public Collider {
  public:
    SphereCollider() : Collider(Shape::Sphere) {}
    float radius = 0.5f;
};

class BoxCollider : public Collider {
  public:
    BoxCollider() : Collider(Shape::Box) {}
    Vec3 size{1, 1, 1};  // full extents
};

// A cylinder with hemispherical ends; `height` is the full length, ends included.
class CapsuleCollider : public Collider {
  public:
    CapsuleCollider() : Collider(Shape::Capsule) {}
    float radius = 0.5f;
    float height = 2.0f;
    int direction = 1;  // 0 = x, 1 = y, 2 = z
};

// The convex hull of `points` (object frame). `margin` is the collision skin around the hull;
// keep it small, or the body floats and touches early.
class ConvexHullCollider : public Collider {
  public:
    ConvexHullCollider() : Collider(Shape::ConvexHull) {}
    std::vector<Vec3> points;
    float margin = 0.001f;
};

class RigidBody : public Component {
  public:
    // Read when the body is built (when its object wakes up).
    float mass = 1.0f;
    float drag = 0.0f;          // linear damping, fraction of speed lost per second
    float angularDrag = 0.05f;  // the same for spin
    bool useGravity = true;
    bool continuousCollision = false;  // swept tests, for fast small bodies
    Vec3 centerOfMass{};               // in the object's frame; the body rotates about it
    Vec3 inertiaTensor{};              // principal moments about the centre of mass; zero: from shapes

    bool isKinematic() const { return kinematic_; }
    // Kinematic: follows the object's transform, ignores gravity and contacts, velocities zeroed.
    void setKinematic(bool on);

    // A force for the next fixed step only, so the speed gained is force x step / mass.
    void addRelativeForce(Vec3 localForce);  // in the body's own axes
    void addForce(Vec3 worldForce);

    Vec3 velocity() const;
    Vec3 angularVelocity() const;  // radians per second
    void setVelocity(Vec3 v);
    void setAngularVelocity(Vec3 w);
    bool sleeping() const;
    // The pose of the centre of mass, as the world holds it.
    Vec3 worldCenterOfMass() const;

    void onEnable() override;
    void onDisable() override;

    // Drops forces asked for but not yet applied (a body taken out of play keeps none for later).
    void clearPendingForces();
    // Used by the physics system: hands over the forces of the coming step and clears them.
    bool takePendingForces(Vec3& world, Vec3& local);

  private:
    bool kinematic_ = false;
    Vec3 pendingForce_{};  // world axes
    Vec3 pendingLocalForce_{};
    bool hasPendingForce_ = false;
};

// A contact that has just begun, as seen from one of the two bodies.
struct Collision {
    Collider* collider = nullptr;      // the other collider
    GameObject* gameObject = nullptr;  // its object
    RigidBody* rigidbody = nullptr;    // the other body, null for static scenery
    Vec3 point{};
    Vec3 normal{};            // from the other collider towards this one
    Vec3 relativeVelocity{};  // this body's velocity minus the other's
};

struct RaycastHit {
    Collider* collider = nullptr;
    Vec3 point{};
    Vec3 normal{};
    float distance = 0;
    GameObject* gameObject() const;
};

struct PhysicsSettings {
    // Short enough that a pin pressed by a rolling ball or knocked at a few metres a second stays
    // within a few millimetres of the deck and the other pins; faster ones are held to that by
    // `maxStepPenetration`.
    double fixedStep = 1.0 / 480.0;
    // A frame longer than this many steps loses the rest: physics slows rather than stalls.
    int maxStepsPerFrame = 240;
    Vec3 gravity{0, -9.81f, 0};
    int solverIterations = 20;
    // Contacts between a moving body and the static scenery are found this far ahead (metres):
    // a pin tumbling onto the deck at several metres a second is stopped at the surface instead
    // of being pushed out after it has sunk in. Spheres, and pairs of moving bodies, keep
    // Bullet's own reach (2% of the smaller shape's size): found early between moving bodies,
    // contacts start bounces before they touch.
    float sceneryContactReach = 0.04f;
    // Two convex hulls that overlap (pin and pin) also get their contact as they stand after
    // each step, besides Bullet's: its detector can keep stale points that say they are apart
    // while one sinks into the other.
    bool checkHullContacts = true;
    // A step after which a fast body has gone more than this much deeper into another (metres)
    // is taken again as two half steps, and each of those likewise, up to `maxStepSplits` times.
    // A contact is found where the shapes stand before the step, so a pin that is struck at
    // 9 m/s (19 mm a step) or tumbles end over end can pass far into another pin, or its head
    // into the deck, before the solver ever sees the contact. Spheres are left out (see
    // wentDeep). Zero turns the check off.
    float maxStepPenetration = 0.004f;
    int maxStepSplits = 3;
    // Bodies slower than these for two seconds fall asleep.
    float sleepLinear = 0.02f;   // m/s
    float sleepAngular = 0.05f;  // rad/s
};

class PhysicsSystem : public EngineSystem {
  public:
    explicit PhysicsSystem(PhysicsSettings settings = {});
    ~PhysicsSystem() override;
    PhysicsSystem(const PhysicsSystem&) = delete;
    PhysicsSystem& operator=(const PhysicsSystem&) = delete;

    const PhysicsSettings& settings() const { return settings_; }

    // Friction and restitution for contacts between two materials (in either order).
    void setPairMaterial(const std::string& a, const std::string& b, float friction, float restitution);
    // One static surface dressed differently along its length: a contact with a collider of
    // `material` at world x counts as one with the material of the last zone starting at or
    // before x (the first zone before its start). Its pairs come from the pair table as usual.
    struct MaterialZone {
        float fromX = 0;
        std::string material;
    };
    void setMaterialZones(const std::string& material, const std::vector<MaterialZone>& zones);

    // The first non-trigger collider along the ray within `maxDistance`, on a layer in `layerMask`.
    bool raycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit,
                 std::uint32_t layerMask = kDefaultRaycastLayers);
    // The object whose collider is under a screen pixel, seen from the main camera (any layer).
    GameObject* pick(Vec2 pixel);

    // Pairs of touching bodies (scenery included) whose shapes overlap by more than `deeperThan`
    // metres where they are now, deepest first: how far shapes have sunk into each other.
    struct Overlap {
        GameObject* a = nullptr;
        GameObject* b = nullptr;
        float depth = 0;
    };
    std::vector<Overlap> overlaps(float deeperThan = 0) const;

    // Runs exactly one fixed step with its events (tests and benchmarks; frames do this themselves).
    void stepOnce();
    std::int64_t stepsTaken() const { return steps_; }
    // Steps (whole or part) taken again in halves because they left a body too deep in another.
    std::int64_t stepsRedone() const { return stepsRedone_; }
    std::size_t bodyCount() const;
    std::size_t triggerCount() const;

    // --- EngineSystem
    void attached(Engine& e) override;
    void fixedPhase(Engine& e, double scaledDt) override;
    void shutdown(Engine& e) override;

    // --- used by the components
    void componentChanged(GameObject& obj);  // a collider or body was enabled or disabled
    void triggerChanged(Collider& c, bool enabled);
    void kinematicChanged(RigidBody& rb);
    Vec3 bodyVelocity(const RigidBody& rb, bool angular) const;
    void setBodyVelocity(RigidBody& rb, Vec3 v, bool angular);
    bool bodySleeping(const RigidBody& rb) const;
    Vec3 bodyCenterOfMass(const RigidBody& rb) const;

    struct Impl;

  private:
    PhysicsSettings settings_;
    std::unique_ptr<Impl> impl_;
    Engine* engine_ = nullptr;
    double accumulator_ = 0;
    std::int64_t steps_ = 0;
    std::int64_t stepsRedone_ = 0;
    bool shut_ = false;
};

}  // namespace rv
