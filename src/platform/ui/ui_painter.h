// Draws a UI layout with Dear ImGui (its SDL2 and OpenGL ES 3 backends) into whatever frame
// buffer is bound: rounded panels, pictures, text in DejaVu Sans (Dear ImGui's built-in font when
// that cannot be read, with one log line), pressed buttons, text fields with a caret.
// Each painter has its own ImGui context, so several devices can draw in one process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui_layout.h"

namespace rv {

class Log;
class Window;

class UiPainter {
  public:
    struct State {
        const Button* pressed = nullptr;
        Vec2 pointer{-1, -1};
        const InputField* focused = nullptr;
        double time = 0;  // real seconds, for the caret's blink
    };

    UiPainter(Window& window, Log& log, const std::string& fontPath);
    ~UiPainter();
    UiPainter(const UiPainter&) = delete;
    UiPainter& operator=(const UiPainter&) = delete;

    // Draws the layout on a screen of `screen` pixels; returns the draw calls it made.
    int draw(const std::vector<UiElement>& layout, Vec2 screen, const State& state);
    // The same in two steps: prepare builds the frame's drawing (no GL drawing yet) and returns a
    // signature of it, equal for equal pictures; submit draws what prepare built.
    std::uint64_t prepare(const std::vector<UiElement>& layout, Vec2 screen, const State& state);
    int submit();
    bool builtInFont() const { return builtInFont_; }

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    bool builtInFont_ = false;
};

}  // namespace rv
