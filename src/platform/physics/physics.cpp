// [SECTION] conversions and records
// [SECTION] the world (PhysicsSystem::Impl)
// [SECTION] building bodies and trigger volumes
// [SECTION] one fixed step: sync in, step, write back, collect events, deliver
// [SECTION] ray casts and the pointer picker
// [SECTION] components
#include "platform/physics/physics.h"

#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSphereBoxCollisionAlgorithm.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"

namespace rv {

// ---------------------------------------------------------------- [SECTION] conversions and records

namespace {

btVector3 toBt(Vec3 v) {
    return {v.x, v.y, v.z};
}
Vec3 fromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
// Bullet takes w last while Quat holds it first. This and its counterpart below do the reordering
// for the whole file.
btQuaternion toBt(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
Quat fromBt(const btQuaternion& q) {
    return {q.w(), q.x(), q.y(), q.z()};
}

// Collision filter groups. Trigger volumes are kept out of the world entirely and tested on their
// own, so no other object ever pairs with them in the broadphase.
enum : int {
    // Each group is one bit. Bullet pairs two objects only if each one's group is in the other's
    // mask, and -1 has every bit set.
    kDynamicGroup = 1,
    kStaticGroup = 2,
    kKinematicGroup = 4,
    kTriggerGroup = 64,
    kEverything = -1,
};

// A contact counts as begun once its closest point is this close (metres); it lasts while the
// pair keeps any manifold point, so a rolling ball does not flicker in and out of contact.
constexpr btScalar kTouchDistance = 0.002f;

// Bounds the pair table. Names beyond it still get ids, but pair() finds nothing for them and
// contacts use the mean of the two materials.
constexpr int kMaxMaterials = 32;

}  // namespace

// What each Bullet object's user pointer leads to, for bodies and trigger volumes alike. `trigger`
// tells which record it is, so test it before casting to BodyRec. `impl` tells which world owns
// the record, since Bullet's material hooks are shared by all worlds.
struct Handle {
    PhysicsSystem::Impl* impl = nullptr;
    std::uint64_t id = 0;
    int material = 0;
    bool trigger = false;
};

// One Bullet body for all solid colliders of an object. `shapes` owns the child shapes and the
// compound, and `root` only points at the one the body uses. `rb` is declared after `shapes` and
// so is destroyed before them. The body must have left the world before the record goes.
struct BodyRec : Handle {
    Ref<GameObject> object;
    Ref<RigidBody> body;  // empty for static scenery
    std::vector<Ref<Collider>> colliders;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    btCollisionShape* root = nullptr;
    bool compound = false;
    std::unique_ptr<btRigidBody> rb;
    // Centre of mass in the object's frame. A Bullet body's origin is its centre of mass, so
    // comTransform adds this offset on the way in and writeBack takes it off on the way out.
    Vec3 com{};
    float mass = 0;
    btVector3 inertia{0, 0, 0};
    // The object's transform version at the last sync. A different value means code has moved the
    // object since.
    unsigned version = 0;
    bool dynamic() const { return static_cast<bool>(body); }

    Collider* colliderAt(int childIndex) const {
        // Bullet's index names a child only in a compound; for a single shape it is ignored and
        // the one collider is used. With three colliders in a compound, index 2 gives the third
        // and index 3 gives null. This relies on `colliders` and the compound's children being in
        // the same order.
        std::size_t i = compound && childIndex >= 0 ? static_cast<std::size_t>(childIndex) : 0;
        return i < colliders.size() ? colliders[i].get() : nullptr;
    }
};

// A volume tested by collectTriggers against the world without being part of it. It takes its ids
// from the same counter as the bodies, so an id never names both a body and a trigger.
struct TriggerRec : Handle {
    Ref<Collider> collider;
    Ref<GameObject> object;
    std::unique_ptr<btCollisionShape> child;  // the placed shape inside `shape`, if offset
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> obj;
    bool moving = false;      // it rides on a body, so it also sees static scenery
    Ref<GameObject> carrier;  // the object of the body it rides on: never reported
    // Ids of the bodies found inside at the last step. Kept sorted, because collectTriggers
    // searches it by halves.
    std::vector<std::uint64_t> inside;
};

// ---------------------------------------------------------------- [SECTION] the world (PhysicsSystem::Impl)

// Gives contacts between a tumbling body and the static scenery the settings' reach
// (PhysicsSettings). A contact found before the bodies touch holds the approaching body to the
// gap it can close in one step. A sphere keeps Bullet's own reach: its contact with a box is
// exact and it rolls rather than tumbles, and contacts found early with the surfaces beside
// and under the one it rolls on would lift it.
class SceneryReachDispatcher : public btCollisionDispatcher {
  public:
    using btCollisionDispatcher::btCollisionDispatcher;
    // Zero leaves Bullet's own thresholds alone.
    btScalar reach = 0;
    btPersistentManifold* getNewManifold(const btCollisionObject* b0, const btCollisionObject* b1) override {
        btPersistentManifold* m = btCollisionDispatcher::getNewManifold(b0, b1);
        const btCollisionObject* moving = b0->isStaticObject() ? b1 : b0;
        const btCollisionObject* still = b0->isStaticObject() ? b0 : b1;
        // Applies only when exactly one side is static and the other is no sphere. The threshold
        // is only ever raised: with a reach of 0.05, a manifold at 0.02 goes to 0.05 and one at
        // 0.08 stays.
        if (reach > 0 && still->isStaticObject() && !moving->isStaticObject() &&
            moving->getCollisionShape()->getShapeType() != SPHERE_SHAPE_PROXYTYPE &&
            m->getContactBreakingThreshold() < reach)
            m->setContactBreakingThreshold(reach);
        return m;
    }
};

// Bullet's convex pair detector can lose two hulls that already overlap: it goes on refreshing
// the manifold's old points, which say the shapes are still a little apart, while one hull sinks
// deeper into the other step after step (a tumbling pin pressed into a standing one). After its
// own work the pair's contact as the shapes stand now is added, so the solver pushes them apart.
class HullPairAlgorithm : public btConvexConvexAlgorithm {
  public:
    using btConvexConvexAlgorithm::btConvexConvexAlgorithm;
    void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                          const btDispatcherInfo& info, btManifoldResult* out) override {
        btConvexConvexAlgorithm::processCollision(w0, w1, info, out);
        // The casts hold because this algorithm is registered for pairs of convex hulls only.
        const auto* s0 = static_cast<const btConvexShape*>(w0->getCollisionShape());
        const auto* s1 = static_cast<const btConvexShape*>(w1->getCollisionShape());
        const btTransform& t0 = w0->getWorldTransform();
        const btTransform& t1 = w1->getWorldTransform();
        btGjkEpaSolver2::sResults r;
        // False means the hulls do not overlap now, and the contacts from the base class stand
        // alone. The vector between the origins is the first guess for the search direction.
        if (!btGjkEpaSolver2::Penetration(s0, t0, s1, t1, t1.getOrigin() - t0.getOrigin(), r)) return;
        btVector3 normal = r.witnesses[1] - r.witnesses[0];  // on the second shape, towards the first
        // Witness points that coincide give no direction, and normalising such a vector would
        // divide by zero.
        if (normal.length2() < SIMD_EPSILON * SIMD_EPSILON) return;
        // Bullet wants the point on the second shape, the normal towards the first, and a signed
        // distance that is negative for overlap, which is how the solver result already carries
        // it.
        out->addContactPoint(normal.normalized(), r.witnesses[1], r.distance);
        out->refreshContactPoints();
    }

    // Bullet calls this when a hull pair needs an algorithm. The system's constructor fills in
    // both fields before registering it. `depthSolver` is not owned and lives beside this object
    // in Impl.
    struct CreateFunc : btCollisionAlgorithmCreateFunc {
        btConvexPenetrationDepthSolver* depthSolver = nullptr;
        int perturbations = 0;
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* w0,
                                                       const btCollisionObjectWrapper* w1) override {
            // The memory must come from the dispatcher, because Bullet hands it back there after
            // running the destructor.
            void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(HullPairAlgorithm));
            return new (mem)
                HullPairAlgorithm(ci.m_manifold, ci, w0, w1, depthSolver, perturbations, perturbations);
        }
    };
};

