// The on-screen score sheet of one bowler: ten rows of four texts, a name and a grand total.
// It has no behaviour; the scoring operations and the match controllers write to it.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/ui/widgets.h"

namespace rv {

struct RoundUI {
    Ref<Text> Frame_1_Text;
    Ref<Text> Frame_2_Text;
    Ref<Text> Frame_3_text;
    Ref<Text> RoundTotalText;
};

class PlayerScoreTable : public Component {
  public:
    Ref<Text> PlayerNameText;
    Ref<Text> GrandTotalScore;
    std::vector<RoundUI> Table;
};

// Writes `value` in plain decimal; a missing text element is skipped.
void writeNumber(const Ref<Text>& text, int value);
void writeText(const Ref<Text>& text, const std::string& value);
// The start-of-scene state: "-" in the first-throw, second-throw and total cells of every row.
void clearScoreSheet(PlayerScoreTable* sheet);

}  // namespace rv
