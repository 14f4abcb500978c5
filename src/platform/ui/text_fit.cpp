/*
 * Finds the size at which a text fits its box and cuts lines short when that size would fall below
 * the minimum. fitText() measures through a callback, so the same arithmetic serves any font
 * source. TextMeasure is one such source, backed by a font atlas built in memory.
 */
#include "platform/ui/text_fit.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <fstream>
#include <vector>

namespace rv {

namespace {

std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> lines;
    std::size_t b = 0;
    for (;;) {
        std::size_t e = s.find('\n', b);
        // A trailing newline yields a last empty line, and an empty string yields one empty line,
        // so the result is never empty and its size can be divided by.
        lines.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos) break;
        b = e + 1;
    }
    return lines;
}

bool continuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The longest start of `line` that, followed by "...", fits `width` at `px`.
std::string cutToFit(const std::string& line, float px, float width, const MeasureLine& measure) {
    std::size_t n = line.size();
    while (n > 0) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the character's first byte, so a
        // two-byte letter goes as a whole.
        do {
            --n;
        } while (n > 0 && continuationByte(line[n]));
        std::string head = line.substr(0, n);
        while (!head.empty() && head.back() == ' ')
            head.pop_back();
        if (measure(head + kEllipsis, px) <= width) return head + kEllipsis;
    }
    // Returned even when the dots alone are wider than the box.
    return kEllipsis;
}

}  // namespace

FittedText fitText(const std::string& s, float px, float width, float height, float minPx,
                   const MeasureLine& measure) {
    FittedText out{px, s};
    if (s.empty() || width <= 0 || height <= 0 || px <= 0) return out;
    const std::vector<std::string> lines = splitLines(s);
    float widest = 0;
    for (const std::string& l : lines)
        widest = std::max(widest, measure(l, px));
    float fit = px;
    // Takes width to grow in proportion to size, and a line to be as tall as px. At px 20 with a
    // widest line of 300 in a width of 200, fit is 13.3; three lines in a height of 30 lower it to
    // 10.
    if (widest > width) fit = px * width / widest;
    fit = std::min(fit, height / static_cast<float>(lines.size()));
    if (minPx <= 0 || fit >= minPx) {
        out.px = fit;
        return out;
    }
    // The smaller of the two, so a minimum above the requested size never enlarges the text. From
    // here only width is checked; the lines together may be taller than the box.
    out.px = std::min(px, minPx);
    out.text.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.text += '\n';
        out.text +=
            measure(lines[i], out.px) <= width ? lines[i] : cutToFit(lines[i], out.px, width, measure);
    }
    return out;
}

struct TextMeasure::Impl {
    // The atlas owns the font, so the pointer below is valid only as long as the atlas lives.
    ImFontAtlas atlas;
    ImFont* font = nullptr;
};

TextMeasure::TextMeasure(const std::string& fontPath) : impl_(std::make_unique<Impl>()) {
    static constexpr ImWchar kLatin1[] = {0x0020, 0x00FF, 0};
    constexpr float kBakedSize = 64;
    // Checked first because ImGui asserts on a font file it cannot open; a missing file just
    // leaves loaded() false.
    if (!std::ifstream(fontPath, std::ios::binary)) return;
    ImFontConfig cfg;
    cfg.OversampleH = 1;
    cfg.OversampleV = 1;
    impl_->font = impl_->atlas.AddFontFromFileTTF(fontPath.c_str(), kBakedSize, &cfg, kLatin1);
    if (impl_->font && !impl_->atlas.Build()) impl_->font = nullptr;
}

TextMeasure::~TextMeasure() = default;

bool TextMeasure::loaded() const {
    return impl_->font != nullptr;
}

float TextMeasure::width(const std::string& line, float px) const {
    if (!impl_->font) return 0;
    // Scales the advances baked at 64 pixels to px, with no wrapping, so at px 16 they count a
    // quarter.
    return impl_->font->CalcTextSizeA(px, FLT_MAX, 0, line.data(), line.data() + line.size()).x;
}

}  // namespace rv