// The order of members counts. The world keeps the addresses of the dispatcher, broadphase, solver
// and configuration, so they are declared first and outlive it. The records come after the world
// and die before it, which is why clear() has to take the bodies out beforehand.
struct PhysicsSystem::Impl {
    btDefaultCollisionConfiguration config;
    // A sphere on a box gets its one exact contact point. The general convex algorithm would
    // perturb the box to collect several points, which tilts a rolling ball's contact normal:
    // it drifts sideways and sinks into the surface.
    btSphereBoxCollisionAlgorithm::CreateFunc sphereOnBox;
    btSphereBoxCollisionAlgorithm::CreateFunc boxUnderSphere;
    btGjkEpaPenetrationDepthSolver hullDepthSolver;
    HullPairAlgorithm::CreateFunc hullPair;
    SceneryReachDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

    // Starts at 1 so that 0 can mean "no body", as in OverlapCollector::carrier. Ids are not
    // reused, so an old id held by an event cannot find a newer record.
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::unique_ptr<BodyRec>> bodies;  // by id: creation order
    // Finds a body by its object's address. An object listed here is not built again, so it has at
    // most one body.
    std::unordered_map<const GameObject*, std::uint64_t> bodyOf;
    std::map<std::uint64_t, std::unique_ptr<TriggerRec>> triggers;
    std::unordered_map<const Collider*, std::uint64_t> triggerOf;
    // Objects and triggers waiting for flush. An object may be queued several times, once for each
    // component that changed; the first entry builds it and the rest find it already built.
    std::vector<Ref<GameObject>> dirtyObjects;
    std::vector<Ref<Collider>> dirtyTriggers;

    std::map<std::string, int> materialIds;
    struct Pair {
        bool set = false;
        float friction = 0, restitution = 0;
    };
    // Filled symmetrically by setPairMaterial, so a lookup may give the two materials in either
    // order.
    std::array<std::array<Pair, kMaxMaterials>, kMaxMaterials> pairs{};
    std::map<int, std::vector<std::pair<float, int>>> zones;  // material -> (from x, material), by x
    // Pairs in contact at the last step, lower id first. A pair found here raises no new event.
    std::set<std::pair<std::uint64_t, std::uint64_t>> touching;

    // Holds ids rather than pointers, since a handler for an earlier event may remove the bodies
    // before this one is delivered.
    struct ContactEvent {
        std::uint64_t a, b;
        int childA, childB;
        Vec3 point, normalOnB;
    };
    struct TriggerEvent {
        std::uint64_t trigger, other;
        int otherChild;
    };
    std::vector<ContactEvent> contactEvents;
    std::vector<TriggerEvent> triggerEvents;

