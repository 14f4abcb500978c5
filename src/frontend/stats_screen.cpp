/*
 * Fills the stats, history and single-game panels from the device's stored games. ShowStats works
 * from a local copy, while ShowHistory keeps a reversed copy in games_ that showPage and OpenGame
 * both index through page_, so a row and the game it opens agree even if the history grows
 * meanwhile. The panels behave as a stack: each Close method also closes what lies above its
 * panel, while Back() takes off just one.
 */
#include "frontend/stats_screen.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "frontend/player_stats.h"
#include "platform/core/engine.h"

namespace rv {

namespace {

// The plot's top is the best total shown, rounded up to a step, so the bars use its height.
constexpr int kPlotStep = 50;
// Keeps low scores from filling the plot, and keeps the bar heights from being divided by zero.
constexpr int kLowestPlotTop = 100;

void show(const Ref<GameObject>& panel, bool on) {
    if (GameObject* p = panel.get()) p->setActive(on);
}

void setText(const Ref<Text>& t, const std::string& s) {
    if (Text* text = t.get()) text->text = s;
}

// Rounds to the nearest whole percent, halves upwards: 0.125 becomes "13%".
std::string percent(double rate) {
    return std::to_string(static_cast<int>(std::lround(rate * 100))) + "%";
}

std::string oneDecimal(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

std::string record(const Record& r) {
    return std::to_string(r.wins) + " won, " + std::to_string(r.losses) + " lost, " +
           std::to_string(r.draws) + " drawn";
}

std::string resultWord(GameResult r) {
    switch (r) {
        case GameResult::Win:
            return "Won";
        case GameResult::Loss:
            return "Lost";
        case GameResult::Draw:
            return "Draw";
        case GameResult::None:
            break;
    }
    return "";
}

// Two lines: when and what, then the score (and the opponent's, and the result).
std::string rowLabel(const StoredGame& g) {
    std::string s =
        playedAtText(g.playedAt) + "  " + modeName(g.mode) + "\n" + std::to_string(g.player.total);
    if (g.mode != GameMode::SinglePlayer)
        s += " : " + std::to_string(g.opponent.total) + " " + g.opponent.name + "  " + resultWord(g.result);
    return s;
}

// Looks only at the button's direct children and takes the first text found; null when there is
// none.
Text* labelOf(Button* b) {
    for (GameObject* c : b->gameObject().children())
        if (Text* t = c->getComponent<Text>()) return t;
    return nullptr;
}

}  // namespace

std::string playedAtText(std::int64_t secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[64];
    std::strftime(buf, sizeof buf, "%d %b %Y %H:%M", &local);
    return buf;
}

// Rounds are matched to rows by position and the shorter list ends the loop, so rows beyond the
// stored rounds keep what they showed before.
void showStoredSheet(PlayerScoreTable* sheet, const StoredSheet& s) {
    if (!sheet) return;
    writeText(sheet->PlayerNameText, s.name);
    for (std::size_t i = 0; i < sheet->Table.size() && i < s.rounds.size(); ++i) {
        const StoredRound& r = s.rounds[i];
        const RoundUI& row = sheet->Table[i];
        // The number of throws decides, not the pins, so a throw that knocked down nothing shows
        // "0" and one never made shows "-".
        writeText(row.Frame_1_Text, r.throws >= 1 ? std::to_string(r.frame1) : "-");
        writeText(row.Frame_2_Text, r.throws >= 2 ? std::to_string(r.frame2) : "-");
        writeText(row.Frame_3_text, r.throws >= 3 ? std::to_string(r.frame3) : "");
        writeNumber(row.RoundTotalText, r.total);
    }
    writeNumber(sheet->GrandTotalScore, s.total);
}

void StatsScreen::ShowStats() {
    History* h = History::of(engine());
    const std::vector<StoredGame> games = h ? h->games() : std::vector<StoredGame>{};
    const PlayerStats s = computeStats(games);
    // Tells an empty history, shown as "-", from games that really scored 0.
    const bool any = s.games > 0;
    // The order must match the order in which the scene lists Figures, as the two are paired by
    // index. The games line likewise expects perMode to hold single player, computer and online in
    // that order.
    const std::string lines[] = {
        "Best score: " + (any ? std::to_string(s.best) : "-"),
        "Average: " + (any ? oneDecimal(s.average) : "-"),
        "Strikes: " + (any ? percent(s.strikeRate) : "-"),
        "Spares: " + (any ? percent(s.spareRate) : "-"),
        "Games: " + std::to_string(s.perMode[0]) + " single, " + std::to_string(s.perMode[1]) +
            " computer, " + std::to_string(s.perMode[2]) + " online",
        "vs Computer: " + record(s.computer),
        "Online: " + record(s.online),
    };
    for (std::size_t i = 0; i < Figures.size() && i < std::size(lines); ++i)
        setText(Figures[i], lines[i]);

    const int most =
        s.recentTotals.empty() ? 0 : *std::max_element(s.recentTotals.begin(), s.recentTotals.end());
    // Integer division rounds up to the next step: a best of 183 gives (183 + 49) / 50 = 4, so the
    // top is 200. A best of 60 would give 100, the same as the minimum.
    const int top = std::max(kLowestPlotTop, (most + kPlotStep - 1) / kPlotStep * kPlotStep);
    setText(PlotCaption, "Last " + std::to_string(Bars.size()) + " games, 0 to " + std::to_string(top));
    for (std::size_t i = 0; i < Bars.size(); ++i) {
        RectTransform* bar = Bars[i].get();
        if (!bar) continue;
        const bool used = i < s.recentTotals.size();
        bar->gameObject().setActive(used);
        if (!used) continue;
        // A total of 150 under a top of 200 gives 0.75, which is 375 high with the default
        // PlotHeight. Negative totals count as 0, and MinBarHeight keeps such a bar visible.
        const float share = static_cast<float>(std::max(0, s.recentTotals[i])) / static_cast<float>(top);
        bar->size.y = std::max(MinBarHeight, share * PlotHeight);
    }
    if (Text* t = EmptyPlotText.get()) t->gameObject().setActive(!any);
    show(StatsPanel, true);
}

void StatsScreen::CloseStats() {
    CloseHistory();
    show(StatsPanel, false);
}

void StatsScreen::ShowHistory() {
    History* h = History::of(engine());
    // The history gives the oldest game first; reversing the copy lets index 0 be the newest, at
    // the top of page one.
    games_ = h ? h->games() : std::vector<StoredGame>{};
    std::reverse(games_.begin(), games_.end());
    page_ = 0;
    showPage();
    show(HistoryPanel, true);
}

void StatsScreen::CloseHistory() {
    CloseGame();
    show(HistoryPanel, false);
}

void StatsScreen::NextPage() {
    const int perPage = static_cast<int>(HistoryRows.size());
    // Moves on only if the next page would hold a game. With 25 games and 10 rows, page_ goes from
    // 1 to 2 since 20 < 25, but not to 3 since 30 is past the end.
    if (perPage > 0 && (page_ + 1) * perPage < static_cast<int>(games_.size())) ++page_;
    showPage();
}

void StatsScreen::PreviousPage() {
    if (page_ > 0) --page_;
    showPage();
}

void StatsScreen::showPage() {
    const int perPage = static_cast<int>(HistoryRows.size());
    const int count = static_cast<int>(games_.size());
    // Rounds up so that a part-filled page counts: 23 games in rows of 10 make 3 pages. An empty
    // list still counts as one page, which keeps the next button hidden.
    const int pages = perPage > 0 ? std::max(1, (count + perPage - 1) / perPage) : 1;
    for (int i = 0; i < perPage; ++i) {
        Button* row = HistoryRows[static_cast<std::size_t>(i)].get();
        if (!row) continue;
        const int index = page_ * perPage + i;
        // Rows past the end of the last page are hidden, and OpenGame refuses their numbers too.
        row->gameObject().setActive(index < count);
        if (index < count)
            if (Text* label = labelOf(row)) label->text = rowLabel(games_[static_cast<std::size_t>(index)]);
    }
    setText(PageText, count == 0 ? "" : "Page " + std::to_string(page_ + 1) + " of " + std::to_string(pages));
    if (Text* t = EmptyHistoryText.get()) t->gameObject().setActive(count == 0);
    if (Button* b = PreviousButton.get()) b->gameObject().setActive(page_ > 0);
    if (Button* b = NextButton.get()) b->gameObject().setActive(page_ + 1 < pages);
}

void StatsScreen::OpenGame(int row) {
    // Row 3 with page_ at 2 and 10 rows a page is game 23 of the newest-first list.
    const int index = page_ * static_cast<int>(HistoryRows.size()) + row;
    if (row < 0 || index >= static_cast<int>(games_.size())) return;
    const StoredGame& g = games_[static_cast<std::size_t>(index)];
    setText(GameTitle, modeName(g.mode) + "  " + playedAtText(g.playedAt));
    std::string result = g.player.name + " " + std::to_string(g.player.total);
    if (g.mode != GameMode::SinglePlayer)
        result +=
            " : " + std::to_string(g.opponent.total) + " " + g.opponent.name + "  " + resultWord(g.result);
    setText(GameResultText, result);
    showStoredSheet(PlayerSheet.get(), g.player);
    const bool two = g.mode != GameMode::SinglePlayer;
    if (PlayerScoreTable* o = OpponentSheet.get()) {
        // The sheet object is reused between games, so it has to be switched back on after a
        // single-player game hid it.
        o->gameObject().setActive(two);
        if (two) showStoredSheet(o, g.opponent);
    }
    show(GamePanel, true);
}

void StatsScreen::CloseGame() {
    show(GamePanel, false);
}

bool StatsScreen::Back() {
    // Listed from the topmost down, and the first one open ends the search, so a press uncovers
    // the panel beneath.
    for (const Ref<GameObject>* panel : {&GamePanel, &HistoryPanel, &StatsPanel})
        if (GameObject* p = panel->get(); p && p->activeSelf()) {
            p->setActive(false);
            return true;
        }
    return false;
}

}  // namespace rv
