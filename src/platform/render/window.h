// The window: an SDL2 window with an OpenGL ES 3.0 context, and its events translated into
// platform terms (pointer positions in drawable pixels, lower-case key names, typed text).
//
// Usage:
//   std::string error;
//   auto window = Window::open({.width = 1280, .height = 720}, error);
//   if (!window) { /* say `error`, offer --headless */ }
//   for (const WindowEvent& ev : window->pollEvents()) ...
//
// One window per process is the normal case (SDL delivers every window's events to one queue);
// tests open hidden windows one after another.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"

struct SDL_Window;

namespace rv {

class Engine;

struct WindowOptions {
    std::string title = "Rollvane";
    int width = 1280;
    int height = 720;
    bool hidden = false;  // tests and benchmarks draw without showing anything
    bool resizable = true;
    bool vsync = true;
};

struct WindowEvent {
    // Background .. LowMemory are the device's lifecycle: the phone's notices (and, on a desktop,
    // the window being minimised or hidden and shown again); deliverLifecycle hands them on.
    enum Kind {
        PointerDown,
        PointerMove,
        PointerUp,
        KeyDown,
        KeyUp,
        Text,
        Resized,
        Exposed,  // the window's content may have been lost: draw it again
        CloseRequested,
        Background,
        Foreground,
        Terminating,
        LowMemory
    };
    Kind kind = PointerMove;
    Vec2 px{};            // pointer events: drawable pixels, origin top-left
    std::string text;     // key events: key name ("f9", "escape", "a"); Text: UTF-8 typed
    bool repeat = false;  // key held down long enough to repeat
};

class Window {
  public:
    // Opens the window and makes its context current. On failure returns null and puts what
    // failed into `error`.
    static std::unique_ptr<Window> open(const WindowOptions& options, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Size of the framebuffer in pixels (larger than the window size on high-density screens).
    Vec2 drawableSize() const;
    Vec2 windowSize() const;
    void makeCurrent();
    void swap();
    // Events since the last call, in order.
    std::vector<WindowEvent> pollEvents();
    // Whether typed text is wanted (a text field has focus); phones show their keyboard for it.
    void wantTextInput(bool on);

    SDL_Window* sdl() const { return window_; }
    void* glContext() const { return context_; }
    // What the context reports, for the log: "OpenGL ES 3.2 Mesa ... (llvmpipe ...)".
    const std::string& description() const { return description_; }
    // Whether presenting waits for the display (the context took a swap interval).
    bool vsync() const { return vsync_; }

  private:
    Window() = default;
    Vec2 toPixels(float x, float y) const;

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    std::string description_;
    long long finger_ = -1;  // the finger whose touch is the pointer; others are ignored
    int textInput_ = -1;     // -1 unknown, else whether text input is on
    bool vsync_ = false;
};

// Hands a lifecycle event to the device (enterBackground, enterForeground, terminate, lowMemory);
// false for any other event.
bool deliverLifecycle(const WindowEvent& event, Engine& engine);

// Lower-case key name as the input system expects it ("f9", "escape", "space", "left shift").
std::string keyName(int sdlKeycode);

}  // namespace rv
