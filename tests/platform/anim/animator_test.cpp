/*
 * Steps an engine by hand and checks how an Animator changes state, poses objects and sends clip
 * events. A small controller with a closed and an open state is put on a door object, and the
 * tests flip its bool parameter between steps. The results are read from the panel's position, the
 * text's alpha and the events heard by a component on the Animator's own object. A change of state
 * and the first evaluation of the new clip fall in the same step.
 */
#include "platform/anim/animator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace rv {
namespace {

class Listener : public Component, public AnimationEventReceiver {
  public:
    std::vector<std::string> heard;
    // Game time of each event, at the same index as its name in heard.
    std::vector<double> at;
    bool onAnimationEvent(const std::string& f) override {
        heard.push_back(f);
        at.push_back(engine().time().time);
        return true;
    }
};

ControllerPtr doorController() {
    auto open = std::make_shared<AnimationClip>();
    open->length = 1.0f;
    open->tracks.push_back(AnimationTrack::position("Panel", {{0, {0, 0, 0}}, {1, {0, 10, 0}}}));
    // The empty path means the animated object itself, whose Text takes the alpha. It reaches 1 at
    // 0.5 s, halfway through the clip.
    open->tracks.push_back(AnimationTrack::alpha("", {{0, 0.0f}, {0.5f, 1.0f}}));
    open->events.push_back({0.0f, "Opening"});
    open->events.push_back({1.0f, "Opened"});
    auto closed = std::make_shared<AnimationClip>();
    // A clip of no length with a single key is simply a pose to hold.
    closed->length = 0;
    closed->tracks.push_back(AnimationTrack::position("Panel", {{0, {0, -5, 0}}}));
    auto ctl = std::make_shared<AnimatorController>();
    ctl->states.push_back({"Closed", closed});
    ctl->states.push_back({"Open", open});
    // With no source state named, this transition can leave Closed. Open staying true does not
    // restart the clip.
    ctl->transitions.push_back({"", "Open", "Open", true});
    ctl->transitions.push_back({"Open", "Closed", "Open", false});
    return ctl;
}

struct Door {
    Engine e;
    GameObject* root = nullptr;
    GameObject* panel = nullptr;
    Animator* anim = nullptr;
    Listener* ears = nullptr;
    Text* text = nullptr;
    Door() {
        e.addSystem<AnimationSystem>();
        root = e.createObject("Door");
        panel = e.createObject("Panel", root);
        text = root->addComponent<Text>();
        ears = root->addComponent<Listener>();
        anim = root->addComponent<Animator>();
        anim->controller = doorController();
    }
};

TEST(Animator, BoolParametersSwitchStatesThatPlayTheirClips) {
    Door d;
    d.e.step(0.1);
    EXPECT_EQ(d.anim->currentState(), "Closed");
    EXPECT_FLOAT_EQ(d.panel->localPosition().y, -5.0f);
    d.anim->setBool("Open", true);
    // The whole step counts towards the new clip: 0.25 of the way to 10 is 2.5, and alpha is 0.25
    // / 0.5 = 0.5.
    d.e.step(0.25);
    EXPECT_EQ(d.anim->currentState(), "Open");
    EXPECT_FLOAT_EQ(d.panel->localPosition().y, 2.5f);
    EXPECT_FLOAT_EQ(d.text->color.a, 0.5f);
    d.e.step(2.0);  // past the end: holds the last pose
    EXPECT_FLOAT_EQ(d.panel->localPosition().y, 10.0f);
    EXPECT_FLOAT_EQ(d.text->color.a, 1.0f);
    d.anim->setBool("Open", false);
    d.e.step(0.1);
    EXPECT_EQ(d.anim->currentState(), "Closed");
    EXPECT_FLOAT_EQ(d.panel->localPosition().y, -5.0f);
    // Closed is a state and not a parameter, and a bool that was never set reads false.
    EXPECT_TRUE(d.anim->getBool("Closed") == false);
}

TEST(Animator, EventsFireOnceWhenTheirClipTimeIsPassedAndTimeScaleZeroHoldsThem) {
    Door d;
    d.e.step(0.1);
    d.anim->setBool("Open", true);
    d.e.step(0.1);  // enters Open: the event at 0 fires on the first evaluation
    EXPECT_EQ(d.ears->heard, (std::vector<std::string>{"Opening"}));
    d.e.setTimeScale(0);
    for (int i = 0; i < 50; ++i)
        d.e.step(0.1);
    EXPECT_EQ(d.ears->heard.size(), 1u);
    EXPECT_FLOAT_EQ(d.anim->stateTime(), 0.1f);
    d.e.setTimeScale(1);
    // Two seconds run well past the clip's end, so an event that fired again would show up in the
    // list.
    for (int i = 0; i < 20; ++i)
        d.e.step(0.1);
    EXPECT_EQ(d.ears->heard, (std::vector<std::string>{"Opening", "Opened"}));
    ASSERT_EQ(d.ears->at.size(), 2u);
    EXPECT_NEAR(d.ears->at[1] - d.ears->at[0], 0.9, 1e-6);  // clip time 1.0 reached 0.9 s later
}

}  // namespace
}  // namespace rv