    // Gives ids in order of first use. The constructor asks for "Default" first, so that is 0, and
    // the next new name gets 1.
    int materialId(const std::string& name) {
        auto it = materialIds.find(name);
        if (it != materialIds.end()) return it->second;
        int id = static_cast<int>(materialIds.size());
        materialIds.emplace(name, id);
        return id;
    }
    int zoneMaterial(int material, float x) const {
        auto it = zones.find(material);
        if (it == zones.end() || it->second.empty()) return material;
        // The last zone starting at or before x wins, which needs the list sorted by start. With
        // zones from 0 and from 5, x = 5 lies in the second, and x = -1 still takes the first.
        int m = it->second.front().second;
        for (const auto& [from, zone] : it->second)
            if (x >= from) m = zone;
        return m;
    }
    // Null means no values were set for the pair or an id lies beyond the table. Callers then keep
    // the values they had.
    const Pair* pair(int a, int b) const {
        if (a < 0 || b < 0 || a >= kMaxMaterials || b >= kMaxMaterials) return nullptr;
        const Pair& p = pairs[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
        return p.set ? &p : nullptr;
    }
    BodyRec* body(std::uint64_t id) {
        auto it = bodies.find(id);
        return it == bodies.end() ? nullptr : it->second.get();
    }
    BodyRec* bodyFor(const GameObject& o) {
        auto it = bodyOf.find(&o);
        return it == bodyOf.end() ? nullptr : body(it->second);
    }
    TriggerRec* trigger(std::uint64_t id) {
        auto it = triggers.find(id);
        return it == triggers.end() ? nullptr : it->second.get();
    }

    void removeBody(const GameObject& o) {
        auto it = bodyOf.find(&o);
        if (it == bodyOf.end()) return;
        auto b = bodies.find(it->second);
        if (b != bodies.end()) {
            // The world holds a plain pointer to the body, so it has to let go before the record
            // is destroyed.
            if (b->second->rb) world.removeRigidBody(b->second->rb.get());
            bodies.erase(b);
        }
        bodyOf.erase(it);
    }
    void removeTrigger(const Collider& c) {
        auto it = triggerOf.find(&c);
        if (it == triggerOf.end()) return;
        // Trigger objects were never added to the world, so erasing the record is enough.
        triggers.erase(it->second);
        triggerOf.erase(it);
    }
    void clear() {
        // All bodies leave the world before any record is destroyed. On an empty set this does
        // nothing, so the destructor can call it again after shutdown.
        for (auto& [id, b] : bodies)
            if (b->rb) world.removeRigidBody(b->rb.get());
        bodies.clear();
        bodyOf.clear();
        triggers.clear();
        triggerOf.clear();
        dirtyObjects.clear();
        dirtyTriggers.clear();
        touching.clear();
    }
};

namespace {

// Contact friction and restitution: the pair table, else the mean of the two materials. These
// hooks are process-wide in Bullet; they keep no state and look everything up through the
// objects, so every device in the process shares them safely.
btScalar combinedFriction(const btCollisionObject* a, const btCollisionObject* b) {
    const auto* ha = static_cast<const Handle*>(a->getUserPointer());
    const auto* hb = static_cast<const Handle*>(b->getUserPointer());
    // Material ids mean something only within one Impl, so both records must share it. Without a
    // set pair, frictions of 0.2 and 0.6 give 0.4.
    if (ha && hb && ha->impl == hb->impl)
        if (const auto* p = ha->impl->pair(ha->material, hb->material)) return p->friction;
    return (a->getFriction() + b->getFriction()) * 0.5f;
}

btScalar combinedRestitution(const btCollisionObject* a, const btCollisionObject* b) {
    const auto* ha = static_cast<const Handle*>(a->getUserPointer());
    const auto* hb = static_cast<const Handle*>(b->getUserPointer());
    if (ha && hb && ha->impl == hb->impl)
        if (const auto* p = ha->impl->pair(ha->material, hb->material)) return p->restitution;
    return (a->getRestitution() + b->getRestitution()) * 0.5f;
}

// A contact point on a zoned surface takes the pair values of the zone it lies in. Bullet calls
// this for every point it adds or refreshes on a body flagged for custom materials.
bool zonedContact(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                  const btCollisionObjectWrapper* w1, int, int) {
    const auto* ha = static_cast<const Handle*>(w0->getCollisionObject()->getUserPointer());
    const auto* hb = static_cast<const Handle*>(w1->getCollisionObject()->getUserPointer());
    if (!ha || !hb || ha->impl != hb->impl) return false;
    // The two surfaces' points differ by the gap or overlap, so the zone is chosen at their
    // midpoint: 4.9 and 5.1 give 5.0.
    const float x = 0.5f * (cp.getPositionWorldOnA().x() + cp.getPositionWorldOnB().x());
    const auto* p =
        ha->impl->pair(ha->impl->zoneMaterial(ha->material, x), ha->impl->zoneMaterial(hb->material, x));
    // With no set pair for these zones, the point keeps the friction and restitution the combine
    // hooks gave it.
    if (!p) return false;
    cp.m_combinedFriction = p->friction;
    cp.m_combinedRestitution = p->restitution;
    return true;
}

// The shape of one collider, placed at `offset` (object frame minus the centre of mass). Hull
// points are shifted instead, so a single hull needs no compound.
std::unique_ptr<btCollisionShape> makeShape(const Collider& c, Vec3 offset, bool& needsPlacement) {
    // Spheres, boxes and capsules are built around their own origin, so the caller must place
    // them. The hull branch clears this flag, because its points already carry the offset.
    needsPlacement = true;
    switch (c.shape()) {
        case Collider::Shape::Sphere: {
            auto& s = static_cast<const SphereCollider&>(c);
            // The floor keeps a zero or negative size from making a degenerate shape. The box and
            // capsule have the same guard.
            return std::make_unique<btSphereShape>(std::max(s.radius, 1e-4f));
        }
        case Collider::Shape::Box: {
            auto& s = static_cast<const BoxCollider&>(c);
            // Bullet takes half extents, so a size of 2 becomes 1.
            btVector3 half(std::max(s.size.x, 1e-4f) * 0.5f, std::max(s.size.y, 1e-4f) * 0.5f,
                           std::max(s.size.z, 1e-4f) * 0.5f);
            auto box = std::make_unique<btBoxShape>(half);
            // The margin lies inside the box but rounds its edges: a ball resting within a margin
            // of an edge is pushed off it. Keep it small.
            btScalar thinnest = std::min({half.x(), half.y(), half.z()});
            box->setMargin(std::min<btScalar>(0.002f, thinnest * 0.5f));
            return box;
        }
        case Collider::Shape::Capsule: {
            auto& s = static_cast<const CapsuleCollider&>(c);
            float r = std::max(s.radius, 1e-4f);
            // Bullet's height runs between the centres of the caps, the collider's from end to
            // end. Height 2 with radius 0.5 gives 1, and a height below twice the radius gives 0,
            // which is a sphere.
            float h = std::max(s.height - 2 * r, 0.0f);
            // Direction 0 is the x axis and 2 the z axis; other values fall through to Bullet's
            // default, y.
            if (s.direction == 0) return std::make_unique<btCapsuleShapeX>(r, h);
            if (s.direction == 2) return std::make_unique<btCapsuleShapeZ>(r, h);
            return std::make_unique<btCapsuleShape>(r, h);
        }
        case Collider::Shape::ConvexHull: {
            auto& s = static_cast<const ConvexHullCollider&>(c);
            auto hull = std::make_unique<btConvexHullShape>();
            for (Vec3 p : s.points)
                hull->addPoint(toBt(p + c.center + offset), false);
            // A collider without points still gets one, at its centre, so the shape is never
            // empty.
            if (s.points.empty()) hull->addPoint(toBt(c.center + offset), false);
            // Points inside the hull (a pin's neck) only slow every support query down.
            if (s.points.size() > 4) hull->optimizeConvexHull();
            // The points were added without updating the bounds, so they are computed once here
            // for all of them.
            hull->recalcLocalAabb();
            hull->setMargin(std::max(s.margin, 0.0f));
            needsPlacement = false;
            return hull;
        }
    }
    return nullptr;
}

// The pose Bullet needs: the object's position plus the rotated centre of mass. With the object at
// (5, 0, 0), turned half round about z, and a centre of mass of (0, 1, 0), the body's origin is
// (5, -1, 0).
btTransform comTransform(const GameObject& o, Vec3 com) {
    Quat r = o.rotation();
    return btTransform(toBt(r), toBt(o.position() + r.rotate(com)));
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] building bodies and trigger
// volumes

PhysicsSystem::PhysicsSystem(PhysicsSettings settings)
    : settings_(settings), impl_(std::make_unique<Impl>()) {
    gCalculateCombinedFrictionCallback = &combinedFriction;
    gCalculateCombinedRestitutionCallback = &combinedRestitution;
    gContactAddedCallback = &zonedContact;
    // Pins need several contact points to stand on their bases; a ball on a surface needs one.
    constexpr int kPerturbations = 3;
    impl_->config.setConvexConvexMultipointIterations(kPerturbations, kPerturbations);
    impl_->config.setPlaneConvexMultipointIterations(kPerturbations, kPerturbations);
    // With the setting off, hull pairs keep Bullet's own algorithm.
    if (settings_.checkHullContacts) {
        impl_->hullPair.depthSolver = &impl_->hullDepthSolver;
        impl_->hullPair.perturbations = kPerturbations;
        impl_->dispatcher.registerCollisionCreateFunc(CONVEX_HULL_SHAPE_PROXYTYPE,
                                                      CONVEX_HULL_SHAPE_PROXYTYPE, &impl_->hullPair);
    }
    // A pair can arrive in either order, so both are registered. The swapped flag tells the
    // algorithm that the sphere is the second shape.
    impl_->boxUnderSphere.m_swapped = true;
    impl_->dispatcher.registerCollisionCreateFunc(SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE,
                                                  &impl_->sphereOnBox);
    impl_->dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE,
                                                  &impl_->boxUnderSphere);
    // A negative setting counts as zero, which turns the extended reach off.
    impl_->dispatcher.reach = std::max(settings_.sceneryContactReach, 0.0f);
    impl_->world.setGravity(toBt(settings_.gravity));
    btContactSolverInfo& solver = impl_->world.getSolverInfo();
    solver.m_numIterations = std::max(1, settings_.solverIterations);
    // Push every penetration apart without adding velocity: Bullet's default gives shallow
    // penetrations a bounce, which makes landing bodies hop and standing pins jitter.
    solver.m_splitImpulse = 1;
    // Bullet uses the split impulse for contacts whose distance is below this threshold, so zero
    // takes in shallow overlaps too.
    solver.m_splitImpulsePenetrationThreshold = 0;
    impl_->materialId("Default");
}

PhysicsSystem::~PhysicsSystem() {
    impl_->clear();
}

std::size_t PhysicsSystem::bodyCount() const {
    return impl_->bodies.size();
}
std::size_t PhysicsSystem::triggerCount() const {
    return impl_->triggers.size();
}

void PhysicsSystem::setPairMaterial(const std::string& a, const std::string& b, float friction,
                                    float restitution) {
    // Unknown names are registered here, so pairs can be set before any collider uses them.
    int ia = impl_->materialId(a), ib = impl_->materialId(b);
    if (ia >= kMaxMaterials || ib >= kMaxMaterials) {
        if (engine_) engine_->log().write("Physics: too many materials; pair " + a + "/" + b + " ignored");
        return;
    }
    Impl::Pair p{true, friction, restitution};
    impl_->pairs[static_cast<std::size_t>(ia)][static_cast<std::size_t>(ib)] = p;
    impl_->pairs[static_cast<std::size_t>(ib)][static_cast<std::size_t>(ia)] = p;
}

void PhysicsSystem::setMaterialZones(const std::string& material, const std::vector<MaterialZone>& zones) {
    std::vector<std::pair<float, int>> list;
    for (const MaterialZone& z : zones)
        list.emplace_back(z.fromX, impl_->materialId(z.material));
    // zoneMaterial needs ascending starts. If two zones start at the same x, the one with the
    // higher material id comes later and wins.
    std::sort(list.begin(), list.end());
    // Replaces any earlier zones of the material. An empty list makes zoneMaterial return the
    // material itself.
    impl_->zones[impl_->materialId(material)] = std::move(list);
    // Bodies already built with this material start asking for their zones.
    for (auto& [id, rec] : impl_->bodies)
        if (rec->rb && impl_->zones.count(rec->material))
            rec->rb->setCollisionFlags(rec->rb->getCollisionFlags() |
                                       btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
}

void PhysicsSystem::attached(Engine& e) {
    engine_ = &e;
    // The picker is installed only if the input system exists by now, so that system must be in
    // the engine before this one is attached.
    if (auto* input = e.system<InputSystem>()) input->setPicker([this](Vec2 px) { return pick(px); });
}

void PhysicsSystem::shutdown(Engine&) {
    impl_->clear();
    // From here on component changes are ignored, so components disabled during teardown do not
    // queue work for a world that has been emptied.
    shut_ = true;
}

// The old body goes at once, so nothing can hit it any more. The new one is built from the
// components as they stand at the next flush, which several changes can share. It starts without
// the old body's velocity.
void PhysicsSystem::componentChanged(GameObject& obj) {
    if (shut_) return;
    impl_->removeBody(obj);
    impl_->dirtyObjects.emplace_back(&obj);
}

// Works like componentChanged for a single volume. Disabling only removes the record.
void PhysicsSystem::triggerChanged(Collider& c, bool enabled) {
    if (shut_) return;
    impl_->removeTrigger(c);
    if (enabled) impl_->dirtyTriggers.emplace_back(&c);
}

namespace {

// Builds one body from the object's enabled solid colliders: dynamic or kinematic if it has an
// enabled RigidBody, static scenery otherwise. The steps are to gather the colliders, build the
// shape, set mass and flags, and add the body to the world last.
void buildBody(PhysicsSystem::Impl& im, const PhysicsSettings& settings, GameObject& o) {
    // Skips an object built from an earlier entry in the queue, as well as one that is inactive or
    // about to be removed.
    if (im.bodyOf.count(&o) || o.removalPending() || !o.activeInHierarchy()) return;
    RigidBody* rbc = o.getComponent<RigidBody>();
    if (rbc && !rbc->isActiveAndEnabled()) rbc = nullptr;
    std::vector<Collider*> cols;
    for (Collider* c : o.getComponents<Collider>())
        if (!c->isTrigger && c->isActiveAndEnabled()) cols.push_back(c);
    // A RigidBody without solid colliders gets no body, so its velocity reads as zero.
    if (cols.empty()) return;

    auto rec = std::make_unique<BodyRec>();
    rec->impl = &im;
    rec->id = im.nextId++;
    rec->object = &o;
    rec->body = rbc;
    rec->com = rbc ? rbc->centerOfMass : Vec3{};
    // The whole body takes the first collider's material, for the pair table as well as for the
    // friction and restitution set below.
    rec->material = im.materialId(cols.front()->material.name);
    for (Collider* c : cols)
        rec->colliders.emplace_back(c);

    bool placement = true;
    if (cols.size() == 1) {
        auto shape = makeShape(*cols.front(), -rec->com, placement);
        Vec3 offset = cols.front()->center - rec->com;
        // A shape away from the body's origin needs a compound around it, since a Bullet body has
        // no shape offset. A centre of (0, 1, 0) with a centre of mass of (0, 0.25, 0) leaves (0,
        // 0.75, 0). An offset under a millionth of a unit is ignored, and hulls never need this.
        if (placement && offset.lengthSquared() > 1e-12f) {
            auto comp = std::make_unique<btCompoundShape>(false, 1);
            comp->addChildShape(btTransform(btQuaternion::getIdentity(), toBt(offset)), shape.get());
            rec->root = comp.get();
            rec->compound = true;
            // The compound keeps only a plain pointer to its child, so the record must own both.
            rec->shapes.push_back(std::move(shape));
            rec->shapes.push_back(std::move(comp));
        } else {
            rec->root = shape.get();
            rec->shapes.push_back(std::move(shape));
        }
    } else {
        auto comp = std::make_unique<btCompoundShape>(false, static_cast<int>(cols.size()));
        // Children go in the order of rec->colliders, so Bullet's child index finds the right
        // collider in colliderAt.
        for (Collider* c : cols) {
            auto shape = makeShape(*c, -rec->com, placement);
            // Hull points have already been shifted, so adding the offset again would place the
            // hull twice as far out.
            Vec3 offset = placement ? c->center - rec->com : Vec3{};
            comp->addChildShape(btTransform(btQuaternion::getIdentity(), toBt(offset)), shape.get());
            rec->shapes.push_back(std::move(shape));
        }
        rec->root = comp.get();
        rec->compound = true;
        rec->shapes.push_back(std::move(comp));
    }

    if (rbc) {
        // Bullet treats a mass of zero as immovable, hence the small floor.
        rec->mass = std::max(rbc->mass, 1e-4f);
        Vec3 given = rbc->inertiaTensor;
        // A given tensor is used only if all three parts are positive. Something like (0, 2, 2) is
        // replaced by one computed from the shape.
        if (given.x > 0 && given.y > 0 && given.z > 0)
            rec->inertia = toBt(given);
        else
            rec->root->calculateLocalInertia(rec->mass, rec->inertia);
    }
    const bool kinematic = rbc && rbc->isKinematic();
    const bool simulated = rbc && !kinematic;
    // A kinematic body goes in with zero mass, while the record keeps the real mass and inertia
    // for kinematicChanged to restore. No motion state is passed, because syncIn and writeBack
    // carry the poses themselves.
    btRigidBody::btRigidBodyConstructionInfo info(simulated ? rec->mass : 0, nullptr, rec->root,
                                                  simulated ? rec->inertia : btVector3(0, 0, 0));
    info.m_startWorldTransform = comTransform(o, rec->com);
    const PhysicsMaterial& mat = cols.front()->material;
    info.m_friction = mat.friction;
    info.m_restitution = mat.restitution;
    if (rbc) {
        // Bullet's damping is a fraction from 0 to 1, so larger drag values are capped.
        info.m_linearDamping = std::clamp(rbc->drag, 0.0f, 1.0f);
        info.m_angularDamping = std::clamp(rbc->angularDrag, 0.0f, 1.0f);
        info.m_linearSleepingThreshold = settings.sleepLinear;
        info.m_angularSleepingThreshold = settings.sleepAngular;
    }
    rec->rb = std::make_unique<btRigidBody>(info);
    btRigidBody& b = *rec->rb;
    // The cast to Handle comes before the conversion to void*, because every reader casts back to
    // Handle. The stored address must therefore be that of the base.
    b.setUserPointer(static_cast<Handle*>(rec.get()));
    // Covers bodies built after their zones were set. setMaterialZones flags the ones that already
    // exist.
    if (im.zones.count(rec->material))
        b.setCollisionFlags(b.getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    // Static scenery leaves its own group out of the mask, so it is never paired with other
    // scenery.
    int group = kStaticGroup, mask = kEverything & ~kStaticGroup;
    if (rbc) {
        if (!rbc->useGravity) {
            // Set before the body is added, because the world gives its own gravity to each
            // dynamic body without this flag at that moment.
            b.setFlags(b.getFlags() | BT_DISABLE_WORLD_GRAVITY);
            b.setGravity(btVector3(0, 0, 0));
        }
        if (rbc->continuousCollision) {
            btVector3 centre;
            btScalar radius;
            rec->root->getBoundingSphere(centre, radius);
            // Sweeping starts once a step moves the body by more than half its bounding radius,
            // using a sphere a little smaller than the body. A radius of 0.1 gives a threshold of
            // 0.05 and a swept radius of 0.09.
            b.setCcdMotionThreshold(radius * 0.5f);
            b.setCcdSweptSphereRadius(radius * 0.9f);
        }
        if (kinematic) {
            b.setCollisionFlags(b.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            // A kinematic body is driven by its object and must not fall asleep. Its mask leaves
            // out static and other kinematic bodies, as neither side of such a pair could be
            // pushed.
            b.setActivationState(DISABLE_DEACTIVATION);
            group = kKinematicGroup;
            mask = kEverything & ~(kStaticGroup | kKinematicGroup);
        } else {
            group = kDynamicGroup;
            mask = kEverything;
        }
    }
    im.world.addRigidBody(&b, group, mask);
    // Recorded so that the next syncIn does not take the starting pose for a move made by code.
    rec->version = o.transformVersion();
    im.bodyOf[&o] = rec->id;
    im.bodies.emplace(rec->id, std::move(rec));
}

void buildTrigger(PhysicsSystem::Impl& im, Collider& c) {
    if (im.triggerOf.count(&c) || !c.isActiveAndEnabled() || !c.isTrigger) return;
    auto rec = std::make_unique<TriggerRec>();
    rec->impl = &im;
    rec->id = im.nextId++;
    rec->trigger = true;
    rec->collider = &c;
    rec->object = &c.gameObject();
    rec->material = im.materialId(c.material.name);
    bool placement = true;
    // No centre of mass is taken off here: a trigger follows the object's own pose, which
    // collectTriggers sets directly.
    rec->shape = makeShape(c, {}, placement);
    if (placement && c.center.lengthSquared() > 1e-12f) {
        auto comp = std::make_unique<btCompoundShape>(false, 1);
        comp->addChildShape(btTransform(btQuaternion::getIdentity(), toBt(c.center)), rec->shape.get());
        // Moving the pointer leaves the shape at the same address, so the compound's reference to
        // it stays valid.
        rec->child = std::move(rec->shape);
        rec->shape = std::move(comp);
    }
    rec->obj = std::make_unique<btCollisionObject>();
    rec->obj->setCollisionShape(rec->shape.get());
    rec->obj->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
    rec->obj->setUserPointer(static_cast<Handle*>(rec.get()));
    // A volume carried by a body must see scenery it moves into, yet must not report the body that
    // carries it.
    if (RigidBody* carrier = c.gameObject().getComponentInParent<RigidBody>()) {
        rec->moving = true;
        rec->carrier = &carrier->gameObject();
    }
    im.triggerOf[&c] = rec->id;
    im.triggers.emplace(rec->id, std::move(rec));
}

// Builds everything queued since the last call. It runs before each step, ray cast and velocity
// change, so these find bodies for components enabled just before.
void flush(PhysicsSystem::Impl& im, const PhysicsSettings& settings) {
    if (!im.dirtyObjects.empty()) {
        std::vector<Ref<GameObject>> dirty;
        // The queue is emptied before building, so an entry added meanwhile waits for the next
        // flush and does not disturb this loop. Objects destroyed since they were queued come back
        // null and are skipped.
        dirty.swap(im.dirtyObjects);
        for (auto& r : dirty)
            if (GameObject* o = r.get()) {
                buildBody(im, settings, *o);
                // A collider made a trigger after it woke up registered as a solid one.
                for (Collider* c : o->getComponents<Collider>())
                    if (c->isTrigger) buildTrigger(im, *c);
            }
    }
    if (!im.dirtyTriggers.empty()) {
        std::vector<Ref<Collider>> dirty;
        dirty.swap(im.dirtyTriggers);
        // A trigger already built in the pass over objects is turned away by buildTrigger.
        for (auto& r : dirty)
            if (Collider* c = r.get()) buildTrigger(im, *c);
    }
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] one fixed step

namespace {

// Brings the world in line with the objects: kinematic bodies follow their objects, bodies moved
// by code are teleported, and (once per step) pending forces are applied.
void syncIn(PhysicsSystem::Impl& im, bool applyForces) {
    for (auto& [id, rec] : im.bodies) {
        GameObject* o = rec->object.get();
        if (!o || !rec->rb) continue;
        btRigidBody& b = *rec->rb;
        RigidBody* rbc = rec->body.get();
        // Kinematic bodies take their object's pose on each call, without looking at the version.
        if (rbc && rbc->isKinematic()) {
            btTransform t = comTransform(*o, rec->com);
            b.setWorldTransform(t);
            b.setInterpolationWorldTransform(t);
        } else if (o->transformVersion() != rec->version) {
            btTransform t = comTransform(*o, rec->com);
            b.setWorldTransform(t);
            b.setInterpolationWorldTransform(t);
            if (rbc) {
                // A sleeping body would otherwise hang at its new place without falling. Its
                // velocity is kept.
                b.activate(true);
            } else {
                // Static scenery has nothing to wake; only its bounds in the broadphase are
                // brought up to date.
                im.world.updateSingleAabb(&b);
            }
            rec->version = o->transformVersion();
        }
        Vec3 world, local;
        // The order of the tests matters. Without applyForces the forces stay pending for the next
        // step. On a kinematic body they are taken and dropped, so they do not burst out when it
        // becomes dynamic again.
        if (applyForces && rbc && rbc->takePendingForces(world, local) && !rbc->isKinematic()) {
            b.activate(true);
            // The local force is turned by the body's present rotation. Both act through the
            // centre of mass and so add no spin.
            b.applyCentralForce(toBt(world) + b.getWorldTransform().getBasis() * toBt(local));
        }
    }
}

void writeBack(PhysicsSystem::Impl& im) {
    for (auto& [id, rec] : im.bodies) {
        RigidBody* rbc = rec->body.get();
        GameObject* o = rec->object.get();
        // Only awake dynamic bodies are written. A sleeping body has not moved, and a kinematic
        // one takes its pose from the object.
        if (!rbc || !o || rbc->isKinematic() || !rec->rb->isActive()) continue;
        const btTransform& t = rec->rb->getWorldTransform();
        Quat r = fromBt(t.getRotation());
        // The inverse of comTransform: a body at (5, -1, 0), turned half round about z, with a
        // centre of mass of (0, 1, 0), puts the object back at (5, 0, 0).
        o->setPose(fromBt(t.getOrigin()) - r.rotate(rec->com), r);
        // Read after setPose, so this write is not mistaken for a move by code at the next syncIn.
        rec->version = o->transformVersion();
    }
}

// Raises an event only for pairs that were not touching after the last step. Starting a contact
// takes a gap of at most kTouchDistance, while keeping it takes any manifold point.
void collectContacts(PhysicsSystem::Impl& im) {
    std::set<std::pair<std::uint64_t, std::uint64_t>> now;
    const int n = im.dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = im.dispatcher.getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        if (points == 0) continue;
        const auto* ha = static_cast<const Handle*>(m->getBody0()->getUserPointer());
        const auto* hb = static_cast<const Handle*>(m->getBody1()->getUserPointer());
        if (!ha || !hb || ha->trigger || hb->trigger) continue;
        // Ordering the ids makes (7, 3) and (3, 7) the same pair.
        auto key = std::minmax(ha->id, hb->id);
        if (im.touching.count(key)) {
            now.insert(key);
            continue;
        }
        int best = 0;
        for (int p = 1; p < points; ++p)
            if (m->getContactPoint(p).getDistance() < m->getContactPoint(best).getDistance()) best = p;
        const btManifoldPoint& pt = m->getContactPoint(best);
        // Manifolds also hold points between shapes still apart, more so with the extended scenery
        // reach. A pair with a gap of 0.01 is left out of `now` and so is tested again at the next
        // step.
        if (pt.getDistance() > kTouchDistance) continue;
        now.insert(key);
        im.contactEvents.push_back({ha->id, hb->id, pt.m_index0, pt.m_index1,
                                    fromBt(pt.getPositionWorldOnB()), fromBt(pt.m_normalWorldOnB)});
    }
    // Pairs that have separated drop out here, so their next touch counts as a new contact.
    im.touching.swap(now);
}

// What a step changes in a moving body, so that the step can be taken again.
struct BodyState {
    btRigidBody* body;
    btTransform transform, interpolation;
    btVector3 linear, angular, interpolationLinear, interpolationAngular, force, torque;
    int activation;
    btScalar sleepTime;
};

std::vector<BodyState> saveBodies(PhysicsSystem::Impl& im) {
    std::vector<BodyState> out;
    for (auto& [id, rec] : im.bodies) {
        btRigidBody* b = rec->rb.get();
        if (!b || b->isStaticObject()) continue;
        out.push_back({b, b->getWorldTransform(), b->getInterpolationWorldTransform(), b->getLinearVelocity(),
                       b->getAngularVelocity(), b->getInterpolationLinearVelocity(),
                       b->getInterpolationAngularVelocity(), b->getTotalForce(), b->getTotalTorque(),
                       b->getActivationState(), b->getDeactivationTime()});
    }
    return out;
}

// Gives the bodies again the outside forces they had before a step (a step clears them).
void reapplyForces(const std::vector<BodyState>& saved) {
    for (const BodyState& s : saved) {
        s.body->applyCentralForce(s.force);
        s.body->applyTorque(s.torque);
    }
}

// Puts the bodies back as they were before a step, forces included.
// Contacts keep the impulses the step found; `impulseScale` fits them to the shorter step that
// follows, since they start its solver.
void restoreBodies(PhysicsSystem::Impl& im, const std::vector<BodyState>& saved, btScalar impulseScale) {
    for (const BodyState& s : saved) {
        btRigidBody& b = *s.body;
        b.setWorldTransform(s.transform);
        b.setInterpolationWorldTransform(s.interpolation);
        b.setLinearVelocity(s.linear);
        b.setAngularVelocity(s.angular);
        b.setInterpolationLinearVelocity(s.interpolationLinear);
        b.setInterpolationAngularVelocity(s.interpolationAngular);
        b.clearForces();
        b.forceActivationState(s.activation);
        b.setDeactivationTime(s.sleepTime);
    }
    reapplyForces(saved);
    const int n = im.dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = im.dispatcher.getManifoldByIndexInternal(i);
        for (int p = 0; p < m->getNumContacts(); ++p) {
            btManifoldPoint& pt = m->getContactPoint(p);
            pt.m_appliedImpulse *= impulseScale;
            pt.m_appliedImpulseLateral1 *= impulseScale;
            pt.m_appliedImpulseLateral2 *= impulseScale;
        }
    }
}

// How far a body's surface can have moved in a step of `h`: its centre's travel plus its
// farthest point's swing about the centre.
btScalar sweep(const btCollisionObject& o, btScalar h) {
    const btRigidBody* b = btRigidBody::upcast(&o);
    if (!b || b->isStaticOrKinematicObject()) return 0;
    return h * (b->getLinearVelocity().length() +
                b->getAngularVelocity().length() * o.getCollisionShape()->getAngularMotionDisc());
}

// How far two convex shapes are inside each other (metres; zero when apart).
btScalar penetration(const btCollisionShape* s0, const btTransform& t0, const btCollisionShape* s1,
                     const btTransform& t1) {
    btGjkEpaSolver2::sResults r;
    if (!btGjkEpaSolver2::Penetration(static_cast<const btConvexShape*>(s0), t0,
                                      static_cast<const btConvexShape*>(s1), t1,
                                      t1.getOrigin() - t0.getOrigin(), r))
        return 0;
    return std::max<btScalar>(0, -r.distance);
}

// Whether the step just taken (of length `h`, from the poses in `before`) left two convex bodies
// more than `limit` inside each other and deeper than when it began. Pairs whose bodies cannot
// have moved far enough in the step to go deeper are not measured. Nor are spheres: a rolling
// ball's first touch of a pin can be a few millimetres deep, and the pins' carry and the way a
// struck pin tips are set for that touch as whole steps make it (halving those steps raises
// carry at 2 degrees by about 7 points and the share of head pins that slide upright from 4% to
// 11%).
bool wentDeep(PhysicsSystem::Impl& im, btScalar h, btScalar limit, const std::vector<BodyState>& before) {
    constexpr btScalar kDeeperBy = 0.001f;
    auto startPose = [&](const btCollisionObject* o) -> const btTransform& {
        for (const BodyState& s : before)
            if (s.body == o) return s.transform;
        return o->getWorldTransform();
    };
    const int n = im.dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        const btPersistentManifold* m = im.dispatcher.getManifoldByIndexInternal(i);
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        const btCollisionShape* s0 = o0->getCollisionShape();
        const btCollisionShape* s1 = o1->getCollisionShape();
        if (!s0->isConvex() || !s1->isConvex()) continue;
        if (s0->getShapeType() == SPHERE_SHAPE_PROXYTYPE || s1->getShapeType() == SPHERE_SHAPE_PROXYTYPE)
            continue;
        if (sweep(*o0, h) + sweep(*o1, h) <= kDeeperBy) continue;
        const btScalar depth = penetration(s0, o0->getWorldTransform(), s1, o1->getWorldTransform());
        if (depth <= limit) continue;
        if (depth > penetration(s0, startPose(o0), s1, startPose(o1)) + kDeeperBy) return true;
    }
    return false;
}

// One step of `h`, taken again in halves while it leaves a body too deep in another. Contacts
// are gathered after each step that stands. Returns how many steps were taken again.
int stepDepthLimited(PhysicsSystem::Impl& im, btScalar h, const PhysicsSettings& s, int splitsLeft) {
    const bool check = splitsLeft > 0 && s.maxStepPenetration > 0;
    std::vector<BodyState> saved;
    if (check) saved = saveBodies(im);
    im.world.stepSimulation(h, 0);
    if (check && wentDeep(im, h, s.maxStepPenetration, saved)) {
        restoreBodies(im, saved, 0.5f);
        int again = 1 + stepDepthLimited(im, h / 2, s, splitsLeft - 1);
        reapplyForces(saved);  // the second half gets the same outside forces as the first
        return again + stepDepthLimited(im, h / 2, s, splitsLeft - 1);
    }
    collectContacts(im);
    return 0;
}

struct OverlapCollector : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* self = nullptr;
    bool moving = false;
    std::uint64_t carrier = 0;
    std::vector<std::pair<std::uint64_t, int>> found;
    // Decided from the broadphase alone, before any narrowphase work.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (!ContactResultCallback::needsCollision(proxy)) return false;
        const auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const auto* h = static_cast<const Handle*>(co->getUserPointer());
        // A carrier of 0 matches nothing, as ids start at 1. Rejecting triggers first is what
        // makes the cast below valid.
        if (!h || h->trigger || h->id == carrier) return false;
        return moving || static_cast<const BodyRec*>(h)->dynamic();  // scenery never "enters" scenery
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override {
        // Bullet also reports points that are merely near. Only touching or overlapping ones count
        // as inside.
        if (cp.getDistance() > 0) return 0;
        // The volume may come as either of the two objects, and the child index wanted is the
        // other one's.
        const bool selfFirst = w0->getCollisionObject() == self;
        const btCollisionObject* other = selfFirst ? w1->getCollisionObject() : w0->getCollisionObject();
        const auto* h = static_cast<const Handle*>(other->getUserPointer());
        if (!h || h->trigger) return 0;
        found.emplace_back(h->id, selfFirst ? index1 : index0);
        return 0;
    }
};

void collectTriggers(PhysicsSystem::Impl& im) {
    for (auto& [id, t] : im.triggers) {
        GameObject* o = t->object.get();
        if (!o || !t->collider) continue;
        // The volume is outside the world, so no step moves it and its pose is set just before the
        // test.
        t->obj->setWorldTransform(btTransform(toBt(o->rotation()), toBt(o->position())));
        OverlapCollector cb;
        cb.self = t->obj.get();
        cb.moving = t->moving;
        // Looked up at each step, because the carrier's body gets a new id whenever it is rebuilt.
        if (GameObject* carrier = t->carrier.get())
            if (BodyRec* b = im.bodyFor(*carrier)) cb.carrier = b->id;
        cb.m_collisionFilterGroup = kTriggerGroup;
        cb.m_collisionFilterMask = kEverything & ~kTriggerGroup;
        im.world.contactTest(t->obj.get(), cb);
        // Sorting brings several hits on one body together, so `now` ends up sorted and without
        // repeats. Hits on 4, 4 and 9 with 4 already inside raise one event, for 9, and leave {4,
        // 9}.
        std::sort(cb.found.begin(), cb.found.end());
        std::vector<std::uint64_t> now;
        for (auto& [other, child] : cb.found) {
            if (!now.empty() && now.back() == other) continue;
            now.push_back(other);
            if (!std::binary_search(t->inside.begin(), t->inside.end(), other))
                im.triggerEvents.push_back({id, other, child});
        }
        t->inside.swap(now);
    }
}

// Tells both sides of each new contact and overlap. Handlers run arbitrary game code, so after
// each call the records are looked up again instead of trusting earlier pointers.
void deliver(PhysicsSystem::Impl& im, Engine& e) {
    std::vector<PhysicsSystem::Impl::ContactEvent> contacts;
    // Both queues are emptied before the first handler runs, so no handler can change the lists
    // being walked.
    contacts.swap(im.contactEvents);
    std::vector<PhysicsSystem::Impl::TriggerEvent> triggers;
    triggers.swap(im.triggerEvents);
    for (const auto& ev : contacts) {
        // Look the records up again before each call: a handler may have removed either side.
        BodyRec* a = im.body(ev.a);
        BodyRec* b = im.body(ev.b);
        if (!a || !b) continue;
        Collider* ca = a->colliderAt(ev.childA);
        Collider* cb = b->colliderAt(ev.childB);
        if (!ca || !cb || !a->object || !b->object) continue;
        // Read after the step, so these are the velocities the solver has left, not those of the
        // approach.
        Vec3 va = a->rb ? fromBt(a->rb->getLinearVelocity()) : Vec3{};
        Vec3 vb = b->rb ? fromBt(b->rb->getLinearVelocity()) : Vec3{};
        Ref<Collider> refA(ca), refB(cb);
        // The first side is told about the second, with the normal pointing towards itself and its
        // velocity relative to the other. If a moves at (2, 0, 0) and b rests, a gets (2, 0, 0)
        // and b later gets (-2, 0, 0).
        Collision toA{cb, &cb->gameObject(), b->body.get(), ev.point, ev.normalOnB, va - vb};
        e.deliverCollision(*a->object, toA);
        // The first handler may have removed either body. Without b there is nobody left to tell.
        // If only a's body is gone, b is still told, with a null body, provided a's collider is
        // alive.
        b = im.body(ev.b);
        if (!b || !refA || !refB || !b->object) continue;
        a = im.body(ev.a);
        Collision toB{refA.get(), &refA->gameObject(), a ? a->body.get() : nullptr,
                      ev.point,   -ev.normalOnB,       vb - va};
        e.deliverCollision(*b->object, toB);
    }
    for (const auto& ev : triggers) {
        TriggerRec* t = im.trigger(ev.trigger);
        BodyRec* other = im.body(ev.other);
        if (!t || !other) continue;
        Ref<Collider> self = t->collider;
        Ref<Collider> oc = other->colliderAt(ev.otherChild);
        if (!self || !oc) continue;
        e.deliverTrigger(self->gameObject(), *oc);
        // The same precaution for triggers: the volume's object is told first, and its handler may
        // destroy either collider.
        if (self && oc) e.deliverTrigger(oc->gameObject(), *self);
    }
}

}  // namespace

void PhysicsSystem::stepOnce() {
    Impl& im = *impl_;
    flush(im, settings_);
    syncIn(im, true);
    const int again =
        stepDepthLimited(im, static_cast<btScalar>(settings_.fixedStep), settings_, settings_.maxStepSplits);
    ++steps_;
    stepsRedone_ += again;
    writeBack(im);
    collectTriggers(im);
    if (engine_) deliver(im, *engine_);
}

std::vector<PhysicsSystem::Overlap> PhysicsSystem::overlaps(float deeperThan) const {
    std::vector<Overlap> out;
    const int n = impl_->dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        const btPersistentManifold* m = std::as_const(impl_->dispatcher).getManifoldByIndexInternal(i);
        const auto* ha = static_cast<const Handle*>(m->getBody0()->getUserPointer());
        const auto* hb = static_cast<const Handle*>(m->getBody1()->getUserPointer());
        if (!ha || !hb || ha->trigger || hb->trigger) continue;
        // A manifold keeps points from earlier steps and from perturbed shapes, and has none yet
        // for shapes that came together within the last step: two convex shapes are measured
        // where they are now; others by their deepest point.
        const btCollisionShape* s0 = m->getBody0()->getCollisionShape();
        const btCollisionShape* s1 = m->getBody1()->getCollisionShape();
        float depth = 0;
        if (s0->isConvex() && s1->isConvex()) {
            depth = static_cast<float>(
                penetration(s0, m->getBody0()->getWorldTransform(), s1, m->getBody1()->getWorldTransform()));
        } else {
            for (int p = 0; p < m->getNumContacts(); ++p)
                depth = std::max(depth, -static_cast<float>(m->getContactPoint(p).getDistance()));
        }
        if (depth <= deeperThan) continue;
        out.push_back({static_cast<const BodyRec*>(ha)->object.get(),
                       static_cast<const BodyRec*>(hb)->object.get(), depth});
    }
    std::sort(out.begin(), out.end(), [](const Overlap& x, const Overlap& y) { return x.depth > y.depth; });
    return out;
}

