/*
 * Writes values into the score sheet's text fields, skipping fields that are not set, so a partly
 * wired sheet still works.
 */
#include "lane/score_sheet.h"

#include <string>

namespace rv {

void writeNumber(const Ref<Text>& text, int value) {
    if (Text* t = text.get()) t->text = std::to_string(value);
}

void writeText(const Ref<Text>& text, const std::string& value) {
    if (Text* t = text.get()) t->text = value;
}

// Dashes mark cells not yet bowled, which a 0 would not tell from a miss.
void clearScoreSheet(PlayerScoreTable* sheet) {
    if (!sheet) return;
    for (auto& row : sheet->Table) {
        writeText(row.Frame_1_Text, "-");
        writeText(row.Frame_2_Text, "-");
        writeText(row.RoundTotalText, "-");
    }
}

}  // namespace rv
