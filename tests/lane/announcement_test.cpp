// Strike and spare announcements and the score sheet's "Open" animation, in the real lane scene.
#include <gtest/gtest.h>

#include "frontend/sound_setting.h"
#include "lane/game_manager.h"
#include "platform/ui/widgets.h"
#include "scenes/scenes.h"
#include "scenes/sound_bank.h"
#include "support/device.h"

namespace rv {
namespace {

struct Announcer {
    test::Device d;
    GameManager* gm = nullptr;
    // The options function is static because it runs in the initializer list, before the fixture
    // is fully built.
    explicit Announcer(bool soundOn) : d(options(soundOn)) {
        d.load(scenes::kSinglePlayerLaneScene);
        gm = GameManager::instance(d.engine()).get();
    }
    static test::DeviceOptions options(bool soundOn) {
        test::DeviceOptions o;
        o.soundOn = soundOn;
        o.physics = false;
        return o;
    }
    GameObject* announce(const Template* t) { return d->instantiate(*t, gm->CanvasTransform.get()); }
    std::size_t countNamed(const std::string& name) {
        std::size_t n = 0;
        // Objects already marked for removal are left out, so a count does not depend on when they
        // are actually deleted.
        for (auto& o : d->objects())
            if (o->name == name && !o->removalPending()) ++n;
        return n;
    }
};

TEST(Announcements, AStrikeCheersOnlyWithSoundOnAndRemovesItselfAtTheEndOfItsAnimation) {
    for (bool soundOn : {true, false}) {
        SCOPED_TRACE(soundOn);
        Announcer a(soundOn);
        // The Ref turns false once the object is destroyed, which lets the test wait for the
        // announcement to remove itself.
        Ref<GameObject> strike(a.announce(a.gm->StrikeAnimatingText));
        const double shown = a.d.now();
        a.d.step();
        EXPECT_EQ(a.countNamed("Cheer"), soundOn ? 1u : 0u);
        EXPECT_EQ(a.d.audio().countStarted(sounds::kCheer), soundOn ? 1u : 0u);
        EXPECT_EQ(strike->parent(), a.gm->CanvasTransform.get());
        a.d.run(0.5);
        EXPECT_GT(strike->localScale().x, 0.9f);  // it has grown
        a.d.runUntil([&] { return !strike; }, 3.0);
        // Also catches a wait that timed out: the time would then be about 3.5 s, far outside 1.6
        // s plus or minus 0.033.
        EXPECT_NEAR(a.d.now() - shown, 1.6, 2.0 / 60);
        a.d.run(4.0);
        EXPECT_EQ(a.countNamed("Cheer"), 0u);  // the cheer went when its clip was over
    }
}

// Each announcement lasts about 1.6 s and the second starts 0.5 s after the first. Both are alive
// at about 1.2 s; at 1.7 s the first is over while the second is only 1.2 s old; at 2.2 s the
// second is over too.
TEST(Announcements, TwoInQuickSuccessionBothShowAndEachGoesAtItsOwnEnd) {
    Announcer a(true);
    Ref<GameObject> first(a.announce(a.gm->StrikeAnimatingText));
    a.d.run(0.5);
    Ref<GameObject> second(a.announce(a.gm->SpearAnimatingText));
    a.d.step();
    EXPECT_TRUE(first && second);
    EXPECT_EQ(second->getComponent<Text>()->text, "SPARE!");
    a.d.run(0.7);
    EXPECT_TRUE(first && second);
    a.d.run(0.5);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    a.d.run(0.5);
    EXPECT_FALSE(second);
}

TEST(Announcements, TheOpenParameterSlidesTheSheetInAndOut) {
    Announcer a(false);
    auto* rect = a.gm->FrameAnimator->gameObject().getComponent<RectTransform>();
    // The flag only starts the slide, so the position is checked after half a second of frames.
    // Opening comes first, so the later check proves that the sheet moved away from 0.
    a.gm->FrameAnimator->setBool("Open", true);
    a.d.run(0.5);
    EXPECT_FLOAT_EQ(rect->position.y, 0.0f);
    a.gm->FrameAnimator->setBool("Open", false);
    a.d.run(0.5);
    EXPECT_GT(rect->position.y, 200.0f);  // out of view above the screen
}

}  // namespace
}  // namespace rv
