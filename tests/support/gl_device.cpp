#include "support/gl_device.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace rv::test {

Picture::Pixel Picture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
    std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

namespace {

// The window system and the GL driver load libraries of their own (the DRI driver, the GL and X
// client libraries SDL opens at run time) and unload them at exit, before the leak checker runs;
// their one-time allocations are then left without a library to name (and so to suppress).
// Keeping every library that is loaded once a window is open keeps them attributed.
void keepDriverLoaded() {
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name && info->dlpi_name[0] == '/')
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &drivers);
    for (const std::string& d : drivers)
        dlopen(d.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);  // the handle is kept on purpose
}

}  // namespace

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
    if (w) keepDriverLoaded();
    if (!w) why = "DISPLAY is " + std::string(std::getenv("DISPLAY")) + " but the window failed: " + error;
    return w;
}

Picture grab(Renderer& r) {
    Picture p;
    p.rgba = r.readPixels(p.width, p.height);
    return p;
}

}  // namespace rv::test
