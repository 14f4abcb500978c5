// Lane benchmarks.
//
// LaneFrameDuringThrow: one frame of the single-player lane while a ball is rolling into the
// pins (four physics steps, every component, the finger's input), timed frame by frame from
// the release until the ball falls into the pit. In the same loop the same bodies (the lane's
// boxes, the pins standing at that moment, the ball at its release pose and speed) are copied
// into a bare Bullet world and stepped the same number of frames, so the counters give the
// lane frame's cost as a ratio to bare Bullet on the same machine in the same run.
//
// WholeGame: a complete single-player game played by the virtual finger, ten rounds to the
// game-over call.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <memory>
#include <vector>

#include "lane/ball_script.h"
#include "lane/game_manager.h"
#include "lane/lane_names.h"
#include "platform/physics/physics.h"
#include "support/lane_play.h"

namespace rv {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrame = 1.0 / 60.0;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A bare Bullet world holding copies of the lane's bodies.
class BareWorld {
  public:
    BareWorld(Engine& e, const PhysicsSettings& s, Vec3 ballVelocity) : step_(s.fixedStep) {
        config_.setConvexConvexMultipointIterations(3, 3);
        config_.setPlaneConvexMultipointIterations(3, 3);
        dispatcher_ = std::make_unique<btCollisionDispatcher>(&config_);
        world_ =
            std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), &broadphase_, &solver_, &config_);
        world_->setGravity(btVector3(s.gravity.x, s.gravity.y, s.gravity.z));
        auto& info = world_->getSolverInfo();
        info.m_numIterations = s.solverIterations;
        info.m_splitImpulse = 1;
        info.m_splitImpulsePenetrationThreshold = 0;
        for (auto& owned : e.objects()) {
            GameObject* o = owned.get();
            if (o->removalPending() || !o->activeInHierarchy()) continue;
            auto* rb = o->getComponent<RigidBody>();
            if (auto* box = o->getComponent<BoxCollider>(); box && !box->isTrigger && !rb) {
                Vec3 h = box->size * 0.5f;
                auto shape = std::make_unique<btBoxShape>(btVector3(h.x, h.y, h.z));
                shape->setMargin(0.01f);
                add(o, shape.get(), 0, btVector3(0, 0, 0), {}, box->material.friction, false, Vec3{});
                shapes_.push_back(std::move(shape));
            } else if (auto* hull = o->getComponent<ConvexHullCollider>(); hull && rb) {
                auto shape = std::make_unique<btConvexHullShape>();
                for (Vec3 p : hull->points) {
                    Vec3 q = p - rb->centerOfMass;
                    shape->addPoint(btVector3(q.x, q.y, q.z), false);
                }
                shape->optimizeConvexHull();
                shape->recalcLocalAabb();
                shape->setMargin(hull->margin);
                Vec3 i = rb->inertiaTensor;
                add(o, shape.get(), rb->mass, btVector3(i.x, i.y, i.z), rb->centerOfMass,
                    hull->material.friction, false, Vec3{});
                shapes_.push_back(std::move(shape));
            } else if (auto* sphere = o->getComponent<SphereCollider>(); sphere && rb && !sphere->isTrigger) {
                auto shape = std::make_unique<btSphereShape>(sphere->radius);
                btVector3 inertia;
                shape->calculateLocalInertia(rb->mass, inertia);
                add(o, shape.get(), rb->mass, inertia, {}, sphere->material.friction, true, ballVelocity);
                shapes_.push_back(std::move(shape));
            }
        }
    }
    ~BareWorld() {
        for (auto& b : bodies_)
            world_->removeRigidBody(b.get());
    }
    void frame(double dt) {
        acc_ += dt;
        while (acc_ + 1e-9 >= step_) {
            world_->stepSimulation(static_cast<btScalar>(step_), 0);
            acc_ -= step_;
        }
    }

  private:
    void add(GameObject* o, btCollisionShape* shape, float mass, btVector3 inertia, Vec3 com, float friction,
             bool ccd, Vec3 velocity) {
        Quat r = o->rotation();
        Vec3 p = o->position() + r.rotate(com);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform = btTransform(btQuaternion(r.x, r.y, r.z, r.w), btVector3(p.x, p.y, p.z));
        info.m_friction = friction;
        info.m_linearSleepingThreshold = 0.02f;
        info.m_angularSleepingThreshold = 0.05f;
        auto body = std::make_unique<btRigidBody>(info);
        if (ccd) {
            body->setCcdMotionThreshold(0.05f);
            body->setCcdSweptSphereRadius(0.1f);
        }
        body->setLinearVelocity(btVector3(velocity.x, velocity.y, velocity.z));
        world_->addRigidBody(body.get());
        bodies_.push_back(std::move(body));
    }

    double step_;
    double acc_ = 0;
    btDefaultCollisionConfiguration config_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    std::vector<std::unique_ptr<btCollisionShape>> shapes_;
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
};

