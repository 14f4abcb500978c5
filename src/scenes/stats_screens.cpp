/*
 * Builds three hidden panels, for the figures and plot, for the paged list of games and for one
 * stored game, and hands the widgets whose content changes later to a single StatsScreen
 * component. The builders only lay things out. Afterwards control runs through the button
 * listeners, which call the component through a captured raw pointer, so it must outlive the
 * buttons. Figures, bars and rows are pushed from first to last, so an index in those lists is
 * also the place on the screen.
 */
#include "scenes/stats_screens.h"

#include "frontend/player_stats.h"
#include "scenes/lane_ui.h"
#include "scenes/ui_builder.h"

namespace rv::scenes {

namespace {

constexpr Color kScreen{0.06f, 0.08f, 0.14f, 1};
constexpr Color kTitle{1, 0.85f, 0.3f, 1};
constexpr Color kPrimary{0.20f, 0.45f, 0.85f, 1};
constexpr Color kSecondary{0.25f, 0.27f, 0.33f, 0.95f};
constexpr Color kRow{0.16f, 0.18f, 0.27f, 1};
constexpr Color kBar{0.98f, 0.82f, 0.25f, 1};
constexpr Color kPlotBack{0.10f, 0.12f, 0.20f, 1};
constexpr Color kDimText{0.7f, 0.75f, 0.85f, 1};

constexpr int kFigureLines = 7;
constexpr float kPlotHeight = 500;
constexpr float kBarWidth = 18;
// Portrait: the figures in a column under the title, the plot under them. Landscape: the figures
// on the left, the plot on the right.
constexpr float kFiguresTop = 250, kFigureStep = 92;
constexpr Vec2 kFigure{980, 80};
constexpr float kWideFiguresTop = 230, kWideFigureStep = 84;
constexpr Vec2 kWideFigure{940, 74};
constexpr float kFigureFont = 46;  // the longest line fits whole in both orientations
// Distance of either column's centre from the middle. The 940 wide figures span -940 to 0 and the
// 860 wide plot spans 40 to 900, so widening either one can make them meet.
constexpr float kWideColumnX = 470;
// Three of these with gaps of 30 reach 510 to either side of the middle, which just fits the 540
// that portrait offers.
constexpr Vec2 kButton{320, 120};
constexpr float kButtonsBottom = 110;
constexpr Vec2 kWideButton{380, 110};
constexpr float kWideButtonsBottom = 95;

GameObject* screenPanel(Engine& e, GameObject* canvas, const std::string& name) {
    GameObject* p = ui::panel(e, canvas, name, ui::Rect::fill(), kScreen);
    // ui::panel rounds its corners, which on a full-screen panel would let whatever lies behind
    // show through at the corners.
    p->getComponent<Image>()->cornerRadius = 0;
    p->setActive(false);
    return p;
}

Text* title(Engine& e, GameObject* panel, const std::string& name, const std::string& value) {
    Text* t = ui::text(e, panel, name, value, ui::Rect::at({0.5f, 1}, {0, -120}, {900, 120}), 80, kTitle);
    ui::landscape(t, ui::Rect::at({0.5f, 1}, {0, -90}, {1200, 110}));
    // Shrinks a long title to its box, which matters for the stored game, whose title is still
    // empty here.
    t->bestFit = true;
    return t;
}

// A button along the bottom edge, `slot` -1, 0 or 1 from the middle.
Button* bottomButton(Engine& e, GameObject* panel, const std::string& name, const std::string& label,
                     float slot, Color color, std::function<void()> action) {
    // Half slots work too: -0.5 and 0.5 put a pair at x -175 and 175 in portrait, 30 apart and
    // centred.
    Button* b = ui::button(e, panel, name, label,
                           ui::Rect::at({0.5f, 0}, {slot * (kButton.x + 30), kButtonsBottom}, kButton), color,
                           std::move(action));
    ui::landscape(b, ui::Rect::at({0.5f, 0}, {slot * (kWideButton.x + 60), kWideButtonsBottom}, kWideButton));
    return b;
}

void buildStats(Engine& e, GameObject* canvas, StatsScreen* s) {
    GameObject* panel = screenPanel(e, canvas, "StatsPanel");
    title(e, panel, "StatsTitle", "Stats");
    for (int i = 0; i < kFigureLines; ++i) {
        const float n = static_cast<float>(i);
        Text* t =
            ui::text(e, panel, "StatsFigure" + std::to_string(i + 1), "",
                     ui::Rect::at({0.5f, 1}, {0, -kFiguresTop - kFigureStep * n}, kFigure), kFigureFont);
        ui::landscape(
            t, ui::Rect::at({0.5f, 1}, {-kWideColumnX, -kWideFiguresTop - kWideFigureStep * n}, kWideFigure));
        t->bestFit = true;
        s->Figures.push_back(t);
    }
    // 250 + 92 * 7 = 894, one step below the centre of the seventh line. The caption then covers
    // 894 to 954 from the top, and the plot 974 to 1494.
    const float plotTop = kFiguresTop + kFigureStep * kFigureLines;
    Text* caption = ui::text(e, panel, "PlotCaption", "Last 30 games",
                             ui::Rect::at({0.5f, 1}, {0, -plotTop - 30}, {960, 60}), 40, kDimText);
    ui::landscape(caption, ui::Rect::at({0.5f, 1}, {kWideColumnX, -kWideFiguresTop}, {860, 60}));
    s->PlotCaption = caption;
    GameObject* plot =
        ui::panel(e, panel, "TotalsPlot",
                  ui::Rect::at({0.5f, 1}, {0, -plotTop - 80 - kPlotHeight / 2 - 10}, {960, kPlotHeight + 20}),
                  kPlotBack);
    ui::landscape(plot, ui::Rect::at({0.5f, 1}, {kWideColumnX, -kWideFiguresTop - 50 - kPlotHeight / 2 - 10},
                                     {860, kPlotHeight + 20}));
    // Keeps the backdrop from taking touches, as it has nothing to press.
    plot->getComponent<Image>()->raycastTarget = false;
    // The inset of 10 on every side undoes the 20 added to the plot's height, so the bars' area is
    // exactly kPlotHeight tall.
    GameObject* bars = ui::node(e, plot, "Bars", ui::Rect::fill(10));
    for (std::size_t i = 0; i < PlayerStats::kRecentGames; ++i) {
        // The middle of the bar's slot as a fraction of the width; with 30 games the first bar
        // stands at 0.5 / 30, about 0.017. Being a fraction, it suits the 960 wide portrait plot
        // and the 860 wide landscape one without a second placement.
        const float x = (static_cast<float>(i) + 0.5f) / static_cast<float>(PlayerStats::kRecentGames);
        // Both anchors sit on the bottom edge and the pivot is the bar's foot, so the bar starts
        // with no height and grows upwards when its size is raised.
        GameObject* bar = ui::panel(e, bars, "TotalBar" + std::to_string(i + 1),
                                    {{x, 0}, {x, 0}, {0, 0}, {kBarWidth, 0}, {0.5f, 0}}, kBar);
        bar->getComponent<Image>()->cornerRadius = 3;
        bar->setActive(false);
        s->Bars.push_back(bar->getComponent<RectTransform>());
    }
    s->EmptyPlotText = ui::text(e, plot, "EmptyPlotText", "No games yet",
                                ui::Rect::at({0.5f, 0.5f}, {0, 0}, {700, 90}), 52, kDimText);
    // The height at which a bar just fills the area inside the plot's margin.
    s->PlotHeight = kPlotHeight;
    bottomButton(e, panel, "HistoryButton", "History", -0.5f, kPrimary, [s] { s->ShowHistory(); });
    bottomButton(e, panel, "StatsCloseButton", "Close", 0.5f, kSecondary, [s] { s->CloseStats(); });
    s->StatsPanel = panel;
}

void buildHistory(Engine& e, GameObject* canvas, StatsScreen* s) {
    GameObject* panel = screenPanel(e, canvas, "HistoryPanel");
    title(e, panel, "HistoryTitle", "History");
    for (int i = 0; i < kHistoryRowsPerPage; ++i) {
        const float n = static_cast<float>(i);
        // The label is a space because ui::button makes no label child for an empty string, and
        // the row needs one to show a game. The listener passes the row's place on the page, 0 to
        // 4, not a position in the whole history.
        Button* row = ui::button(e, panel, "HistoryRow" + std::to_string(i + 1), " ",
                                 ui::Rect::at({0.5f, 1}, {0, -280 - 175 * n}, {980, 140}), kRow,
                                 [s, i] { s->OpenGame(i); });
        ui::landscape(row, ui::Rect::at({0.5f, 1}, {0, -230 - 130 * n}, {1500, 110}));
        // Rows start hidden, so a page with fewer than five games shows no blank buttons.
        row->gameObject().setActive(false);
        s->HistoryRows.push_back(row);
    }
    s->EmptyHistoryText = ui::text(e, panel, "EmptyHistoryText", "No games yet",
                                   ui::Rect::at({0.5f, 0.5f}, {0, 0}, {800, 100}), 56, kDimText);
    s->PageText =
        ui::text(e, panel, "HistoryPageText", "", ui::Rect::at({0.5f, 0}, {0, 250}, {600, 70}), 44, kDimText);
    ui::landscape(s->PageText.get(), ui::Rect::at({0.5f, 0}, {0, 205}, {600, 60}));
    // Previous and Next are kept in the component, unlike Back, so that it can reach them as the
    // page changes.
    s->PreviousButton =
        bottomButton(e, panel, "HistoryPrevious", "Previous", -1, kSecondary, [s] { s->PreviousPage(); });
    bottomButton(e, panel, "HistoryBack", "Back", 0, kSecondary, [s] { s->CloseHistory(); });
    s->NextButton = bottomButton(e, panel, "HistoryNext", "Next", 1, kSecondary, [s] { s->NextPage(); });
    s->HistoryPanel = panel;
}

void buildGame(Engine& e, GameObject* canvas, StatsScreen* s) {
    GameObject* panel = screenPanel(e, canvas, "StoredGamePanel");
    s->GameTitle = title(e, panel, "StoredGameTitle", "");
    s->GameResultText =
        ui::text(e, panel, "StoredGameResult", "", ui::Rect::at({0.5f, 1}, {0, -240}, {980, 80}), 50);
    ui::landscape(s->GameResultText.get(), ui::Rect::at({0.5f, 1}, {0, -190}, {1200, 70}));
    s->GameResultText->bestFit = true;
    // A bare node without an Image: it draws nothing and gives both sheets one parent the size of
    // the panel.
    GameObject* sheets = ui::node(e, panel, "StoredSheets", ui::Rect::fill());
    s->PlayerSheet = buildScoreSheet(e, sheets, "StoredPlayerSheet", "", 320);
    s->OpponentSheet = buildScoreSheet(e, sheets, "StoredOpponentSheet", "", 500);
    bottomButton(e, panel, "StoredGameBack", "Back", 0, kSecondary, [s] { s->CloseGame(); });
    s->GamePanel = panel;
}

}  // namespace

StatsScreen* buildStatsScreens(Engine& e, GameObject* canvas) {
    // The component sits on an object of its own outside the panels, so hiding a panel does not
    // deactivate it.
    GameObject* o = e.createObject("StatsScreen");
    auto* s = o->addComponent<StatsScreen>();
    buildStats(e, canvas, s);
    buildHistory(e, canvas, s);
    buildGame(e, canvas, s);
    return s;
}

}  // namespace rv::scenes
