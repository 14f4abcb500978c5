/*
 * Opens an SDL window with an OpenGL ES context and turns SDL's event queue into WindowEvents.
 * open() builds everything in a fixed order and returns a Window that owns the SDL window, the
 * context and one use of SDL's video subsystem, which the destructor gives back. pollEvents()
 * drains the queue, brings pointer positions to drawable pixels and remembers the tracked finger
 * from one call to the next. Lifecycle events come out of the same list, and deliverLifecycle()
 * turns them into engine calls.
 */
#include "platform/render/window.h"

#include <SDL.h>

#include <cctype>

#include "platform/core/engine.h"
#include "platform/render/gl.h"

namespace rv {

namespace {
// Text stays empty and repeat false here; the key and text cases fill them in afterwards.
WindowEvent make(WindowEvent::Kind kind, Vec2 px = {}) {
    WindowEvent e;
    e.kind = kind;
    e.px = px;
    return e;
}
}  // namespace

std::unique_ptr<Window> Window::open(const WindowOptions& o, std::string& error) {
    // A phone's back button arrives as a key press (named "ac back") instead of closing the app.
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    // SDL counts initialisations of a subsystem, so each success here needs exactly one
    // SDL_QuitSubSystem: in one of the failure branches below, or in the destructor once a Window
    // exists.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no video device (") + SDL_GetError() + ")";
        return nullptr;
    }
    // A click that brings the window to the front also counts as a click.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // GL attributes are global to SDL and read when the window and context are created. They are
    // reset first so that nothing set for an earlier window carries over, and all must be set
    // before SDL_CreateWindow.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The renderer draws into its own multisampled target and encodes sRGB itself; the window's
    // buffer only receives the finished picture, so it needs no depth, samples or sRGB.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
    flags |= o.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    SDL_Window* w = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width,
                                     o.height, flags);
    if (!w) {
        // The message is built before the clean-up, since later SDL calls may replace what
        // SDL_GetError returns.
        error = std::string("cannot create a window (") + SDL_GetError() + ")";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_GLContext ctx = SDL_GL_CreateContext(w);
    if (!ctx) {
        error = std::string("no OpenGL ES 3.0 context (") + SDL_GetError() + ")";
        SDL_DestroyWindow(w);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot be used. Once the two handles are
    // stored below, the destructor is responsible for them.
    std::unique_ptr<Window> win(new Window());
    win->window_ = w;
    win->context_ = ctx;
    SDL_GL_MakeCurrent(w, ctx);
    // Adaptive vsync where offered (a late frame shows at once instead of waiting a whole
    // refresh), else plain vsync; some contexts (a virtual display) offer neither.
    win->vsync_ = o.vsync && (SDL_GL_SetSwapInterval(-1) == 0 || SDL_GL_SetSwapInterval(1) == 0);
    // Reached when vsync was not wanted or both intervals were refused. The zero is set explicitly
    // because a new context may start out waiting for the display.
    if (!win->vsync_) SDL_GL_SetSwapInterval(0);
    auto str = [](GLenum e) {
        // glGetString returns null on an error, and building a std::string from null is undefined,
        // hence the "?".
        const GLubyte* s = glGetString(e);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    win->description_ = str(GL_VERSION) + " (" + str(GL_RENDERER) + ")";
    return win;
}

Window::~Window() {
    // The context goes before the window it was created for, and the video subsystem last.
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Vec2 Window::drawableSize() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
}

Vec2 Window::windowSize() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
}

void Window::makeCurrent() {
    SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
}

void Window::swap() {
    SDL_GL_SwapWindow(window_);
}

// Mouse events come in window coordinates, which differ from pixels on high-density screens. With
// a 1280x720 window and a 2560x1440 drawable, (100, 50) becomes (200, 100). An axis of zero size
// keeps a factor of 1 to avoid dividing by zero.
Vec2 Window::toPixels(float x, float y) const {
    Vec2 win = windowSize();
    Vec2 draw = drawableSize();
    float sx = win.x > 0 ? draw.x / win.x : 1.0f;
    float sy = win.y > 0 ? draw.y / win.y : 1.0f;
    return {x * sx, y * sy};
}

std::vector<WindowEvent> Window::pollEvents() {
    std::vector<WindowEvent> out;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
            case SDL_QUIT:
                out.push_back(make(WindowEvent::CloseRequested));
                break;
            case SDL_WINDOWEVENT:
                switch (ev.window.event) {
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        // The size is asked for anew because the event's own numbers are in window
                        // coordinates, not drawable pixels.
                        out.push_back(make(WindowEvent::Resized, drawableSize()));
                        break;
                    // Closing the last window normally makes SDL send SDL_QUIT as well, so one
                    // click on the close button can yield two CloseRequested events.
                    case SDL_WINDOWEVENT_CLOSE:
                        out.push_back(make(WindowEvent::CloseRequested));
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                        out.push_back(make(WindowEvent::Exposed));
                        break;
                    // A desktop's nearest thing to a phone's background: nobody sees the window.
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_HIDDEN:
                        out.push_back(make(WindowEvent::Background));
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SHOWN:
                        out.push_back(make(WindowEvent::Foreground));
                        break;
                    default:
                        break;
                }
                break;
            // The phone's lifecycle. Polled like any event: SDL holds the main loop inside the
            // poll while the application is paused, so these arrive in order on this thread.
            case SDL_APP_WILLENTERBACKGROUND:
            // Both notices map to Background, so one trip to the background can report it twice;
            // whoever receives it must bear the repeat.
            case SDL_APP_DIDENTERBACKGROUND:
                out.push_back(make(WindowEvent::Background));
                break;
            case SDL_APP_DIDENTERFOREGROUND:
                out.push_back(make(WindowEvent::Foreground));
                break;
            case SDL_APP_TERMINATING:
                out.push_back(make(WindowEvent::Terminating));
                break;
            case SDL_APP_LOWMEMORY:
                out.push_back(make(WindowEvent::LowMemory));
                break;
            // Touches arrive as finger events; SDL's mouse copies of them are skipped.
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                // Only the left button acts as the pointer. The break leaves the switch, so the
                // event is dropped and polling goes on.
                if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
                out.push_back(
                    make(ev.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::PointerDown : WindowEvent::PointerUp,
                         toPixels(static_cast<float>(ev.button.x), static_cast<float>(ev.button.y))));
                break;
            case SDL_MOUSEMOTION:
                if (ev.motion.which == SDL_TOUCH_MOUSEID) break;
                out.push_back(make(WindowEvent::PointerMove, toPixels(static_cast<float>(ev.motion.x),
                                                                      static_cast<float>(ev.motion.y))));
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                Vec2 d = drawableSize();
                // Finger positions are fractions of the window from 0 to 1, so they are multiplied
                // by the drawable size and do not go through toPixels. On 2560x1440, (0.5, 0.25)
                // becomes (1280, 360).
                Vec2 px{ev.tfinger.x * d.x, ev.tfinger.y * d.y};
                long long id = static_cast<long long>(ev.tfinger.fingerId);
                // Only a touch going down can claim finger_, and only while it is -1. If finger 7
                // is down when finger 9 lands, everything from 9 is dropped, and after 7 lifts, 9
                // must be lifted and put down again to become the pointer.
                if (ev.type == SDL_FINGERDOWN) {
                    if (finger_ != -1) break;  // a second finger is not a pointer
                    finger_ = id;
                    out.push_back(make(WindowEvent::PointerDown, px));
                } else if (id == finger_) {
                    bool up = ev.type == SDL_FINGERUP;
                    out.push_back(make(up ? WindowEvent::PointerUp : WindowEvent::PointerMove, px));
                    // Frees the pointer for the next touch; without this every later touch would
                    // be ignored.
                    if (up) finger_ = -1;
                }
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                WindowEvent k = make(ev.type == SDL_KEYDOWN ? WindowEvent::KeyDown : WindowEvent::KeyUp);
                // The name comes from the keycode, which follows the keyboard layout, not from the
                // key's physical place.
                k.text = keyName(ev.key.keysym.sym);
                k.repeat = ev.key.repeat != 0;
                // SDL names a key it does not know with an empty string; such keys are not
                // reported.
                if (!k.text.empty()) out.push_back(std::move(k));
                break;
            }
            case SDL_TEXTINPUT: {
                WindowEvent t = make(WindowEvent::Text);
                // The characters lie inside ev, which the next poll overwrites, so they are copied
                // into the event's own string.
                t.text = ev.text.text;
                out.push_back(std::move(t));
                break;
            }
            default:
                break;
        }
    }
    return out;
}

void Window::wantTextInput(bool on) {
    // textInput_ starts at -1, which matches neither 0 nor 1, so the first call reaches SDL
    // whatever it asks for. That matters because SDL may begin with text input already on. Later
    // calls act only on a change, so this can be called every frame.
    if (textInput_ == static_cast<int>(on)) return;
    textInput_ = on;
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

// Repeated events are passed on as they come, without filtering. A false result leaves the event
// for the caller to handle.
bool deliverLifecycle(const WindowEvent& event, Engine& engine) {
    switch (event.kind) {
        case WindowEvent::Background:
            engine.enterBackground();
            return true;
        case WindowEvent::Foreground:
            engine.enterForeground();
            return true;
        case WindowEvent::Terminating:
            engine.terminate();
            return true;
        case WindowEvent::LowMemory:
            engine.lowMemory();
            return true;
        default:
            return false;
    }
}

std::string keyName(int sdlKeycode) {
    std::string name = SDL_GetKeyName(static_cast<SDL_Keycode>(sdlKeycode));
    // Lowers byte by byte, so "Left Shift" becomes "left shift". The cast to unsigned char is
    // needed because std::tolower is undefined for negative values, which the bytes of non-ASCII
    // names can be.
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace rv