// Turns uneven frame times into equal steps and carries the rest over. With a step of 0.02, a
// frame of 0.05 runs two steps and leaves 0.01 for the next.
void PhysicsSystem::fixedPhase(Engine&, double scaledDt) {
    if (scaledDt <= 0) return;
    accumulator_ += scaledDt;
    const double step = settings_.fixedStep;
    int n = 0;
    // The tiny allowance lets a step run when the sum of frame times falls short of it only by
    // rounding.
    while (accumulator_ + 1e-9 >= step) {
        if (n == settings_.maxStepsPerFrame) {
            // Time beyond the limit is discarded, so one slow frame does not make the following
            // ones slower still. With a limit of 4 and time for 6 steps, four run and the rest is
            // lost.
            accumulator_ = 0;
            break;
        }
        stepOnce();
        accumulator_ -= step;
        ++n;
    }
}

// ---------------------------------------------------------------- [SECTION] ray casts and the pointer picker

namespace {

// Finds the closest solid body whose object lies in one of the wanted layers, and remembers which
// child shape was struck.
struct LayerRay : btCollisionWorld::ClosestRayResultCallback {
    std::uint32_t layers;
    int child = 0;
    LayerRay(const btVector3& from, const btVector3& to, std::uint32_t mask)
        : ClosestRayResultCallback(from, to), layers(mask) {
        m_collisionFilterGroup = kEverything & ~kTriggerGroup;
        m_collisionFilterMask = kEverything & ~kTriggerGroup;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (!ClosestRayResultCallback::needsCollision(proxy)) return false;
        const auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const auto* h = static_cast<const Handle*>(co->getUserPointer());
        if (!h || h->trigger) return false;
        const GameObject* o = static_cast<const BodyRec*>(h)->object.get();
        if (!o) return false;
        // Layers outside 0 to 31 count as layer 0, since a shift by 32 or more is undefined. Layer
        // 3 tests the bit with value 8.
        const int layer = o->layer >= 0 && o->layer < 32 ? o->layer : 0;
        return (layers & (1u << layer)) != 0;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        // For a compound, Bullet marks the shape part as -1 and puts the child index in the
        // triangle field. Hits arrive only when closer than the best so far, so the last index
        // kept belongs to the final hit.
        child = r.m_localShapeInfo && r.m_localShapeInfo->m_shapePart == -1
                    ? r.m_localShapeInfo->m_triangleIndex
                    : 0;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorld);
    }
};

}  // namespace

