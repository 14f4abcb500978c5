#include "scenes/lane_ui.h"

#include <cmath>

#include "frontend/first_throw_hint.h"
#include "lane/round.h"
#include "scenes/sprite_painter.h"
#include "scenes/ui_builder.h"

namespace rv::scenes {

namespace {

constexpr Color kSheetBack{0.08f, 0.10f, 0.16f, 0.88f};
constexpr Color kCell{0.96f, 0.96f, 0.94f, 1.0f};
constexpr Color kInk{0.08f, 0.08f, 0.10f, 1.0f};
constexpr Color kPanelBack{0.06f, 0.07f, 0.12f, 0.94f};
constexpr Color kButton{0.20f, 0.45f, 0.85f, 1.0f};
constexpr Color kButtonDark{0.25f, 0.27f, 0.33f, 0.92f};
// Behind a card that holds the game: covers the whole screen, so no press reaches the lane.
constexpr Color kHoldBackdrop{0, 0, 0, 0.45f};
constexpr float kSheetWidth = 1060;
constexpr float kNameWidth = 136;
constexpr float kTotalWidth = 100;
// The tenth round's box holds three throws, so it is this much wider than the others.
constexpr float kLastRoundWidth = 1.5f;
// Big enough for "10" on one line in every throw cell.
constexpr float kThrowFont = 25;
constexpr float kNameFont = 30;
constexpr float kNameMinFont = 22;  // a longer name is cut short rather than shrunk further
// The sheet area slides this far up when the sheet is closed: past the lower of two sheets.
constexpr float kSheetHiddenOffset = kSecondSheetTop + kSheetHeight + 40;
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

// A full-screen layer, hidden, for a card that holds the game while it is up.
GameObject* holdingLayer(Engine& e, GameObject* canvas, const std::string& name) {
    GameObject* layer = ui::panel(e, canvas, name, ui::Rect::fill(), kHoldBackdrop);
    layer->getComponent<Image>()->cornerRadius = 0;
    layer->setActive(false);
    return layer;
}

// A pointing hand, its fingertip at the top-left corner of the picture.
SpriteRef hintFingerSprite() {
    static const SpriteRef s = [] {
        constexpr int w = 96, h = 128;
        const Color skin{1, 0.86f, 0.72f, 1}, edge{0.15f, 0.12f, 0.12f, 0.9f};
        SpritePainter p("HintFinger", w, h);
        auto hand = [&](float grow, Color c) {
            p.line({14, 14}, {34, 60}, 22 + grow, c);                               // the finger
            p.roundedRect({22 - grow, 52 - grow}, {84 + grow, 120 + grow}, 22, c);  // the fist
            p.line({52, 60}, {60, 84}, 18 + grow, c);
            p.line({66, 64}, {74, 88}, 18 + grow, c);
        };
        hand(6, edge);
        hand(0, skin);
        return p.finish();
    }();
    return s;
}

// A ring: the ghost of the ball that the hint bowls.
SpriteRef hintGhostSprite() {
    static const SpriteRef s = [] {
        constexpr int n = 128;
        SpritePainter p("HintGhost", n, n);
        constexpr int kSegments = 64;
        constexpr float kPi = 3.14159265f;
        const float r = n / 2.0f - 6;
        for (int i = 0; i < kSegments; ++i) {
            const float a0 = 2 * kPi * static_cast<float>(i) / kSegments;
            const float a1 = 2 * kPi * static_cast<float>(i + 1) / kSegments;
            p.line({n / 2.0f + r * std::cos(a0), n / 2.0f + r * std::sin(a0)},
                   {n / 2.0f + r * std::cos(a1), n / 2.0f + r * std::sin(a1)}, 8, {1, 1, 1, 1});
        }
        return p.finish();
    }();
    return s;
}

void buildFirstThrowHint(Engine& e, GameObject* canvas) {
    GameObject* hintObj = ui::node(e, canvas, "FirstThrowHint", ui::Rect::fill());
    auto* hint = hintObj->addComponent<FirstThrowHint>();
    auto picture = [&](const char* name, SpriteRef sprite, Vec2 size) {
        GameObject* o = ui::node(e, hintObj, name, ui::Rect::at({0.5f, 0.5f}, {0, 0}, size));
        auto* img = o->addComponent<Image>();
        img->sprite = std::move(sprite);
        img->raycastTarget = false;  // the ball under it stays the player's to take
        img->preserveAspect = true;
        return img;
    };
    hint->GhostImage = picture("HintGhost", hintGhostSprite(), {120, 120});
    hint->Ghost = hint->GhostImage->gameObject().getComponent<RectTransform>();
    hint->FingerImage = picture("HintFinger", hintFingerSprite(), {135, 180});
    hint->Finger = hint->FingerImage->gameObject().getComponent<RectTransform>();
}

// One of the two buttons along the bottom of a match panel.
struct Choice {
    std::string name;
    std::string label;
    Color color;
    std::function<void()> action;
};

// Two choices side by side along the bottom of a match panel, the first on the left.
void twoChoices(Engine& e, GameObject* panel, const Choice& left, const Choice& right) {
    for (int side : {-1, 1}) {
        const Choice& c = side < 0 ? left : right;
        const float x = kPanelButtonsX * static_cast<float>(side);
        Button* b =
            ui::button(e, panel, c.name, c.label,
                       ui::Rect::at({0.5f, 0}, {x, kPanelButtonsBottom}, kPanelButton), c.color, c.action);
        ui::landscape(b, ui::Rect::at({0.5f, 0}, {x, kWidePanelButtonsBottom}, kPanelButton));
    }
}

// "Play again" and "Menu" side by side along the bottom of a match panel.
void panelChoices(Engine& e, GameObject* panel, const std::string& prefix, LevelManager* level) {
    twoChoices(e, panel, {prefix + "Restart", "Play again", kButton, [level] { level->Restart(); }},
               {prefix + "Menu", "Menu", kButtonDark, [level] { level->MainMenu(); }});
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
        ui::Rect{{0, 0}, {0, 1}, {pad + kNameWidth / 2, 0}, {kNameWidth, -2 * pad}}, kNameFont, {1, 1, 1, 1});
    sheet->PlayerNameText->bestFit = true;
    sheet->PlayerNameText->minFontSize = kNameMinFont;
    const float boxesWidth = kSheetWidth - kNameWidth - kTotalWidth - 4 * pad;
    const float unitW = boxesWidth / (static_cast<float>(kRoundsPerGame - 1) + kLastRoundWidth);
    const float x0 = kNameWidth + 2 * pad;
    for (int i = 0; i < kRoundsPerGame; ++i) {
        const bool last = i == kLastRound;
        const float boxW = last ? unitW * kLastRoundWidth : unitW;
        const float left = x0 + unitW * static_cast<float>(i);
        GameObject* frame = ui::node(
            e, sheetObj, name + "Round" + std::to_string(i + 1),
            ui::Rect{
                {0, 1}, {0, 1}, {left + boxW / 2, -kSheetHeight / 2}, {boxW - 4, kSheetHeight - 2 * pad}});
        ui::text(e, frame, "Number", std::to_string(i + 1), ui::Rect{{0, 1}, {1, 1}, {0, -12}, {0, 24}}, 24,
                 {0.7f, 0.75f, 0.85f, 1});
        const int throwCells = last ? 3 : 2;
        const float cw = (boxW - 4) / (last ? 3.0f : 2.0f);
        RoundUI row;
        Text* throws[3] = {nullptr, nullptr, nullptr};
        for (int k = 0; k < throwCells; ++k) {
            float x = cw * static_cast<float>(k);
            throws[k] =
                cell(e, frame, "Throw" + std::to_string(k + 1), {x + 1, 26}, {cw - 2, 44}, kThrowFont);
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
    laneButton("RestartButton", "Restart", 0, [level] { level->AskRestart(); });
    laneButton("MenuButton", "Menu", kLaneButtonsX, [level] { level->MainMenu(); });
    buildFirstThrowHint(e, out.canvas);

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

    // Pause: a column of three in portrait, a row of three in landscape, on a backdrop that takes
    // every press the card does not.
    GameObject* pause = holdingLayer(e, out.canvas, "PausePanel");
    GameObject* pauseCard = matchPanel(e, pause, "PauseCard", "Paused", &body);
    pauseCard->setActive(true);
    body->text = "";
    level->PausePanel = pause;
    struct Choice {
        const char* name;
        const char* label;
        Color color;
        void (LevelManager::*action)();
    } choices[] = {{"ResumeButton", "Resume", kButton, &LevelManager::PauseGame},
                   {"PauseRestart", "Restart", kButtonDark, &LevelManager::AskRestart},
                   {"PauseMenu", "Main menu", kButtonDark, &LevelManager::MainMenu}};
    for (int i = 0; i < 3; ++i) {
        const Choice& c = choices[i];
        const float step = static_cast<float>(i - 1);
        Button* b = ui::button(e, pauseCard, c.name, c.label,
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

    // Last, so it stands over the pause card it may be asked from.
    GameObject* confirm = holdingLayer(e, out.canvas, "RestartConfirmPanel");
    GameObject* confirmCard = matchPanel(e, confirm, "RestartConfirmCard", "Restart?", &body);
    confirmCard->setActive(true);
    body->text = "The game in progress will be lost.";
    twoChoices(e, confirmCard,
               {"RestartConfirmYes", "Yes", kButtonDark, [level] { level->ConfirmRestart(); }},
               {"RestartConfirmNo", "No", kButton, [level] { level->CancelRestart(); }});
    level->RestartConfirmPanel = confirm;
    return out;
}

}  // namespace rv::scenes
