// The stats screen, the history list and a stored game's sheet, opened from the main menu's
// "Stats" button. Each shows what the device's history holds when it is opened; a device
// without a history shows an empty one. The scene authors the panels, texts, bars and rows.
#pragma once

#include <vector>

#include "lane/score_sheet.h"
#include "platform/core/component.h"
#include "platform/core/game_object.h"
#include "platform/core/ref.h"
#include "platform/history/history.h"
#include "platform/ui/widgets.h"

namespace rv {

class StatsScreen : public Component {
  public:
    Ref<GameObject> StatsPanel;
    // Best score, average, strikes, spares, games per mode, against the computer, online.
    std::vector<Ref<Text>> Figures;
    Ref<Text> EmptyPlotText;
    Ref<Text> PlotCaption;  // names the plot's scale
    // One bar per recent game, oldest on the left; a bar's full height is PlotHeight.
    std::vector<Ref<RectTransform>> Bars;
    float PlotHeight = 500;
    float MinBarHeight = 6;

    Ref<GameObject> HistoryPanel;
    std::vector<Ref<Button>> HistoryRows;  // newest game at the top
    Ref<Text> PageText;
    Ref<Text> EmptyHistoryText;
    Ref<Button> PreviousButton;
    Ref<Button> NextButton;

    Ref<GameObject> GamePanel;
    Ref<Text> GameTitle;
    Ref<Text> GameResultText;
    Ref<PlayerScoreTable> PlayerSheet;
    Ref<PlayerScoreTable> OpponentSheet;

    void ShowStats();
    void CloseStats();
    void ShowHistory();
    void CloseHistory();
    void NextPage();
    void PreviousPage();
    // Opens the game of the history row `row` on the page shown.
    void OpenGame(int row);
    void CloseGame();
    // The back key: closes the topmost of the stored sheet, the history list and the stats
    // screen; false when none of them is open.
    bool Back();

    int page() const { return page_; }

  private:
    void showPage();
    std::vector<StoredGame> games_;  // newest first, as the list shows them
    int page_ = 0;
};

// Writes a stored sheet into an on-screen one: a cell without a throw shows "-" (the third
// throw's cell stays empty), every round its total, and the grand total.
void showStoredSheet(PlayerScoreTable* sheet, const StoredSheet& s);

// "24 Dec 2026 10:31" in the device's time zone.
std::string playedAtText(std::int64_t secondsSince1970);

}  // namespace rv
