// The lane camera on the real lane: a "Ball" moved into the camera trigger starts the glide
// forward; 3 s later the camera glides home and the controller is asked for the next throw.
#include <gtest/gtest.h>

#include "lane/game_manager.h"
#include "lane/lane_names.h"
#include "lane/move_camera_trigger.h"
#include "platform/render/camera.h"
#include "scenes/scenes.h"
#include "support/device.h"

namespace rv {
namespace {

struct CameraLane {
    test::Device d;
    MoveCameraTrigger* trigger = nullptr;
    GameObject* cam = nullptr;
    GameObject* home = nullptr;
    GameObject* forward = nullptr;
    GameObject* probe = nullptr;  // stands in for a rolling ball

    explicit CameraLane(double dt) {
        d.load(scenes::kSinglePlayerLaneScene);
        trigger = d->findObjectOfType<MoveCameraTrigger>();
        cam = &Camera::main(d.engine())->gameObject();
        home = trigger->CamPosition_1.get();
        forward = trigger->CamPosition_2.get();
        d.run(3.5, dt);  // the first ball and the pins are up
        probe = d->createObject("Probe");
        probe->tag = lane_names::kBallTag;
        probe->addComponent<SphereCollider>()->radius = 0.1f;
        probe->addComponent<RigidBody>()->setKinematic(true);
        probe->setPosition({5, 0.4f, -0.34f});
    }
    Vec3 triggerCentre() const { return trigger->gameObject().position(); }
    int balls() { return static_cast<int>(d.engine().findAllWithTag(lane_names::kBallTag).size()); }
};

TEST(LaneCamera, FollowsEachThrowAndAsksForTheNextOneThreeSecondsLater) {
    struct Case {
        double dt;
        bool forwardInOneFrame, backInOneFrame;
    };
    const Case cases[] = {{1.0 / 60, false, false}, {0.1, true, false}, {0.25, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        CameraLane l(c.dt);
        EXPECT_EQ(l.trigger->States, MoveCameraTrigger::defaultPos);
        EXPECT_EQ(l.cam->position(), l.home->position());  // untouched until a ball comes
        l.probe->setPosition(l.triggerCentre());
        Vec3 from = l.cam->position();
        l.d.step(c.dt);  // the entry is seen in this frame's fixed steps
        const double entry = l.d.now();
        EXPECT_TRUE(l.trigger->CamMovd);
        EXPECT_EQ(l.trigger->States, MoveCameraTrigger::MoveFrword);
        EXPECT_EQ(l.cam->rotation(), l.forward->rotation());
        float k = std::min(1.0f, static_cast<float>(c.dt) * MoveCameraTrigger::kForwardSpeed);
        Vec3 expected = from + (l.forward->position() - from) * k;
        EXPECT_NEAR(distance(l.cam->position(), expected), 0, 1e-4f);
        if (c.forwardInOneFrame) {
            EXPECT_LT(distance(l.cam->position(), l.forward->position()), 1e-5f);
        }

        l.probe->setPosition({5, 0.4f, -0.34f});  // out and in again: ignored while following
        l.d.step(c.dt);
        l.probe->setPosition(l.triggerCentre());
        const int ballsBefore = l.balls();
        while (l.d.now() + 1e-9 < entry + MoveCameraTrigger::kFollowSeconds - c.dt)
            l.d.step(c.dt);
        EXPECT_TRUE(l.trigger->CamMovd);
        l.d.step(c.dt);  // the frame that reaches entry + 3 s
        EXPECT_NEAR(l.d.now(), entry + 3.0, 1e-6);
        EXPECT_FALSE(l.trigger->CamMovd);
        EXPECT_EQ(l.trigger->States, MoveCameraTrigger::MoveBack);
        from = l.cam->position();
        l.d.step(c.dt);
        EXPECT_EQ(l.cam->rotation(), l.home->rotation());
        k = std::min(1.0f, static_cast<float>(c.dt) * MoveCameraTrigger::kBackSpeed);
        EXPECT_NEAR(distance(l.cam->position(), from + (l.home->position() - from) * k), 0, 1e-4f);
        if (c.backInOneFrame) {
            EXPECT_LT(distance(l.cam->position(), l.home->position()), 1e-5f);
        }
        // ResetRound ran at entry + 3 s: its ball sequence makes the next ball 2.3 s later.
        EXPECT_TRUE(l.d.runUntil([&] { return l.balls() > ballsBefore; }, 3.0, c.dt));
        EXPECT_NEAR(l.d.now(), entry + 3.0 + 2.3, c.dt + 1e-6);
    }
}

}  // namespace
}  // namespace rv
