// In-match controls and the panels around a match, pressed through the lane's own buttons.
#include "frontend/level_manager.h"

#include <gtest/gtest.h>

#include "lane/ball_script.h"
#include "lane/game_manager.h"
#include "lane/throw_replay.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/ui/ui_system.h"
#include "scenes/lane_layout.h"
#include "scenes/scenes.h"
#include "support/device.h"
#include "support/finger.h"
#include "support/lane_play.h"
#include "support/screens.h"
#include "support/scripted_lane.h"

namespace rv {
namespace {

using test::Device;

test::DeviceOptions scripted() {
    test::DeviceOptions o;
    o.physics = false;
    return o;
}

Button* buttonNamed(Engine& e, const std::string& name) {
    for (Button* b : e.findObjectsOfType<Button>())
        if (b->gameObject().name == name) return b;
    return nullptr;
}

struct Lane {
    Device d{scripted()};
    LevelManager* level = nullptr;
    Lane() {
        d.load(scenes::kSinglePlayerLaneScene);
        level = GameManager::instance(d.engine())->gameObject().getComponent<LevelManager>();
    }
};

TEST(LevelManager, PauseFreezesEverythingAndTogglesBack) {
    Lane l;
    Button* pause = buttonNamed(l.d.engine(), "PauseButton");
    ASSERT_NE(pause, nullptr);
    pause->click();
    EXPECT_TRUE(l.level->Paused);
    EXPECT_TRUE(l.level->PausePanel->activeSelf());
    EXPECT_EQ(l.d->timeScale(), 0);
    l.d.run(5);
    EXPECT_EQ(l.d->findWithTag("Ball"), nullptr) << "no sequence advanced while paused";
    ASSERT_NE(buttonNamed(l.d.engine(), "ResumeButton"), nullptr);
    buttonNamed(l.d.engine(), "ResumeButton")->click();
    EXPECT_FALSE(l.level->Paused);
    EXPECT_FALSE(l.level->PausePanel->activeSelf());
    EXPECT_EQ(l.d->timeScale(), 1);
    EXPECT_TRUE(l.d.runUntil([&] { return l.d->findWithTag("Ball") != nullptr; }, 3));
}

TEST(LevelManager, RestartAndMenuWhilePausedLeaveWithTimeScaleOne) {
    struct Case {
        const char* button;
        int scene;
    };
    for (Case c :
         {Case{"PauseRestart", scenes::kSinglePlayerLaneScene}, Case{"PauseMenu", scenes::kMainMenuScene}}) {
        Lane l;
        Ref<GameManager> before = GameManager::instance(l.d.engine());
        buttonNamed(l.d.engine(), "PauseButton")->click();
        buttonNamed(l.d.engine(), c.button)->click();
        l.d.step();
        EXPECT_EQ(l.d->activeScene(), c.scene) << c.button;
        EXPECT_EQ(l.d->timeScale(), 1) << c.button;
        EXPECT_FALSE(before) << "the old scene is gone";
    }
}

void pressBack(Device& d, const char* key = InputSystem::kEscapeKey) {
    d.input().keyDown(key);
    d.input().keyUp(key);
    d.step();
}

bool shown(const Ref<GameObject>& panel) {
    return panel && panel->activeInHierarchy();
}

TEST(LevelManager, BackKeyOpensAndClosesThePauseCard) {
    for (const char* key : {InputSystem::kEscapeKey, InputSystem::kPhoneBackKey}) {
        Lane l;
        pressBack(l.d, key);
        EXPECT_TRUE(l.level->Paused) << key;
        EXPECT_TRUE(shown(l.level->PausePanel)) << key;
        EXPECT_EQ(l.d->timeScale(), 0) << key;
        pressBack(l.d, key);
        EXPECT_FALSE(l.level->Paused) << key;
        EXPECT_FALSE(shown(l.level->PausePanel)) << key;
        EXPECT_EQ(l.d->timeScale(), 1) << key;
    }
}

TEST(LevelManager, BackKeyLeavesAFinishedGameForTheMenu) {
    Lane l;
    l.level->ShowGameOverPanel(120);
    pressBack(l.d);
    l.d.step();
    EXPECT_EQ(l.d->activeScene(), scenes::kMainMenuScene);
}

TEST(LevelManager, BackKeySkipsAReplayInsteadOfPausing) {
    Device d;
    test::LanePlay play(d);
    ASSERT_TRUE(play.bowl(-1.0f, test::LanePlay::laneZ(0.05f)));
    auto* replay = d->findObjectOfType<ThrowReplay>();
    ASSERT_TRUE(replay && replay->hasReplay());
    buttonNamed(d.engine(), "ReplayButton")->click();
    ASSERT_TRUE(replay->playing());
    pressBack(d);
    EXPECT_FALSE(replay->playing());
    EXPECT_FALSE(d->findObjectOfType<LevelManager>()->Paused);
    EXPECT_EQ(d->timeScale(), 1);
}

// A throw on the sheet makes the game worth asking about; until then a restart is immediate.
TEST(LevelManager, RestartAsksFirstOnceAThrowIsOnTheSheet) {
    Lane l;
    GameManager* gm = GameManager::instance(l.d.engine()).get();
    test::ScriptedLane throws(
        l.d, [gm](int n) { gm->DownPins(n); }, [gm] { gm->RoundPlayed(); }, [gm] { gm->ResetRound(); });
    ASSERT_TRUE(throws.bowl(7));
    throws.settle();
    ASSERT_TRUE(l.level->GameInProgress());
    Ref<GameManager> before = GameManager::instance(l.d.engine());

    // From the lane's own button: the game holds while the question is up; "No" lets it go on.
    buttonNamed(l.d.engine(), "RestartButton")->click();
    l.d.step();
    EXPECT_TRUE(shown(l.level->RestartConfirmPanel));
    EXPECT_EQ(l.d->timeScale(), 0);
    buttonNamed(l.d.engine(), "RestartConfirmNo")->click();
    l.d.step();
    EXPECT_FALSE(shown(l.level->RestartConfirmPanel));
    EXPECT_EQ(l.d->timeScale(), 1);
    EXPECT_TRUE(before);

    // From the pause card: the back key answers "no" and the card stays up, still paused.
    buttonNamed(l.d.engine(), "PauseButton")->click();
    buttonNamed(l.d.engine(), "PauseRestart")->click();
    l.d.step();
    EXPECT_TRUE(shown(l.level->RestartConfirmPanel));
    pressBack(l.d);
    EXPECT_FALSE(shown(l.level->RestartConfirmPanel));
    EXPECT_TRUE(shown(l.level->PausePanel));
    EXPECT_EQ(l.d->timeScale(), 0);
    EXPECT_TRUE(before);

    // "Yes" restarts, running again.
    buttonNamed(l.d.engine(), "PauseRestart")->click();
    buttonNamed(l.d.engine(), "RestartConfirmYes")->click();
    l.d.step();
    l.d.step();
    EXPECT_FALSE(before) << "the scene was reloaded";
    EXPECT_EQ(l.d->timeScale(), 1);
    EXPECT_FALSE(
        GameManager::instance(l.d.engine())->gameObject().getComponent<LevelManager>()->GameInProgress());
}

// The one-player lane in a window of the given size, with its buttons; the ball once it is ready.
GameObject* ballInWindow(Device& d, Vec2 size) {
    d->addSystem<UiSystem>();
    screenOf(d.engine()).pixels = size;
    d.load(scenes::kSinglePlayerLaneScene);
    if (!d.runUntil([&] { return d->findWithTag("Ball") != nullptr; }, 4)) return nullptr;
    d.run(0.2);
    return d->findWithTag("Ball");
}

// The player drags the ball and lets go while the pause card is up: nothing moves, then or after.
TEST(LevelManager, WhilePausedNoPressReachesTheBallInAnyWindowShape) {
    for (Vec2 size : test::screenSizes()) {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        Device d;
        GameObject* ball = ballInWindow(d, size);
        ASSERT_NE(ball, nullptr);
        const Vec3 at = ball->position();
        buttonNamed(d.engine(), "PauseButton")->click();
        ASSERT_TRUE(
            shown(GameManager::instance(d.engine())->gameObject().getComponent<LevelManager>()->PausePanel));
        ASSERT_TRUE(test::Finger(d).bowlFrom(ball, layout::kFoulLineX - 1.0f, layout::kLaneCentreZ));
        buttonNamed(d.engine(), "ResumeButton")->click();
        d.run(1);
        auto* script = ball->getComponent<BallScript>();
        EXPECT_FALSE(script->BallThrown);
        EXPECT_EQ(script->ballstate, BallScript::atEase);
        EXPECT_LT(distance(ball->position(), at), 1e-3f);
    }
}

// A press that holds the ball when the game pauses lets go of it without a throw, however the game
// pauses: through the pause the ball ignores the finger and its lift, and after the resume it
// waits where it is made ready until a fresh press bowls it.
TEST(LevelManager, APressHeldIntoThePauseLetsGoWithoutAThrowInAnyWindowShape) {
    struct Way {
        const char* what;
        void (*pause)(Device&);
    };
    const Way ways[] = {{"pause button", [](Device& d) { buttonNamed(d.engine(), "PauseButton")->click(); }},
                        {"back key", [](Device& d) { pressBack(d); }},
                        {"background and back", [](Device& d) {
                             d->enterBackground();
                             d->enterForeground();
                         }}};
    for (Vec2 size : test::screenSizes())
        for (const Way& way : ways) {
            SCOPED_TRACE(testing::Message() << size.x << "x" << size.y << ", " << way.what);
            Device d;
            GameObject* ball = ballInWindow(d, size);
            ASSERT_NE(ball, nullptr);
            auto* script = ball->getComponent<BallScript>();
            LevelManager* level =
                GameManager::instance(d.engine())->gameObject().getComponent<LevelManager>();
            const Vec3 ready = ball->position();

            test::Finger finger(d);
            const Vec2 from = finger.pixelOf(ready);
            const Vec2 to =
                finger.pixelOf({layout::kFoulLineX - 1.0f, layout::kLaneTopY, layout::kLaneCentreZ});
            auto dragTo = [&](float f) {
                finger.moveTo(from + (to - from) * f);
                d.step();
            };
            finger.press(from);
            d.step();
            for (float f : {0.1f, 0.2f, 0.3f, 0.4f})
                dragTo(f);
            ASSERT_EQ(script->ballstate, BallScript::Grab);
            ASSERT_GT(distance(ball->position(), ready), 0.3f) << "the ball follows the finger";

            way.pause(d);
            ASSERT_TRUE(level->Paused);
            const Vec3 paused = ball->position();
            for (float f : {0.6f, 0.8f, 1.0f})
                dragTo(f);
            EXPECT_LT(distance(ball->position(), paused), 1e-3f) << "the ball no longer follows the finger";
            finger.lift();
            d.step();
            EXPECT_FALSE(script->BallThrown);
            EXPECT_EQ(script->ballstate, BallScript::atEase);

            buttonNamed(d.engine(), "ResumeButton")->click();
            d.run(1);
            EXPECT_FALSE(script->BallThrown) << "the lift in the pause threw nothing";
            EXPECT_LT(distance(ball->position(), ready), 1e-2f) << "back where it is made ready";

            ASSERT_TRUE(finger.bowlFrom(ball, layout::kFoulLineX - 1.0f, layout::kLaneCentreZ));
            d.run(0.5);
            EXPECT_TRUE(script->BallThrown) << "a fresh press bowls it";
            EXPECT_GT(ball->position().x, layout::kFoulLineX) << "and it rolls down the lane";
        }
}

TEST(LevelManager, GameOverTextPutsTheScoreAloneOnTheSecondLine) {
    Lane l;
    l.level->ShowGameOverPanel(0);
    EXPECT_TRUE(l.level->GameOverPanel->activeSelf());
    EXPECT_EQ(l.level->PlayerScoreText->text, "Your Score : \n0");
}

// The online lane's departure notice, on a device whose online lane is a bare match frame.
TEST(LevelManager, PlayerLeftShowsTheNoticeAndGoesToTheMenuAfterThreeSecondsOfPlay) {
    Device d{scripted()};
    d->scenes().add(kOnlineLaneScene, "OnlineLaneFrame", [](Engine& e) {
        GameObject* o = e.createObject("Frame");
        auto* lm = o->addComponent<LevelManager>();
        GameObject* panel = e.createObject("PlayerLeftPanel", o);
        panel->setActive(false);
        lm->PlayerLeftPanel = panel;
        lm->PlayerLeftText = e.createObject("PlayerLeftText", panel)->addComponent<Text>();
        lm->PausePanel = e.createObject("PausePanel", o);
    });
    d.load(kOnlineLaneScene);
    auto* lm = d->findObjectOfType<LevelManager>();
    ASSERT_NE(lm, nullptr);
    lm->PauseGame();
    net::Player other;
    other.nickName = "Bo";
    lm->onPlayerLeft(other);
    EXPECT_TRUE(lm->PlayerLeftPanel->activeSelf()) << "shown at once, even while paused";
    EXPECT_EQ(lm->PlayerLeftText->text,
              "Plaer Left \n \nBo Left the game \n You will be re directed to main menu");
    d.run(10);
    EXPECT_EQ(d->activeScene(), kOnlineLaneScene) << "the redirect waits for the game to run";
    lm->PauseGame();
    d.run(2.9);
    EXPECT_EQ(d->activeScene(), kOnlineLaneScene);
    d.run(0.2);
    EXPECT_EQ(d->activeScene(), scenes::kMainMenuScene);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// A call or the home button mid-match: the game pauses as its pause button does and nothing
// sounds; back in front the pause card is still up and the player resumes when ready.
TEST(LevelManager, TheBackgroundPausesAndTheReturnLeavesThePauseCardUp) {
    struct Case {
        const char* what;
        int scene;
        bool pausedBefore;
    };
    const Case cases[] = {{"lane in play", scenes::kSinglePlayerLaneScene, false},
                          {"lane already paused", scenes::kSinglePlayerLaneScene, true},
                          {"main menu, music on", scenes::kMainMenuScene, false}};
    for (const Case& c : cases) {
        Device d{scripted()};
        d.load(c.scene);
        d.run(0.5);
        const bool lane = c.scene == scenes::kSinglePlayerLaneScene;
        LevelManager* level =
            lane ? GameManager::instance(d.engine())->gameObject().getComponent<LevelManager>() : nullptr;
        if (c.pausedBefore) buttonNamed(d.engine(), "PauseButton")->click();
        auto* speaker = dynamic_cast<SilentAudioDevice*>(&d.audio().device());
        ASSERT_NE(speaker, nullptr);

        d->enterBackground();
        EXPECT_TRUE(speaker->paused()) << c.what << ": nothing sounds in the background";
        EXPECT_EQ(d->framePace(), FramePace::Background) << c.what;
        if (lane) {
            EXPECT_TRUE(level->Paused) << c.what;
            EXPECT_TRUE(level->PausePanel->activeSelf()) << c.what;
            EXPECT_EQ(d->timeScale(), 0) << c.what;
        }
        d.run(5);
        if (lane) {
            EXPECT_EQ(d->findWithTag("Ball"), nullptr) << c.what << ": the match stood still";
        }

        d->enterForeground();
        EXPECT_FALSE(speaker->paused()) << c.what;
        if (!lane) {
            EXPECT_EQ(d->timeScale(), 1) << c.what << ": a menu has nothing to pause";
            continue;
        }
        EXPECT_TRUE(level->Paused) << c.what;
        EXPECT_TRUE(level->PausePanel->activeSelf()) << c.what << ": the pause card waits for the player";
        EXPECT_EQ(d->framePace(), FramePace::Still) << c.what;
        buttonNamed(d.engine(), "ResumeButton")->click();
        EXPECT_EQ(d->timeScale(), 1) << c.what;
        EXPECT_EQ(d->framePace(), FramePace::Moving) << c.what;
        EXPECT_TRUE(d.runUntil([&] { return d->findWithTag("Ball") != nullptr; }, 3)) << c.what;
    }
}

}  // namespace
}  // namespace rv
