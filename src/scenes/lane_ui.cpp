#include "scenes/lane_ui.h"

#include "lane/round.h"
#include "scenes/ui_builder.h"

namespace rv::scenes {

namespace {

constexpr Color kSheetBack{0.08f, 0.10f, 0.16f, 0.88f};
constexpr Color kCell{0.96f, 0.96f, 0.94f, 1.0f};
constexpr Color kInk{0.08f, 0.08f, 0.10f, 1.0f};
constexpr Color kPanelBack{0.06f, 0.07f, 0.12f, 0.94f};
constexpr Color kButton{0.20f, 0.45f, 0.85f, 1.0f};
constexpr Color kButtonDark{0.25f, 0.27f, 0.33f, 0.92f};
constexpr float kSheetWidth = 1060;
constexpr float kSheetHeight = 150;
constexpr float kNameWidth = 150;
constexpr float kTotalWidth = 110;
// The sheet area slides this far up, out of view, when the sheet is closed.
constexpr float kSheetHiddenOffset = 320;
constexpr float kSheetSlideSeconds = 0.4f;

Text* cell(Engine& e, GameObject* parent, const std::string& name, Vec2 topLeft, Vec2 size, float font) {
    // Cells are positioned from the parent's top-left corner.
    ui::Rect r{{0, 1}, {0, 1}, {topLeft.x + size.x / 2, -topLeft.y - size.y / 2}, size, {0.5f, 0.5f}};
    GameObject* box = ui::panel(e, parent, name + "Box", r, kCell);
    if (auto* img = box->getComponent<Image>()) img->cornerRadius = 2;
    return ui::text(e, box, name, "", ui::Rect::fill(), font, kInk);
}

// The match panels sit below the score sheets and above the lane buttons. Portrait has room for
// a tall card; landscape is short, so its card is wide and low, and a column of buttons there
// becomes a row.
constexpr Vec2 kPanelSize{860, 640};
constexpr float kPanelY = -60;
constexpr Vec2 kWidePanelSize{1000, 520};
constexpr float kWidePanelY = -90;
constexpr Vec2 kPanelButton{340, 120};
constexpr float kPanelButtonsX = 200;
constexpr float kPanelButtonsBottom = 120;
constexpr float kWidePanelButtonsBottom = 100;
constexpr Vec2 kLaneButton{300, 110};
constexpr float kLaneButtonsX = 350;
constexpr float kLaneButtonsBottom = 90;
// Above the lane buttons on the right: clear of the ball on the approach in both orientations.
constexpr Vec2 kReplayButton{300, 110};
constexpr Vec2 kReplayButtonFromCorner{190, 230};
constexpr Vec2 kWideReplayButtonFromCorner{190, 90};

GameObject* matchPanel(Engine& e, GameObject* canvas, const std::string& name, const std::string& title,
                       Text** body) {
    GameObject* p =
        ui::panel(e, canvas, name, ui::Rect::at({0.5f, 0.5f}, {0, kPanelY}, kPanelSize), kPanelBack);
    ui::landscape(p, ui::Rect::at({0.5f, 0.5f}, {0, kWidePanelY}, kWidePanelSize));
    Text* t = ui::text(e, p, name + "Title", title, ui::Rect::at({0.5f, 1}, {0, -110}, {800, 120}), 84,
                       {1, 0.85f, 0.3f, 1});
    ui::landscape(t, ui::Rect::at({0.5f, 1}, {0, -85}, {900, 110}));
    *body = ui::text(e, p, name + "Text", "", ui::Rect::at({0.5f, 0.5f}, {0, 10}, {800, 240}), 56);
    (*body)->bestFit = true;  // the game writes what it likes here; it must stay inside the card
    ui::landscape(*body, ui::Rect::at({0.5f, 0.5f}, {0, 20}, {900, 190}));
    p->setActive(false);
    return p;
}

// "Play again" and "Menu" side by side along the bottom of a match panel.
void panelChoices(Engine& e, GameObject* panel, const std::string& prefix, LevelManager* level) {
    for (int side : {-1, 1}) {
        const bool again = side < 0;
        const float x = kPanelButtonsX * static_cast<float>(side);
        Button* b = ui::button(e, panel, prefix + (again ? "Restart" : "Menu"), again ? "Play again" : "Menu",
                               ui::Rect::at({0.5f, 0}, {x, kPanelButtonsBottom}, kPanelButton),
                               again ? kButton : kButtonDark, [level, again] {
                                   if (again)
                                       level->Restart();
                                   else
                                       level->MainMenu();
                               });
        ui::landscape(b, ui::Rect::at({0.5f, 0}, {x, kWidePanelButtonsBottom}, kPanelButton));
    }
}

}  // namespace

PlayerScoreTable* buildScoreSheet(Engine& e, GameObject* parent, const std::string& name,
                                  const std::string& playerName, float top) {
    ui::Rect area{
        {0.5f, 1}, {0.5f, 1}, {0, -top - kSheetHeight / 2}, {kSheetWidth, kSheetHeight}, {0.5f, 0.5f}};
    GameObject* sheetObj = ui::panel(e, parent, name, area, kSheetBack);
    auto* sheet = sheetObj->addComponent<PlayerScoreTable>();

    const float pad = 6;
    sheet->PlayerNameText = ui::text(
        e, sheetObj, name + "Name", playerName,
        ui::Rect{{0, 0}, {0, 1}, {pad + kNameWidth / 2, 0}, {kNameWidth, -2 * pad}}, 30, {1, 1, 1, 1});
    sheet->PlayerNameText->bestFit = true;
    const float boxesWidth = kSheetWidth - kNameWidth - kTotalWidth - 4 * pad;
    const float boxW = boxesWidth / kRoundsPerGame;
    const float x0 = kNameWidth + 2 * pad;
    for (int i = 0; i < kRoundsPerGame; ++i) {
        GameObject* frame = ui::node(e, sheetObj, name + "Round" + std::to_string(i + 1),
                                     ui::Rect{{0, 1},
                                              {0, 1},
                                              {x0 + boxW * (static_cast<float>(i) + 0.5f), -kSheetHeight / 2},
                                              {boxW - 4, kSheetHeight - 2 * pad}});
        ui::text(e, frame, "Number", std::to_string(i + 1), ui::Rect{{0, 1}, {1, 1}, {0, -12}, {0, 24}}, 24,
                 {0.7f, 0.75f, 0.85f, 1});
        const bool last = i == kLastRound;
        const int throwCells = last ? 3 : 2;
        const float cw = (boxW - 4) / (last ? 3.0f : 2.0f);
        RoundUI row;
        Text* throws[3] = {nullptr, nullptr, nullptr};
        for (int k = 0; k < throwCells; ++k) {
            float x = cw * static_cast<float>(k);
            throws[k] = cell(e, frame, "Throw" + std::to_string(k + 1), {x + 1, 26}, {cw - 2, 44}, 30);
        }
        row.Frame_1_Text = throws[0];
        row.Frame_2_Text = throws[1];
        if (last) {
            row.Frame_3_text = throws[2];
        } else {
            // Rows 1-9 never show a third throw; the cell exists so every row has four texts.
            Text* hidden = ui::text(e, frame, "Throw3", "", ui::Rect::at({0.5f, 0.5f}, {0, 0}, {1, 1}), 1);
            hidden->gameObject().setActive(false);
            row.Frame_3_text = hidden;
        }
        row.RoundTotalText = cell(e, frame, "Total", {1, 74}, {boxW - 6, kSheetHeight - 2 * pad - 76}, 34);
        sheet->Table.push_back(row);
    }
    ui::Rect totalRect{{1, 0}, {1, 1}, {-pad - kTotalWidth / 2, 0}, {kTotalWidth, -2 * pad}};
    GameObject* totalBox = ui::panel(e, sheetObj, name + "TotalBox", totalRect, {0.98f, 0.82f, 0.25f, 1});
    sheet->GrandTotalScore = ui::text(e, totalBox, name + "GrandTotal", "0", ui::Rect::fill(), 44, kInk);
    return sheet;
}

ControllerPtr sheetAreaAnimation() {
    const Vec2 shown{0, 0}, hidden{0, kSheetHiddenOffset};
    auto clip = [](const char* name, Vec2 from, Vec2 to, float seconds) {
        auto c = std::make_shared<AnimationClip>();
        c->name = name;
        c->length = seconds;
        c->tracks.push_back(AnimationTrack::anchoredPosition("", {{0, from}, {seconds, to}}));
        return c;
    };
    auto ctl = std::make_shared<AnimatorController>();
    ctl->states.push_back({"Hidden", clip("SheetHidden", hidden, hidden, 0)});
    ctl->states.push_back({"Opened", clip("SheetIn", hidden, shown, kSheetSlideSeconds)});
    ctl->states.push_back({"Closed", clip("SheetOut", shown, hidden, kSheetSlideSeconds)});
    ctl->transitions.push_back({"", "Opened", "Open", true});
    ctl->transitions.push_back({"Opened", "Closed", "Open", false});
    return ctl;
}

LaneUi buildLaneUi(Engine& e, LevelManager* level) {
    LaneUi out;
    out.canvas = ui::canvas(e, "Canvas");
    out.sheetArea = ui::node(e, out.canvas, "SheetArea", ui::Rect::fill());
    out.announcements = ui::node(e, out.canvas, "Announcements", ui::Rect::fill());

    // Lane buttons along the bottom edge, clear of the ball on the approach.
    auto laneButton = [&](const std::string& name, const std::string& label, float x,
                          std::function<void()> fn) {
        ui::button(e, out.canvas, name, label, ui::Rect::at({0.5f, 0}, {x, kLaneButtonsBottom}, kLaneButton),
                   kButtonDark, std::move(fn));
    };
    laneButton("PauseButton", "Pause", -kLaneButtonsX, [level] { level->PauseGame(); });
    laneButton("RestartButton", "Restart", 0, [level] { level->Restart(); });
    laneButton("MenuButton", "Menu", kLaneButtonsX, [level] { level->MainMenu(); });

    Button* replay = ui::button(
        e, out.canvas, "ReplayButton", "Replay",
        ui::Rect::at({1, 0}, {-kReplayButtonFromCorner.x, kReplayButtonFromCorner.y}, kReplayButton),
        kButton);
    ui::landscape(
        replay,
        ui::Rect::at({1, 0}, {-kWideReplayButtonFromCorner.x, kWideReplayButtonFromCorner.y}, kReplayButton));
    replay->gameObject().setActive(false);
    out.replayButton = &replay->gameObject();
    // While the replay plays a clear layer takes every press; it says what is showing.
    out.replayLayer = ui::panel(e, out.canvas, "ReplayLayer", ui::Rect::fill(), {0, 0, 0, 0});
    out.replayLayer->getComponent<Image>()->cornerRadius = 0;
    Text* banner = ui::text(e, out.replayLayer, "ReplayBanner", "Replay  0.5x",
                            ui::Rect::at({0.5f, 0.5f}, {0, 300}, {700, 110}), 80, {1, 0.85f, 0.3f, 1});
    banner->outline = true;
    ui::landscape(banner, ui::Rect::at({0.5f, 0.5f}, {0, 180}, {700, 110}));
    out.replaySkip = ui::button(
        e, out.replayLayer, "ReplaySkip", "Skip",
        ui::Rect::at({1, 0}, {-kReplayButtonFromCorner.x, kReplayButtonFromCorner.y}, kReplayButton),
        kButtonDark);
    ui::landscape(
        out.replaySkip,
        ui::Rect::at({1, 0}, {-kWideReplayButtonFromCorner.x, kWideReplayButtonFromCorner.y}, kReplayButton));
    out.replayLayer->setActive(false);

    Text* body = nullptr;
    GameObject* gameOver = matchPanel(e, out.canvas, "GameOverPanel", "Game Over", &body);
    level->GameOverPanel = gameOver;
    level->PlayerScoreText = body;
    panelChoices(e, gameOver, "GameOver", level);

    // Pause: a column of three in portrait, a row of three in landscape.
    GameObject* pause = matchPanel(e, out.canvas, "PausePanel", "Paused", &body);
    body->text = "";
    level->PausePanel = pause;
    struct Choice {
        const char* name;
        const char* label;
        Color color;
        void (LevelManager::*action)();
    } choices[] = {{"ResumeButton", "Resume", kButton, &LevelManager::PauseGame},
                   {"PauseRestart", "Restart", kButtonDark, &LevelManager::Restart},
                   {"PauseMenu", "Main menu", kButtonDark, &LevelManager::MainMenu}};
    for (int i = 0; i < 3; ++i) {
        const Choice& c = choices[i];
        const float step = static_cast<float>(i - 1);
        Button* b = ui::button(e, pause, c.name, c.label,
                               ui::Rect::at({0.5f, 0.5f}, {0, -90 - 140 * step}, {500, 120}), c.color,
                               [level, action = c.action] { (level->*action)(); });
        ui::landscape(b, ui::Rect::at({0.5f, 0.5f}, {320 * step, -70}, {300, 120}));
    }

    struct Result {
        const char* name;
        const char* title;
        Ref<GameObject>* panel;
        Ref<Text>* text;
    };
    Result results[] = {
        {"YouWinPanel", "You Win!", &level->YouWinPanel_MP, &level->ScoreDetails_YouWin_MP},
        {"YouLosePanel", "You Lose", &level->YOuLosePanel_MP, &level->ScoreDetails_YouLose_MP},
        {"DrawPanel", "Draw", &level->DrawPanel_MP, &level->ScoreDetails_DrawPanel}};
    for (auto& r : results) {
        GameObject* p = matchPanel(e, out.canvas, r.name, r.title, &body);
        *r.panel = p;
        *r.text = body;
        panelChoices(e, p, r.name, level);
    }

    // No buttons here (the game moves on by itself), so the notice takes the whole card.
    GameObject* left = matchPanel(e, out.canvas, "PlayerLeftPanel", "Match Ended", &body);
    auto* bodyRect = body->gameObject().getComponent<RectTransform>();
    bodyRect->position = {0, -60};
    bodyRect->size = {800, 380};
    ui::landscape(body, ui::Rect::at({0.5f, 0.5f}, {0, -60}, {900, 300}));
    level->PlayerLeftPanel = left;
    level->PlayerLeftText = body;
    return out;
}

}  // namespace rv::scenes
