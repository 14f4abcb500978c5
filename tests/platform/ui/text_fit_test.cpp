// Fitting text to a box: best-fit shrinking, its lower limit, and the "..." that cuts a line
// still too wide there. A fixed-advance measure (every character 0.5 em) makes widths exact; the
// font-file measure is checked against the widths the painter's font gives.
#include "platform/ui/text_fit.h"

#include <gtest/gtest.h>

#include "platform/ui/ui_system.h"

namespace rv {
namespace {

// Half an em per character, counting UTF-8 characters, not bytes.
float halfEm(const std::string& s, float px) {
    int chars = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    return 0.5f * px * static_cast<float>(chars);
}

TEST(TextFit, ShrinksToItsLimitThenCutsWithAnEllipsis) {
    struct Case {
        const char* text;
        float px, width, height, minPx;
        float wantPx;
        const char* want;
    };
    const Case cases[] = {
        {"Ada", 20, 100, 40, 10, 20, "Ada"},                       // fits: untouched, never enlarged
        {"Ada Lovelace", 20, 60, 40, 8, 10, "Ada Lovelace"},       // 12 chars shrink to 10 px
        {"Ada Lovelace", 20, 60, 40, 0, 10, "Ada Lovelace"},       // no limit: the same
        {"Ada Lovelace", 20, 60, 40, 15, 15, "Ada L..."},          // at 15 px 8 chars fit
        {"Ada   Lovelace", 20, 67.5f, 40, 15, 15, "Ada..."},       // no space before the dots
        {"Zoë Zoë Zoë", 20, 60, 40, 15, 15, "Zoë Z..."},           // cut between characters
        {"ab\nabcdefghij", 20, 60, 40, 14, 14, "ab\nabcde..."},  // only the long line is cut
        {"abc", 20, 60, 10, 0, 10, "abc"},                         // the height limits too
        {"", 20, 60, 40, 15, 20, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FittedText f = fitText(c.text, c.px, c.width, c.height, c.minPx, halfEm);
        EXPECT_FLOAT_EQ(f.px, c.wantPx);
        EXPECT_EQ(f.text, c.want);
        if (c.minPx > 0 && *c.text)
            for (std::size_t b = 0, e; b <= f.text.size(); b = e + 1) {
                e = f.text.find('\n', b);
                if (e == std::string::npos) e = f.text.size();
                EXPECT_LE(halfEm(f.text.substr(b, e - b), f.px), c.width);
            }
    }
}

TEST(TextFit, TheFontFileMeasureGrowsWithSizeAndLength) {
    TextMeasure m(kDefaultUiFont);
    ASSERT_TRUE(m.loaded()) << kDefaultUiFont;
    EXPECT_GT(m.width("10", 30), m.width("1", 30));
    EXPECT_NEAR(m.width("10", 60), 2 * m.width("10", 30), 0.5f);
    // DejaVu Sans digits are 0.636 em wide, and a size is the font's ascent-to-descent height,
    // 1.164 em, as the painter sizes it.
    EXPECT_NEAR(m.width("10", 100), 200 * 0.636f / 1.164f, 1.0f);
    TextMeasure missing("/no/such/font.ttf");
    EXPECT_FALSE(missing.loaded());
    EXPECT_EQ(missing.width("10", 30), 0);
}

}  // namespace
}  // namespace rv