void LaneFrameDuringThrow(benchmark::State& state) {
    test::Device d;
    test::LanePlay play(d);
    GameManager& gm = play.gm();
    double laneTime = 0, bareTime = 0;
    long frames = 0;
    const float offsets[] = {0.06f, 0.0f, 0.1f, -0.1f};
    int throwIndex = 0;
    for (auto _ : state) {
        // Untimed: wait for the next ball and full pins, then let go of the ball.
        if (!d.runUntil([&] { return d->findWithTag(lane_names::kBallTag) && !gm.Reset; }, 15)) break;
        d.run(1.2);
        GameObject* ball = d->findWithTag(lane_names::kBallTag);
        if (!ball || !ball->getComponent<BallScript>()->CanGrab) continue;
        const float z = test::LanePlay::laneZ(offsets[throwIndex++ % 4]);
        play.finger().bowlFrom(-1.0f, z, 10);
        auto* script = ball->getComponent<BallScript>();
        Vec3 v{script->Force.x * static_cast<float>(d.physics().settings().fixedStep) / script->RB->mass, 0,
               0};
        BareWorld bare(d.engine(), d.physics().settings(), v);

        // Timed: the lane's frames from release to the pit, then as many bare frames.
        long n = 0;
        double lane = 0;
        while (!gm.BallInHole && n < 600) {
            auto t0 = Clock::now();
            d.step(kFrame);
            lane += seconds(Clock::now() - t0);
            ++n;
        }
        auto t0 = Clock::now();
        for (long i = 0; i < n; ++i)
            bare.frame(kFrame);
        double b = seconds(Clock::now() - t0);
        state.SetIterationTime(lane);
        laneTime += lane;
        bareTime += b;
        frames += n;
        // Let the pins settle and be scored before the next throw (untimed).
        d.run(4.0);
    }
    if (frames > 0) {
        state.counters["lane_frame_us"] = laneTime / frames * 1e6;
        state.counters["bare_bullet_frame_us"] = bareTime / frames * 1e6;
        state.counters["ratio_to_bare_bullet"] = bareTime > 0 ? laneTime / bareTime : 0;
        state.counters["frames_per_throw"] =
            static_cast<double>(frames) / static_cast<double>(state.iterations());
    }
}
BENCHMARK(LaneFrameDuringThrow)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(12);

void WholeGame(benchmark::State& state) {
    const float plan[] = {0.06f, 0.0f, -0.64f, 0.3f, 0.06f, 0.64f, -0.25f, 0.0f, 0.06f, 0.06f};
    double gameSeconds = 0;
    for (auto _ : state) {
        test::Device d;
        test::LanePlay play(d);
        GameManager& gm = play.gm();
        int throws = 0;
        while (!gm.gameover && throws < 24) {
            float offset = gm.Frame_Number == 1 ? plan[gm.Round_Number] : 0.0f;
            if (!play.bowl(-1.0f, test::LanePlay::laneZ(offset))) break;
            ++throws;
        }
        gameSeconds = d.now();
        benchmark::DoNotOptimize(gm.Player_1_TotalScore);
    }
    state.counters["simulated_s_per_game"] = gameSeconds;
}
BENCHMARK(WholeGame)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace rv

BENCHMARK_MAIN();
