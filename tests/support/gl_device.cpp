#include "support/gl_device.h"

#include <cstdlib>

namespace rv::test {

Picture::Pixel Picture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
    std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

std::unique_ptr<Window> openTestWindow(int width, int height, std::string& why) {
    if (!std::getenv("DISPLAY")) {
        why =
            "no display: DISPLAY is not set, so there is no window to draw in (scripts/test runs these "
            "tests under xvfb-run)";
        return nullptr;
    }
    WindowOptions o;
    o.width = width;
    o.height = height;
    o.hidden = true;
    o.vsync = false;
    o.resizable = false;
    std::string error;
    auto w = Window::open(o, error);
    if (!w) why = "DISPLAY is " + std::string(std::getenv("DISPLAY")) + " but the window failed: " + error;
    return w;
}

Picture grab(Renderer& r) {
    Picture p;
    p.rgba = r.readPixels(p.width, p.height);
    return p;
}

}  // namespace rv::test
