// The instant replay of a real throw on the single-player lane: recorded while the ball rolls,
// offered once the throw is over, played at half speed from the recorded poses with the match
// held still, and everything put back afterwards.
#include <gtest/gtest.h>

#include "frontend/level_manager.h"
#include "lane/lane_names.h"
#include "lane/throw_replay.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/ui/widgets.h"
#include "support/lane_play.h"

namespace rv {
namespace {

using test::Device;
using test::LanePlay;

bool near(Vec3 a, Vec3 b, float tol = 1e-4f) {
    return (a - b).length() < tol;
}

// Live balls and pins whose renderers draw.
int liveDrawn(Engine& e) {
    int n = 0;
    for (const char* tag : {lane_names::kBallTag, lane_names::kPinTag})
        for (GameObject* o : e.findAllWithTag(tag))
            for (MeshRenderer* r : o->getComponentsInChildren<MeshRenderer>())
                n += r->enabled() ? 1 : 0;
    return n;
}

TEST(ThrowReplay, PlaysTheRecordedThrowAtHalfSpeedWithTheMatchHeldThenPutsItAllBack) {
    Device d;
    LanePlay play(d);
    ThrowReplay* replay = d->findObjectOfType<ThrowReplay>();
    ASSERT_NE(replay, nullptr);
    GameObject* button = d->findByName("ReplayButton");
    EXPECT_EQ(button, nullptr) << "nothing to replay before the first throw";

    // Right of the pocket: pins are left standing, so some are still drawn when the replay starts.
    ASSERT_TRUE(play.bowl(-1.0f, LanePlay::laneZ(0.2f)));
    ASSERT_TRUE(replay->hasReplay());
    button = d->findByName("ReplayButton");
    ASSERT_NE(button, nullptr);
    // The recording runs from the foul line to the pins and beyond, with every pin in it.
    const auto& samples = replay->samples();
    ASSERT_GT(samples.size(), 60u);
    const double length = replay->recordedSeconds();
    EXPECT_GT(length, 2.0);
    EXPECT_LE(length, replay->MaxSeconds + 1e-9);
    EXPECT_LT(samples.front().poses[0].position.x, 1.0f);
    float furthest = 0;
    for (const auto& s : samples)
        if (s.poses[0].shown) furthest = std::max(furthest, s.poses[0].position.x);
    EXPECT_GT(furthest, 18.0f) << "the ball is followed into the pins";
    EXPECT_GE(replay->parts().size(), 11u) << "the ball and ten pins";

    Camera* cam = Camera::main(d.engine());
    ASSERT_NE(cam, nullptr);
    const Vec3 camAt = cam->gameObject().position();
    const Quat camTurn = cam->gameObject().rotation();
    std::vector<std::pair<Ref<GameObject>, Vec3>> pins;
    for (GameObject* p : d->findAllWithTag(lane_names::kPinTag))
        pins.emplace_back(p, p->position());
    const double gameTime = d.now();
    const int drawn = liveDrawn(d.engine());
    ASSERT_GT(drawn, 0);

    button->getComponent<Button>()->click();
    ASSERT_TRUE(replay->playing());
    EXPECT_EQ(d->timeScale(), 0);
    EXPECT_NE(d->findByName("ReplayLayer"), nullptr);
    EXPECT_EQ(d->findByName("ReplayButton"), nullptr);

    // Halfway through the recording's time, after twice as long on the clock: every stand-in at
    // its recorded pose, the live ball and pins hidden, the camera behind the ball.
    // A sample was taken every frame; the replay's clock moves half a frame's time per frame.
    const std::size_t k = samples.size() / 2;
    for (std::size_t i = 0; i < 2 * k; ++i)
        d.step(1.0 / 60);
    ASSERT_TRUE(replay->playing());
    EXPECT_DOUBLE_EQ(d.now(), gameTime) << "the match is held";
    EXPECT_EQ(liveDrawn(d.engine()), 0);
    std::size_t compared = 0;
    for (std::size_t i = 0; i < replay->parts().size(); ++i) {
        GameObject* s = replay->standIn(i);
        ASSERT_NE(s, nullptr);
        const ThrowReplay::Pose& recorded = samples[k].poses[i];
        EXPECT_EQ(s->activeSelf(), recorded.shown) << "part " << i;
        if (!recorded.shown) continue;
        EXPECT_TRUE(near(s->position(), recorded.position, 0.05f)) << "part " << i;
        ++compared;
    }
    EXPECT_GT(compared, 5u);
    const Vec3 ballNow = replay->standIn(0)->position();
    EXPECT_LT(cam->gameObject().position().x, ballNow.x) << "the camera chases from behind";
    EXPECT_FALSE(near(cam->gameObject().position(), camAt, 0.5f));

    // The rest plays out by itself (the recording's length twice over), then all is as it was.
    ASSERT_TRUE(d.runUntil([&] { return !replay->playing(); }, length / replay->PlaybackSpeed + 1));
    EXPECT_EQ(d->timeScale(), 1);
    EXPECT_EQ(d->findByName("ReplayLayer"), nullptr);
    EXPECT_NE(d->findByName("ReplayButton"), nullptr) << "it can be watched again";
    EXPECT_EQ(d->findByName("ReplayStandIn"), nullptr);
    EXPECT_EQ(liveDrawn(d.engine()), drawn);
    EXPECT_TRUE(near(cam->gameObject().position(), camAt));
    EXPECT_NEAR(std::abs(dot(cam->gameObject().rotation(), camTurn)), 1.0f, 1e-5f);
    for (auto& [pin, at] : pins)
        if (pin) {
            EXPECT_TRUE(near(pin->position(), at)) << "the live pins did not move";
        }

    // Skip ends a replay at once; the next throw takes the button away until it is over.
    d->findByName("ReplayButton")->getComponent<Button>()->click();
    ASSERT_TRUE(replay->playing());
    d->findByName("ReplaySkip")->getComponent<Button>()->click();
    EXPECT_FALSE(replay->playing());
    EXPECT_EQ(d->timeScale(), 1);
    // Paused during the replay (the back key can do that): the match stays held, and paused after.
    LevelManager* level = d->findObjectOfType<LevelManager>();
    d->findByName("ReplayButton")->getComponent<Button>()->click();
    level->PauseGame();
    d.step(1.0 / 60);
    level->PauseGame();  // resumed while the replay still plays
    d.step(1.0 / 60);
    EXPECT_EQ(d->timeScale(), 0) << "the replay holds the match";
    level->PauseGame();
    ASSERT_TRUE(d.runUntil([&] { return !replay->playing(); }, length / replay->PlaybackSpeed + 1));
    EXPECT_EQ(d->timeScale(), 0);
    EXPECT_TRUE(level->Paused);
    level->PauseGame();
    EXPECT_EQ(d->timeScale(), 1);

    // The back key ends a replay, and does nothing else with that press.
    d->findByName("ReplayButton")->getComponent<Button>()->click();
    d.input().keyDown(InputSystem::kEscapeKey);
    d.input().keyUp(InputSystem::kEscapeKey);
    d.step(1.0 / 60);
    EXPECT_FALSE(replay->playing());
    EXPECT_FALSE(level->Paused);
    EXPECT_EQ(d->timeScale(), 1);

    const Vec3 firstStart = samples.front().poses[0].position;
    ASSERT_TRUE(play.bowl(-1.0f, LanePlay::laneZ(-0.1f)));
    EXPECT_FALSE(near(replay->samples().front().poses[0].position, firstStart))
        << "the new throw replaces it";
    EXPECT_TRUE(replay->hasReplay());
}

}  // namespace
}  // namespace rv
