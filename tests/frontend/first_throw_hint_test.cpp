// The first-time hint: on the player's waiting ball until the first throw, gone at the first
// press on the ball, and never again once the player has let go of a ball.
#include "frontend/first_throw_hint.h"

#include <gtest/gtest.h>

#include "lane/ball_script.h"
#include "platform/render/camera.h"
#include "platform/ui/ui_layout.h"
#include "scenes/lane_layout.h"
#include "scenes/scenes.h"
#include "support/device.h"
#include "support/finger.h"

namespace rv {
namespace {

using test::Device;
using test::Finger;

GameObject* playersBall(Device& d) {
    for (GameObject* b : d->findAllWithTag("Ball"))
        if (auto* s = b->getComponent<BallScript>(); s && !s->IsAi && s->CanGrab && !s->BallThrown) return b;
    return nullptr;
}

TEST(FirstThrowHint, ShowsOnThePlayersBallUntilTheFirstThrowAndNeverAgain) {
    for (int scene : {scenes::kSinglePlayerLaneScene, scenes::kComputerLaneScene}) {
        SCOPED_TRACE(scene);
        Device d;
        d.load(scene);
        auto* hint = d->findObjectOfType<FirstThrowHint>();
        ASSERT_NE(hint, nullptr);
        EXPECT_FALSE(hint->showing()) << "no ball on the approach yet";
        ASSERT_TRUE(d.runUntil([&] { return playersBall(d) != nullptr; }, 4));
        d.step();
        d.step();
        ASSERT_TRUE(hint->showing());

        // The finger of the hint presses where the ball is seen.
        Finger finger(d);
        d.run(0.1);
        const Vec2 ballPx = finger.pixelOf(playersBall(d)->position());
        const ScreenRect fingerRect = [&] {
            for (const UiElement& el : layoutUi(d.engine(), screenOf(d.engine()).pixels))
                if (el.object == &hint->FingerImage->gameObject()) return el.rect;
            return ScreenRect{};
        }();
        EXPECT_NEAR(fingerRect.x, ballPx.x, 2);
        EXPECT_NEAR(fingerRect.y, ballPx.y, 2);

        // A press beside the ball teaches nothing: the hint stays.
        finger.press(ballPx + Vec2{0, -200});
        d.step();
        finger.lift();
        d.step();
        EXPECT_TRUE(hint->showing());
        EXPECT_FALSE(d->prefs().hasKey(kHasBowledKey));

        // The press on the ball takes it away; letting go is the first throw.
        finger.press(finger.pixelOf(playersBall(d)->position()));
        d.step();
        EXPECT_FALSE(hint->showing());
        EXPECT_FALSE(d->prefs().hasKey(kHasBowledKey));
        finger.lift();
        d.step();
        EXPECT_EQ(d->prefs().getInt(kHasBowledKey), 1);
        EXPECT_FALSE(hint->showing());

        d.load(scene);
        d.run(4);
        ASSERT_NE(playersBall(d), nullptr);
        EXPECT_FALSE(d->findObjectOfType<FirstThrowHint>()->showing()) << "the player has bowled";
    }
}

}  // namespace
}  // namespace rv
