// The UI as drawn: panels and text appear where the layout puts them.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui_system.h"
#include "scenes/ui_builder.h"
#include "support/gl_device.h"

namespace rv {
namespace {

struct Count {
    int bright = 0;
    int pixels = 0;
};

// Pixels brighter than `level` in every channel within `r`.
Count brightIn(const test::Picture& p, ScreenRect r, int level = 200) {
    Count c;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.bottom()); ++y)
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.right()); ++x) {
            auto px = p.at(x, y);
            ++c.pixels;
            if (px.r > level && px.g > level && px.b > level) ++c.bright;
        }
    return c;
}

void drawsPanelAndText(const UiOptions& options, bool builtInFont) {
    RV_OPEN_TEST_WINDOW(window, 400, 300);
    Engine e;
    auto& r = e.addSystem<Renderer>(std::move(window));
    auto& ui = e.addSystem<UiSystem>(options);
    GameObject* canvas = ui::canvas(e, "Canvas", {400, 300});
    GameObject* red = ui::panel(e, canvas, "Red", ui::Rect::at({0, 1}, {60, -60}, {80, 80}), {1, 0, 0, 1});
    red->getComponent<Image>()->cornerRadius = 0;
    GameObject* board =
        ui::panel(e, canvas, "Board", ui::Rect::at({0.5f, 0.5f}, {50, 0}, {240, 120}), {0, 0, 0, 1});
    Text* t = ui::text(e, board, "Score", "300", ui::Rect::at({0.5f, 0.5f}, {0, 0}, {120, 60}), 48);
    e.step(1.0 / 60);
    test::Picture p = test::grab(r);
    ASSERT_EQ(p.width, 400);

    auto centre = p.at(ui.rectOf(*red)->centre());
    EXPECT_GT(centre.r, 240);
    EXPECT_LT(centre.g, 15);
    // The text's pixels lie inside its rectangle; the rest of the board stays black.
    ScreenRect tr = *ui.rectOf(t->gameObject());
    ScreenRect br = *ui.rectOf(*board);
    Count inText = brightIn(p, tr);
    Count inBoard = brightIn(p, br);
    EXPECT_GT(inText.bright, inText.pixels / 40);
    EXPECT_EQ(inBoard.bright, inText.bright);
    EXPECT_GT(r.lastFrame().overlayDrawCalls, 0);
    EXPECT_EQ(e.log().countContaining("built-in font"), builtInFont ? 1u : 0u);

    // A still screen is not drawn again; a new text is.
    e.step(1.0 / 60);
    EXPECT_EQ(r.lastFrame().frame, e.time().frameCount - 1);
    t->text = "299";
    e.step(1.0 / 60);
    EXPECT_EQ(r.lastFrame().frame, e.time().frameCount) << "the text changed the picture";
    EXPECT_NE(brightIn(test::grab(r), tr).bright, inText.bright) << "and the new text is on screen";
}

TEST(UiDraw, PanelsAndTextAppearWhereTheLayoutPutsThem) {
    drawsPanelAndText({}, false);
}

TEST(UiDraw, AMissingFontFallsBackToTheBuiltInOneWithOneLogLine) {
    UiOptions o;
    o.fontPath = "/nonexistent/font.ttf";
    drawsPanelAndText(o, true);
}

// Best fit shrinks a text that would overflow its box, along or across, until it fits: none of
// its pixels fall outside the box.
TEST(UiDraw, BestFitTextStaysInsideItsBox) {
    RV_OPEN_TEST_WINDOW(window, 400, 300);
    Engine e;
    auto& r = e.addSystem<Renderer>(std::move(window));
    auto& ui = e.addSystem<UiSystem>();
    GameObject* canvas = ui::canvas(e, "Canvas", {400, 300});
    GameObject* board = ui::panel(e, canvas, "Board", ui::Rect::fill(), {0, 0, 0, 1});
    board->getComponent<Image>()->cornerRadius = 0;
    struct Case {
        const char* what;
        const char* words;
    } cases[] = {{"one long word", "Unbreakablename"}, {"more lines than fit", "Ten\nPins\nDown"}};
    for (const Case& c : cases) {
        Text* t = ui::text(e, board, "Label", c.words, ui::Rect::at({0.5f, 0.5f}, {0, 0}, {120, 60}), 48);
        t->bestFit = true;
        e.step(1.0 / 60);
        test::Picture p = test::grab(r);
        Count inText = brightIn(p, *ui.rectOf(t->gameObject()));
        Count onBoard = brightIn(p, *ui.rectOf(*board));
        EXPECT_GT(inText.bright, inText.pixels / 60) << c.what;
        EXPECT_EQ(onBoard.bright, inText.bright) << c.what << ": drawn outside its box";
        e.destroy(&t->gameObject());
        e.step(1.0 / 60);
    }
}

}  // namespace
}  // namespace rv
