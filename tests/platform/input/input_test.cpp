#include "platform/input/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace rv {
namespace {

class Touch : public Component {
  public:
    std::vector<std::string>* calls = nullptr;
    void onPointerDown() override { calls->push_back("down"); }
    void onPointerDrag() override { calls->push_back("drag"); }
    void onPointerUp() override { calls->push_back("up"); }
    void onPointerCancel() override { calls->push_back("cancel"); }
};

TEST(Input, PressDragsEveryFrameAndReleasesWhereverThePointerIs) {
    Engine e;
    auto& in = e.addSystem<InputSystem>();
    GameObject* ball = e.createObject("ball");
    std::vector<std::string> calls;
    ball->addComponent<Touch>()->calls = &calls;
    bool uiCovers = false;
    in.setPicker([&](Vec2 px) { return px.x < 100 ? ball : nullptr; });
    in.setUiGate([&](Vec2) { return uiCovers; });

    in.pointerDown({50, 50});
    e.step(0.1);
    in.pointerMove({500, 500});  // far off the ball: the press still belongs to it
    e.step(0.1);
    EXPECT_EQ(in.pointerPosition(), (Vec2{500, 500}));
    in.pointerUp({600, 600});
    e.step(0.1);
    e.step(0.1);
    EXPECT_EQ(calls, (std::vector<std::string>{"down", "drag", "drag", "up"}));

    calls.clear();
    in.pointerDown({500, 50});  // misses the ball
    e.step(0.1);
    in.pointerUp({50, 50});
    e.step(0.1);
    EXPECT_TRUE(calls.empty());

    uiCovers = true;  // a button over the ball takes the press
    in.pointerDown({50, 50});
    e.step(0.1);
    in.pointerUp({50, 50});
    e.step(0.1);
    EXPECT_TRUE(calls.empty());

    uiCovers = false;  // press and lift within one frame: no drag frame ran in between
    in.pointerDown({50, 50});
    in.pointerUp({50, 50});
    e.step(0.1);
    EXPECT_EQ(calls, (std::vector<std::string>{"down", "up"}));
}

// A cancelled press tells its target at once and then nothing more, not even when the finger that
// made it lifts; the next press is a press like any other.
TEST(Input, ACancelledPressEndsForItsTargetAndTheLiftIsSilent) {
    Engine e;
    auto& in = e.addSystem<InputSystem>();
    GameObject* ball = e.createObject("ball");
    std::vector<std::string> calls;
    ball->addComponent<Touch>()->calls = &calls;
    in.setPicker([&](Vec2) { return ball; });

    in.cancelPress();  // nothing held: nothing to cancel
    in.pointerDown({50, 50});
    e.step(0.1);
    in.cancelPress();
    EXPECT_EQ(in.pressTarget(), nullptr);
    in.cancelPress();  // a second cancel of the same press says nothing
    in.pointerMove({60, 60});
    e.step(0.1);
    in.pointerDown({70, 70});  // another finger while the first is still down
    e.step(0.1);
    EXPECT_TRUE(in.pointerHeld());
    in.pointerUp({60, 60});
    e.step(0.1);
    EXPECT_FALSE(in.pointerHeld());
    EXPECT_EQ(calls, (std::vector<std::string>{"down", "drag", "cancel"}));

    calls.clear();
    in.pointerDown({50, 50});
    e.step(0.1);
    in.pointerUp({50, 50});
    e.step(0.1);
    EXPECT_EQ(calls, (std::vector<std::string>{"down", "drag", "up"}));
}

TEST(Input, KeysArePressedOnTheFrameTheyGoDown) {
    Engine e;
    auto& in = e.addSystem<InputSystem>();
    in.keyDown("f9");
    e.step(0.1);
    EXPECT_TRUE(in.keyPressedThisFrame("f9"));
    in.keyDown("f9");  // key repeat while held
    e.step(0.1);
    EXPECT_FALSE(in.keyPressedThisFrame("f9"));
    EXPECT_TRUE(in.keyHeld("f9"));
    in.keyUp("f9");
    in.keyDown("f9");
    e.step(0.1);
    EXPECT_TRUE(in.keyPressedThisFrame("f9"));
}

}  // namespace
}  // namespace rv