bool PhysicsSystem::raycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit,
                            std::uint32_t layerMask) {
    // Cleared first, so a miss leaves no stale hit behind.
    hit = {};
    Vec3 dir = direction.normalized();
    if (maxDistance <= 0 || dir.lengthSquared() == 0) return false;
    Impl& im = *impl_;
    // Pending builds and moves are applied first, so the ray meets the objects where they are now
    // and not where the last step left them. Pending forces are left for the next step.
    flush(im, settings_);
    syncIn(im, false);
    // The ray is first tested against bounding boxes, so these must match the poses just set.
    im.world.updateAabbs();
    btVector3 from = toBt(origin), to = toBt(origin + dir * maxDistance);
    LayerRay cb(from, to, layerMask);
    im.world.rayTest(from, to, cb);
    if (!cb.hasHit()) return false;
    // LayerRay has already refused triggers, so the record is a body. The cast goes through Handle
    // because that is the type stored.
    const auto* rec =
        static_cast<const BodyRec*>(static_cast<const Handle*>(cb.m_collisionObject->getUserPointer()));
    hit.collider = rec->colliderAt(cb.child);
    if (!hit.collider) return false;
    hit.point = fromBt(cb.m_hitPointWorld);
    hit.normal = fromBt(cb.m_hitNormalWorld);
    // The fraction runs along the whole ray: 0.25 of a maximum distance of 40 is 10.
    hit.distance = cb.m_closestHitFraction * maxDistance;
    return true;
}

