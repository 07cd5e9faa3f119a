/*
 * Lays out condition settings as aligned text columns, with fieldLine relying on paddedOrCut for
 * the label's fixed width.
 */
#include "helper/cli/condition_report.h"

#include "platform/text.h"

using namespace ledger;

namespace cli {

std::string paddedOrCut(std::string_view text, std::size_t width) {
    const std::vector<std::string> characters = platform::graphemeClusters(text);
    std::string result;
    // Counts whole characters, not bytes, so accented text stays aligned. At width 20, "Ink" gains
    // 17 spaces and a 25-character label loses its last 5.
    for (std::size_t index = 0; index < characters.size() && index < width; ++index) result += characters[index];
    if (characters.size() < width) result.append(width - characters.size(), ' ');
    return result;
}

std::string fieldLine(const PrintCondition::Field& field) {
    const char mark = field.source == PrintCondition::FieldSource::userDeclared ? '*' : ' ';
    return std::string("  ") + mark + " " + paddedOrCut(field.label, 20) + " " + field.value;
}

}  // namespace cli
