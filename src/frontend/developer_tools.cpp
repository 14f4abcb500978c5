#include "frontend/developer_tools.h"

#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/system/system.h"

namespace rv {

void TakeScreenshot::update() {
    InputSystem* input = engine().system<InputSystem>();
    if (!input || !input->keyPressedThisFrame(kKey)) return;
    std::string name;
    do {
        ++screenshotCount;
        name = "screenshot" + std::to_string(screenshotCount) + ".png";
    } while (SystemServices::fileExists(name));
    if (SystemServices* system = engine().system<SystemServices>()) system->captureScreen(name);
}

void TimeScaleTesting::update() {
    engine().setTimeScale(GameSpeed);
}

}  // namespace rv
