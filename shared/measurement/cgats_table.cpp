#include "shared/measurement/cgats_table.h"

#include "platform/numbers.h"
#include "shared/measurement/reading_checks.h"

#include <algorithm>

namespace measurement {

namespace {

// The line's first field, quotes and all; empty for a blank line.
std::string keyword(const std::vector<std::string>& fields) {
    return fields.empty() ? std::string() : fields.front();
}

// The count after a keyword; none, with `refusal` set, when it is missing or no whole number.
std::optional<std::size_t> count(const std::vector<std::string>& fields, std::size_t line,
                                 std::optional<ReadingRefusal>& refusal) {
    std::string word = fields.size() < 2 ? std::string() : fields[1];
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
    const auto value = platform::parseInteger(word);
    if (!value || *value < 0) {
        if (!refusal) refusal = reading_checks::badCount(line, keyword(fields), word);
        return std::nullopt;
    }
    return static_cast<std::size_t>(*value);
}

}  // namespace

std::int64_t CgatsTable::column(std::string_view name) const {
    const auto found = std::find(fieldNames.begin(), fieldNames.end(), name);
    return found == fieldNames.end() ? -1 : static_cast<std::int64_t>(found - fieldNames.begin());
}

std::optional<CgatsTable> CgatsTable::read(const std::vector<std::string>& lines,
                                           std::optional<ReadingRefusal>& refusal) {
    CgatsTable table;
    std::optional<std::size_t> dataStart;
    std::size_t declaredSetsLine = 0;
    bool haveFormat = false;
    for (std::size_t k = 0; k < lines.size() && !dataStart; ++k) {
        const auto fields = reading_checks::fields(lines[k]);
        const std::string word = keyword(fields);
        if (word == "NUMBER_OF_FIELDS") {
            table.declaredFields = count(fields, k + 1, refusal);
        } else if (word == "NUMBER_OF_SETS") {
            table.declaredSets = count(fields, k + 1, refusal);
            declaredSetsLine = k + 1;
        } else if (word.starts_with("BEGIN_DATA_FORMAT") && !haveFormat) {
            haveFormat = true;
            // Names up to END_DATA_FORMAT; without one, the next line holds them.
            std::size_t end = k + 1;
            while (end < lines.size() && !keyword(reading_checks::fields(lines[end])).starts_with("END_DATA_FORMAT") &&
                   !keyword(reading_checks::fields(lines[end])).starts_with("BEGIN_DATA"))
                ++end;
            const bool closed =
                end < lines.size() && keyword(reading_checks::fields(lines[end])).starts_with("END_DATA_FORMAT");
            const std::size_t last = closed ? end : std::min(k + 2, lines.size());
            for (std::size_t n = k + 1; n < last; ++n)
                for (auto& name : reading_checks::fields(lines[n])) table.fieldNames.push_back(std::move(name));
            k = closed ? end : k + 1;
        } else if (word.starts_with("BEGIN_DATA") && !word.starts_with("BEGIN_DATA_FORMAT")) {
            dataStart = k + 1;
        }
    }
    if (refusal) return std::nullopt;
    if (!haveFormat || table.fieldNames.empty() || !dataStart) return std::nullopt;

    bool ended = false;
    std::size_t lastLine = *dataStart;
    for (std::size_t k = *dataStart; k < lines.size(); ++k) {
        auto fields = reading_checks::fields(lines[k]);
        if (fields.empty()) continue;
        if (fields.front().starts_with("END_DATA")) {
            ended = true;
            break;
        }
        lastLine = k + 1;
        if (table.declaredSets && table.rows.size() == *table.declaredSets) continue;  // beyond the declared count
        table.rows.push_back(std::move(fields));
        table.rowLines.push_back(k + 1);
    }
    if (table.declaredSets && table.rows.size() < *table.declaredSets) {
        refusal = reading_checks::shortFile(declaredSetsLine, *table.declaredSets, table.rows.size());
        return std::nullopt;
    }
    if (!ended) {
        refusal = reading_checks::noEndOfData(lastLine);
        return std::nullopt;
    }
    const std::size_t expected = table.declaredFields.value_or(table.fieldNames.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        if (table.rows[r].size() != expected) {
            refusal = reading_checks::incompleteRow(table.rowLines[r], lines[table.rowLines[r] - 1],
                                                    table.rows[r].size(), expected);
            return std::nullopt;
        }
    return table;
}

}  // namespace measurement
