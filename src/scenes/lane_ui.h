// UI pieces every lane scene shares: the score sheet, the match panels and the lane buttons.
#pragma once

#include <string>

#include "frontend/level_manager.h"
#include "lane/score_sheet.h"
#include "platform/anim/animator.h"
#include "platform/core/engine.h"

namespace rv::scenes {

// Where the sheets stand from the top of the sheet area: the only one, or the first and second
// of a two-bowler match.
inline constexpr float kSheetHeight = 150;
inline constexpr float kFirstSheetTop = 40;
inline constexpr float kSecondSheetTop = kFirstSheetTop + kSheetHeight + 10;

// A score sheet of ten rounds laid out like a bowling sheet: one box per round with small
// throw cells on top and the round total below, a name cell on the left, the grand total on the
// right. `top` is the distance of the sheet from the top of its parent, in reference pixels.
PlayerScoreTable* buildScoreSheet(Engine& e, GameObject* parent, const std::string& name,
                                  const std::string& playerName, float top);

struct LaneUi {
    GameObject* canvas = nullptr;
    GameObject* sheetArea = nullptr;      // slides in and out with the lane's "Open" animation
    GameObject* announcements = nullptr;  // where strike and spare announcements appear
    GameObject* replayButton = nullptr;   // "Replay", shown once a throw has been recorded
    GameObject* replayLayer = nullptr;    // over the lane while a replay plays, with its skip button
    Button* replaySkip = nullptr;
};

// The sheet area's animation: "Open" true slides the score sheet into view, false out of it.
ControllerPtr sheetAreaAnimation();

// The canvas with the sheet area, the announcement layer, the pause / restart / menu buttons and
// the panels, wired to `level`.
LaneUi buildLaneUi(Engine& e, LevelManager* level);

}  // namespace rv::scenes