// Sends a ray through the pixel from the near plane to the far one and returns the object of the
// closest solid collider. Trigger volumes are not picked.
GameObject* PhysicsSystem::pick(Vec2 pixel) {
    if (!engine_) return nullptr;
    Camera* cam = Camera::main(*engine_);
    if (!cam) return nullptr;
    Vec3 nearP = cam->screenToWorld({pixel.x, pixel.y, cam->nearClipPlane});
    Vec3 farP = cam->screenToWorld({pixel.x, pixel.y, cam->farClipPlane});
    RaycastHit hit;
    if (!raycast(nearP, farP - nearP, (farP - nearP).length(), hit, kAllLayers)) return nullptr;
    return hit.gameObject();
}

GameObject* RaycastHit::gameObject() const {
    return collider ? &collider->gameObject() : nullptr;
}

// ---------------------------------------------------------------- [SECTION] components

void PhysicsSystem::kinematicChanged(RigidBody& rbc) {
    if (shut_) return;
    BodyRec* rec = impl_->bodyFor(rbc.gameObject());
    // Without a body there is nothing to switch, and the next flush reads the flag as it is then.
    // The last test leaves out a body built without this component, such as scenery whose
    // RigidBody was disabled.
    if (!rec || !rec->rb || rec->body.get() != &rbc) return;
    btRigidBody& b = *rec->rb;
    // Taken out and added again, because the filter group and the world's handling of static
    // bodies are settled when a body is added.
    impl_->world.removeRigidBody(&b);
    btTransform t = comTransform(rbc.gameObject(), rec->com);
    b.setWorldTransform(t);
    b.setInterpolationWorldTransform(t);
    // Motion and forces from the old mode are wiped, so a body that becomes dynamic starts at
    // rest.
    b.setLinearVelocity(btVector3(0, 0, 0));
    b.setAngularVelocity(btVector3(0, 0, 0));
    b.clearForces();
    int group, mask;
    if (rbc.isKinematic()) {
        b.setMassProps(0, btVector3(0, 0, 0));
        b.setCollisionFlags(b.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        b.forceActivationState(DISABLE_DEACTIVATION);
        group = kKinematicGroup;
        mask = kEverything & ~(kStaticGroup | kKinematicGroup);
    } else {
        b.setCollisionFlags(b.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        // The mass and inertia kept by buildBody come back, also for a body that was first built
        // as kinematic.
        b.setMassProps(rec->mass, rec->inertia);
        b.updateInertiaTensor();
        // The plain setter refuses to leave the state that forbids sleeping, so the change has to
        // be forced.
        b.forceActivationState(ACTIVE_TAG);
        b.setDeactivationTime(0);
        group = kDynamicGroup;
        mask = kEverything;
    }
    // Added only after mass and flags are set, because the world uses them to decide whether the
    // body gets gravity.
    impl_->world.addRigidBody(&b, group, mask);
    rec->version = rbc.gameObject().transformVersion();
}

// Zero when no body exists, which includes a body still waiting for flush, as a const read does
// not build it.
Vec3 PhysicsSystem::bodyVelocity(const RigidBody& rbc, bool angular) const {
    BodyRec* rec = impl_->bodyFor(rbc.gameObject());
    if (!rec || !rec->rb) return {};
    return fromBt(angular ? rec->rb->getAngularVelocity() : rec->rb->getLinearVelocity());
}

void PhysicsSystem::setBodyVelocity(RigidBody& rbc, Vec3 v, bool angular) {
    // A velocity may be set right after a component is enabled, before any step. Without this
    // flush the body would not exist yet and the value would be lost.
    flush(*impl_, settings_);
    BodyRec* rec = impl_->bodyFor(rbc.gameObject());
    if (!rec || !rec->rb || rbc.isKinematic()) return;
    if (angular)
        rec->rb->setAngularVelocity(toBt(v));
    else
        rec->rb->setLinearVelocity(toBt(v));
    // Setting a velocity does not wake a body, and a sleeping one would not move.
    rec->rb->activate(true);
}

bool PhysicsSystem::bodySleeping(const RigidBody& rbc) const {
    BodyRec* rec = impl_->bodyFor(rbc.gameObject());
    return rec && rec->rb && !rec->rb->isActive();
}

Vec3 PhysicsSystem::bodyCenterOfMass(const RigidBody& rbc) const {
    BodyRec* rec = impl_->bodyFor(rbc.gameObject());
    // Before the body exists the point is worked out from the object's pose, by the same sum as in
    // comTransform.
    if (!rec || !rec->rb)
        return rbc.gameObject().position() + rbc.gameObject().rotation().rotate(rbc.centerOfMass);
    return fromBt(rec->rb->getWorldTransform().getOrigin());
}

namespace {
// Null if the engine has no physics system, so each caller tests the result.
PhysicsSystem* physicsOf(const Component& c) {
    return c.engine().system<PhysicsSystem>();
}
}  // namespace

RigidBody* Collider::attachedRigidbody() const {
    return gameObject().getComponent<RigidBody>();
}

// A trigger is handled alone, but a solid collider is part of its object's body, so the whole body
// is rebuilt.
void Collider::onEnable() {
    if (PhysicsSystem* ps = physicsOf(*this)) {
        if (isTrigger)
            ps->triggerChanged(*this, true);
        else
            ps->componentChanged(gameObject());
    }
}

// A solid collider that goes leaves the body to be rebuilt from the ones still enabled, or not at
// all if none remain.
void Collider::onDisable() {
    if (PhysicsSystem* ps = physicsOf(*this)) {
        if (isTrigger)
            ps->triggerChanged(*this, false);
        else
            ps->componentChanged(gameObject());
    }
}

// The body is rebuilt because colliders that stood as static scenery now belong to a moving body.
void RigidBody::onEnable() {
    if (PhysicsSystem* ps = physicsOf(*this)) ps->componentChanged(gameObject());
}

// The colliders stay behind as static scenery if they are still enabled.
void RigidBody::onDisable() {
    if (PhysicsSystem* ps = physicsOf(*this)) ps->componentChanged(gameObject());
}

void RigidBody::setKinematic(bool on) {
    // Returning early matters, as kinematicChanged would stop a moving body even if nothing had
    // changed.
    if (kinematic_ == on) return;
    kinematic_ = on;
    if (PhysicsSystem* ps = physicsOf(*this)) ps->kinematicChanged(*this);
}

// Adds up in the body's own frame. It is turned into world directions when the step takes it, so
// the rotation at that moment counts, not the one at the call.
void RigidBody::addRelativeForce(Vec3 f) {
    pendingLocalForce_ += f;
    hasPendingForce_ = true;
}

void RigidBody::clearPendingForces() {
    pendingForce_ = {};
    pendingLocalForce_ = {};
    hasPendingForce_ = false;
}

// Hands over the sums and clears them, so a force acts for one step only. If a frame runs several
// steps, the first one gets it.
bool RigidBody::takePendingForces(Vec3& world, Vec3& local) {
    if (!hasPendingForce_) return false;
    world = pendingForce_;
    local = pendingLocalForce_;
    pendingForce_ = {};
    pendingLocalForce_ = {};
    hasPendingForce_ = false;
    return true;
}

// Calls between two steps add up: (1, 0, 0) twice acts as (2, 0, 0).
void RigidBody::addForce(Vec3 f) {
    pendingForce_ += f;
    hasPendingForce_ = true;
}

Vec3 RigidBody::velocity() const {
    PhysicsSystem* ps = physicsOf(*this);
    return ps ? ps->bodyVelocity(*this, false) : Vec3{};
}
Vec3 RigidBody::angularVelocity() const {
    PhysicsSystem* ps = physicsOf(*this);
    return ps ? ps->bodyVelocity(*this, true) : Vec3{};
}
// Has no effect on a kinematic body or without a physics system, and otherwise takes effect at
// once.
void RigidBody::setVelocity(Vec3 v) {
    if (PhysicsSystem* ps = physicsOf(*this)) ps->setBodyVelocity(*this, v, false);
}
void RigidBody::setAngularVelocity(Vec3 w) {
    if (PhysicsSystem* ps = physicsOf(*this)) ps->setBodyVelocity(*this, w, true);
}
bool RigidBody::sleeping() const {
    PhysicsSystem* ps = physicsOf(*this);
    return ps && ps->bodySleeping(*this);
}
Vec3 RigidBody::worldCenterOfMass() const {
    PhysicsSystem* ps = physicsOf(*this);
    return ps ? ps->bodyCenterOfMass(*this) : gameObject().position();
}

}  // namespace rv
