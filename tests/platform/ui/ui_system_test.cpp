#include "platform/ui/ui_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/level_manager.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "scenes/scenes.h"
#include "scenes/ui_builder.h"
#include "support/device.h"

namespace rv {
namespace {

class WorldTouch : public Component {
  public:
    int presses = 0;
    void onPointerDown() override { ++presses; }
};

// A 1000x500 screen with a panel holding a button and a text field, over a world object that
// takes every press the UI leaves alone.
struct Screen {
    Engine e;
    InputSystem& input = e.addSystem<InputSystem>();
    UiSystem& ui = e.addSystem<UiSystem>();
    GameObject* world = e.createObject("World");
    WorldTouch* touch = world->addComponent<WorldTouch>();
    GameObject* panel = nullptr;
    Button* button = nullptr;
    InputField* field = nullptr;
    int clicks = 0;

    Screen() {
        screenOf(e).pixels = {1000, 500};
        input.setPicker([this](Vec2) { return world; });
        GameObject* canvas = ui::canvas(e, "Canvas", {1000, 500});
        panel =
            ui::panel(e, canvas, "Panel", ui::Rect::at({0.5f, 0.5f}, {0, 0}, {600, 300}), {0, 0, 0, 0.8f});
        button = ui::button(e, panel, "Go", "Go", ui::Rect::at({0.5f, 0.5f}, {-150, 0}, {200, 100}),
                            {0, 0, 1, 1}, [this] { ++clicks; });
        field =
            ui::inputField(e, panel, "Name", "Your name", ui::Rect::at({0.5f, 0.5f}, {150, 0}, {200, 100}));
        e.step(0.016);
    }
    Vec2 centreOf(const Component* c) { return ui.rectOf(c->gameObject())->centre(); }
    void press(Vec2 p) {
        input.pointerDown(p);
        e.step(0.016);
    }
    void release(Vec2 p) {
        input.pointerUp(p);
        e.step(0.016);
    }
    void tap(Vec2 p) {
        press(p);
        release(p);
    }
};

TEST(UiSystem, AButtonClicksWhenReleasedOverItAndThePressNeverReachesTheWorld) {
    Screen s;
    Vec2 go = s.centreOf(s.button);
    // The button's label is a child; a press on it is a press on the button.
    EXPECT_EQ(s.ui.buttonAt(go), s.button);
    s.press(go);
    EXPECT_EQ(s.clicks, 0);  // not until the release
    EXPECT_EQ(s.ui.pressedButton(), s.button);
    s.release(go);
    EXPECT_EQ(s.clicks, 1);
    // Pressed on the button, released off it: no click.
    s.press(go);
    s.release({5, 5});
    EXPECT_EQ(s.clicks, 1);
    // A quick tap inside one frame still clicks once.
    s.input.pointerDown(go);
    s.input.pointerUp(go);
    s.e.step(0.016);
    s.e.step(0.016);
    EXPECT_EQ(s.clicks, 2);
    // The panel behind the button blocks presses too; only bare screen reaches the world.
    s.tap({500, 100});
    EXPECT_EQ(s.touch->presses, 0);
    s.tap({5, 5});
    EXPECT_EQ(s.touch->presses, 1);
}

TEST(UiSystem, ButtonsThatCannotBePressed) {
    Screen s;
    Vec2 go = s.centreOf(s.button);
    s.button->interactable = false;
    s.tap(go);
    EXPECT_EQ(s.clicks, 0);
    EXPECT_EQ(s.touch->presses, 0);  // still covers the world
    s.button->interactable = true;
    s.panel->setActive(false);  // a hidden panel's button is not there at all
    s.tap(go);
    EXPECT_EQ(s.clicks, 0);
    EXPECT_EQ(s.touch->presses, 1);
}

TEST(UiSystem, TypingGoesToTheFocusedFieldUntilFocusEnds) {
    Screen s;
    s.field->characterLimit = 6;
    s.ui.textInput("ignored");  // nothing has focus yet
    s.e.step(0.016);
    EXPECT_EQ(s.field->text, "");
    s.tap(s.centreOf(s.field));
    EXPECT_TRUE(s.field->focused);
    s.ui.textInput("Zoë");
    s.ui.textInput(" Bowler");
    s.e.step(0.016);
    EXPECT_EQ(s.field->text, "Zoë Bo");  // six characters, seven bytes
    for (int i = 0; i < 4; ++i)
        s.ui.editKey("backspace");
    s.e.step(0.016);
    EXPECT_EQ(s.field->text, "Zo");  // the two-byte ë went as one character
    s.ui.editKey("return");
    s.ui.textInput("x");
    s.e.step(0.016);
    EXPECT_FALSE(s.field->focused);
    EXPECT_EQ(s.field->text, "Zo");
    // A press elsewhere also ends the focus.
    s.tap(s.centreOf(s.field));
    s.tap({5, 5});
    EXPECT_FALSE(s.field->focused);
    EXPECT_EQ(s.ui.focusedField(), nullptr);
}

// The lane scene's own buttons, pressed where the player sees them.
TEST(UiSystem, TheLaneScenesPauseButtonPausesAndResumes) {
    test::Device d;  // it has the input system; the UI joins it
    auto& ui = d->addSystem<UiSystem>();
    d.load(scenes::kSinglePlayerLaneScene);
    auto* level = d->findObjectOfType<LevelManager>();
    ASSERT_NE(level, nullptr);
    auto tap = [&](const std::string& name) {
        GameObject* b = d->findByName(name);
        ASSERT_NE(b, nullptr) << name;
        Vec2 c = ui.rectOf(*b)->centre();
        d->system<InputSystem>()->pointerDown(c);
        d.step();
        d->system<InputSystem>()->pointerUp(c);
        d.step();
    };
    tap("PauseButton");
    EXPECT_TRUE(level->Paused);
    EXPECT_TRUE(level->PausePanel->activeSelf());
    EXPECT_EQ(d->timeScale(), 0);
    tap("ResumeButton");
    EXPECT_FALSE(level->Paused);
    EXPECT_EQ(d->timeScale(), 1);
}

}  // namespace
}  // namespace rv
