#include "frontend/developer_tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "frontend/level_manager.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/system/system.h"
#include "support/device.h"

namespace rv {
namespace {

// TimeScaleTesting holds the game at its speed: physics and timed waits run at half speed, and
// even a pause cannot stop them.
TEST(TimeScaleTesting, HalfSpeedSlowsPhysicsAndWaitsAndOverridesPause) {
    test::Device d;
    GameObject* tools = d->createObject("Tools");
    auto* speed = tools->addComponent<TimeScaleTesting>();
    speed->GameSpeed = 0.5f;
    GameObject* ball = d->createObject("Falling");
    ball->setPosition({0, 10, 0});
    ball->addComponent<SphereCollider>()->radius = 0.1f;
    ball->addComponent<RigidBody>();
    struct Timer : Component {
        double firedAt = -1;
        Sequence run() {
            co_await wait(1.0);
            firedAt = engine().time().unscaledTime;
        }
    };
    auto* timer = tools->addComponent<Timer>();
    d.step();
    timer->startSequence(timer->run());
    const double began = d->time().unscaledTime;
    d.run(1.0);
    // Free fall for half a second of game time: 9.81 / 2 * 0.25 = 1.23 m.
    EXPECT_NEAR(10 - ball->position().y, 1.23, 0.1);
    d->setTimeScale(0);  // a pause, overridden on the next frame
    d.run(1.2);
    EXPECT_NEAR(timer->firedAt - began, 2.0, 0.05) << "a 1 s wait took 2 s of real time";
}

// F9 takes one numbered capture on the frame it goes down, skipping names that exist.
TEST(TakeScreenshot, NamesTheFirstFreeNumberOncePerPress) {
    test::Device d;
    auto& services = d->addSystem<SystemServices>();
    std::vector<std::string> captured;
    services.setCapture([&](const std::string& path) {
        captured.push_back(path);
        return true;
    });
    auto* shot = d->createObject("Tools")->addComponent<TakeScreenshot>();
    const std::string here = ::testing::TempDir() + "rv_shots_" + std::to_string(::getpid());
    std::filesystem::create_directories(here);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(here);
    for (const char* name : {"screenshot1.png", "screenshot2.png"})
        std::fclose(std::fopen(name, "w"));
    d.input().keyDown("f9");
    d.step();
    d.step();  // still held
    d.input().keyUp("f9");
    d.step();
    std::filesystem::current_path(old);
    std::filesystem::remove_all(here);
    EXPECT_EQ(captured, (std::vector<std::string>{"screenshot3.png"}));
    EXPECT_EQ(shot->screenshotCount, 3);
}

}  // namespace
}  // namespace rv
