// Fitting a text to its box: how large a best-fit text is drawn, and where a line that cannot
// shrink any further is cut short with "...". The painter measures with the fonts it draws with;
// TextMeasure measures with a font file alone (no window), for layout checks.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace rv {

// Width in pixels of one line of text drawn at `px` pixels.
using MeasureLine = std::function<float(const std::string& line, float px)>;

struct FittedText {
    float px = 0;
    std::string text;
};

inline constexpr const char* kEllipsis = "...";

// Shrinks `px` (never enlarges it) until every line of `s` (broken only at '\n') fits `width`
// and all lines together `height`, but not below `minPx`; a line still too wide at `minPx` is cut
// at a character boundary and ends in "...". `minPx` 0 shrinks as far as it takes, cutting
// nothing.
FittedText fitText(const std::string& s, float px, float width, float height, float minPx,
                   const MeasureLine& measure);

// Measures text with a TrueType font file, without any window or graphics context.
class TextMeasure {
  public:
    explicit TextMeasure(const std::string& fontPath);
    ~TextMeasure();
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    bool loaded() const;
    float width(const std::string& line, float px) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rv
