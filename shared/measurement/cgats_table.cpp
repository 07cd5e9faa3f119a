/*
 * Turns the lines of a measurement table into L*a*b* readings in two stages. CgatsTable::read
 * walks the header up to BEGIN_DATA, then the rows, and hands back a table only when counts, end
 * marker and row widths agree. The caller then asks readingColumns where the readings stand and
 * passes the answer to readings or readingsOf, which convert row by row and give up at the first
 * bad one. Refusals travel through one optional passed by reference; a read that returns none and
 * leaves it empty means the lines are no such table, rather than a damaged one.
 */
#include "shared/measurement/cgats_table.h"

#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/measurement/reader_text.h"
#include "shared/measurement/reading_checks.h"

#include <algorithm>
#include <array>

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
    // A count may be quoted, so "24" with its quotes reads as 24. The size test matters for a lone
    // quote mark, which is both front and back: size() - 2 would wrap around.
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
    const auto value = platform::parseInteger(word);
    if (!value || *value < 0) {
        // An earlier refusal is kept, so the message is about the first problem met in the file.
        if (!refusal) refusal = reading_checks::badCount(line, keyword(fields), word);
        return std::nullopt;
    }
    return static_cast<std::size_t>(*value);
}

// Density field names in priority order.
constexpr std::array<std::string_view, 16> densityNames = {
    "VISUAL_DENSITY", "DENSITY_VISUAL", "D_VISUAL",      "D_VIS", "VISUAL",      "DENSITY", "LOGD",        "LOG_D", "D",
    "D_GREEN",        "DENSITY_GREEN",  "GREEN_DENSITY", "D_RED", "DENSITY_RED", "D_BLUE",  "DENSITY_BLUE"};

// The row's fields, without the empty ones a trailing tab adds beyond the `expected` count.
void dropTrailingEmpty(std::vector<std::string>& fields, std::size_t expected) {
    while (fields.size() > expected && fields.back().empty()) fields.pop_back();
}

}  // namespace

std::int64_t CgatsTable::densityColumn() const {
    // Matching here ignores case and surrounding blanks, unlike column(). The outer loop runs over
    // the priority list, not the columns: with the fields SAMPLE_NAME, D_RED, D_VIS the answer is
    // 2, because D_VIS comes before D_RED in densityNames.
    std::vector<std::string> names;
    names.reserve(fieldNames.size());
    for (const auto& token : fieldNames) names.push_back(platform::uppercased(measurement_text::trimmed(token)));
    for (const std::string_view name : densityNames) {
        const auto found = std::find(names.begin(), names.end(), name);
        if (found != names.end()) return static_cast<std::int64_t>(found - names.begin());
    }
    return -1;
}

std::optional<ReadingColumns> CgatsTable::readingColumns(std::optional<ReadingRefusal>& refusal) const {
    // Three fields that make one reading: all three, or none with `refusal` naming the first missing when some are.
    const auto triple = [&](std::array<std::string_view, 3> names,
                            ReadingColumns::Kind kind) -> std::optional<ReadingColumns> {
        std::vector<std::string> present;
        std::string_view missing;
        std::array<std::int64_t, 3> at{};
        for (std::size_t k = 0; k < 3; ++k) {
            at[k] = column(names[k]);
            if (at[k] >= 0)
                present.emplace_back(names[k]);
            else if (missing.empty())
                missing = names[k];
        }
        if (present.size() == 3) return ReadingColumns{kind, at[0], at[1], at[2]};
        // With LAB_L and LAB_B but no LAB_A, present holds two names and missing is LAB_A. When
        // all three are absent nothing is refused, so the next kind can be tried.
        if (!present.empty() && !refusal) refusal = reading_checks::missingField(fieldNamesLine, present, missing);
        return std::nullopt;
    };
    std::optional<ReadingRefusal> labMissing, xyzMissing;
    if (auto lab = triple({"LAB_L", "LAB_A", "LAB_B"}, ReadingColumns::Kind::lab)) return lab;
    // An incomplete Lab set is only set aside here, since a complete XYZ set still makes the file
    // readable. The reset is needed because moving from an optional leaves it engaged, and triple
    // would then not record its own refusal for XYZ.
    labMissing = std::move(refusal);
    refusal.reset();
    if (auto xyz = triple({"XYZ_X", "XYZ_Y", "XYZ_Z"}, ReadingColumns::Kind::xyz)) return xyz;
    xyzMissing = std::move(refusal);
    refusal.reset();
    // A partial set ends the search before densities are considered: a file with LAB_L and D_VIS
    // but no LAB_A is refused, not read as densities. When both sets are partial, the Lab one is
    // reported.
    if (labMissing) {
        refusal = std::move(labMissing);
        return std::nullopt;
    }
    if (xyzMissing) {
        refusal = std::move(xyzMissing);
        return std::nullopt;
    }
    if (const std::int64_t density = densityColumn(); density >= 0)
        return ReadingColumns{ReadingColumns::Kind::density, density, -1, -1};
    refusal = reading_checks::noReadingFields(fieldNamesLine, fieldNames);
    return std::nullopt;
}

std::vector<documents::CIELab> CgatsTable::readingsOf(const MeasurementRows& rows,
                                                      const std::vector<std::size_t>& rowLines,
                                                      const ReadingColumns& columns,
                                                      std::optional<ReadingRefusal>& refusal,
                                                      std::vector<double>* densities) {
    using measurement_rows::fits;
    std::vector<documents::CIELab> result;
    result.reserve(rows.size());
    const auto lineOf = [&](std::size_t r) { return r < rowLines.size() ? rowLines[r] : 0; };
    // Does no range check of its own, so each use must come after fits() has accepted the row for
    // that column.
    const auto at = [](const std::vector<std::string>& row, std::int64_t column) -> const std::string& {
        return row[static_cast<std::size_t>(column)];
    };
    // XYZ is written on the 0-100 scale, or on the 0-1 scale by software that writes its white Y as about 1.
    double whiteY = 100;
    // The scale has to be settled over all rows before any is converted, since one dark patch says
    // nothing about it. A highest Y of 0.89 sets whiteY to 1, while 89.2 leaves it at 100. Words
    // that are no number are passed over here and left for the row loop to refuse.
    if (columns.kind == ReadingColumns::Kind::xyz) {
        double brightest = 0;
        bool any = false;
        for (const auto& row : rows) {
            if (!fits(row, columns.second)) continue;
            if (const auto y = reading_checks::number(at(row, columns.second))) {
                brightest = any ? std::max(brightest, *y) : *y;
                any = true;
            }
        }
        // The any flag tells a table whose Y values are all zero or negative from one where no Y
        // could be read; the second goes on to the row loop.
        if (any && brightest <= 0) {
            refusal = reading_checks::noWhite(lineOf(0));
            return {};
        }
        if (any && brightest <= 2) whiteY = 1;
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const std::size_t line = lineOf(r);
        // A row that ends before a reading's column lacks that reading.
        const bool whole = fits(row, columns.first) &&
                           (columns.kind == ReadingColumns::Kind::density ||
                            (fits(row, columns.second) && fits(row, columns.third)));
        if (!whole) {
            // The absent reading is reported as an empty word, on the line of the short row.
            refusal = reading_checks::notANumber(line, "");
            return {};
        }
        std::optional<documents::CIELab> reading;
        switch (columns.kind) {
            case ReadingColumns::Kind::lab:
                reading = reading_checks::lab(at(row, columns.first), at(row, columns.second), at(row, columns.third),
                                              line, refusal);
                break;
            case ReadingColumns::Kind::xyz:
                reading = reading_checks::xyz(at(row, columns.first), at(row, columns.second), at(row, columns.third),
                                              whiteY, line, refusal);
                break;
            case ReadingColumns::Kind::density:
                reading = reading_checks::density(at(row, columns.first), line, refusal);
                // Runs only for an accepted row, so a density is added together with its reading.
                // The dereference relies on the check just above having accepted the same text as
                // a number.
                if (reading && densities) densities->push_back(*reading_checks::number(at(row, columns.first)));
                break;
        }
        if (!reading) {
            if (densities) densities->clear();
            return {};
        }
        result.push_back(*reading);
    }
    return result;
}

std::int64_t CgatsTable::column(std::string_view name) const {
    // The comparison is exact, including case, and the leftmost match wins.
    const auto found = std::find(fieldNames.begin(), fieldNames.end(), name);
    return found == fieldNames.end() ? -1 : static_cast<std::int64_t>(found - fieldNames.begin());
}

// The refusal should be empty on entry: one already set would survive the header pass and make
// this return none.
std::optional<CgatsTable> CgatsTable::read(const std::vector<std::string>& lines,
                                           std::optional<ReadingRefusal>& refusal) {
    CgatsTable table;
    std::optional<std::size_t> dataStart;
    std::size_t declaredSetsLine = 0;
    bool haveFormat = false;
    // Setting dataStart ends the header pass, so keywords that follow BEGIN_DATA are never taken
    // as header entries.
    for (std::size_t k = 0; k < lines.size() && !dataStart; ++k) {
        const auto fields = reading_checks::words(lines[k]);
        const std::string word = keyword(fields);
        if (word == "NUMBER_OF_FIELDS") {
            table.declaredFields = count(fields, k + 1, refusal);
        } else if (word == "NUMBER_OF_SETS") {
            table.declaredSets = count(fields, k + 1, refusal);
            declaredSetsLine = k + 1;
        } else if (word.starts_with("BEGIN_DATA_FORMAT") && !haveFormat) {
            // Only the first format block counts. A later one fails this branch and is also kept
            // out of the BEGIN_DATA branch, whose keyword is a prefix of its own.
            haveFormat = true;
            // Names up to END_DATA_FORMAT; without one, the next line holds them.
            std::size_t end = k + 1;
            // Stopping at BEGIN_DATA as well keeps an unclosed format block from swallowing the
            // data rows as field names.
            while (end < lines.size() && !keyword(reading_checks::words(lines[end])).starts_with("END_DATA_FORMAT") &&
                   !keyword(reading_checks::words(lines[end])).starts_with("BEGIN_DATA"))
                ++end;
            const bool closed =
                end < lines.size() && keyword(reading_checks::words(lines[end])).starts_with("END_DATA_FORMAT");
            // With BEGIN_DATA_FORMAT at index 10 and END_DATA_FORMAT at 13, the names come from
            // indexes 11 and 12. Unclosed, last is at most 12 and only index 11 is read.
            const std::size_t last = closed ? end : std::min(k + 2, lines.size());
            for (std::size_t n = k + 1; n < last; ++n) {
                auto names = reading_checks::words(lines[n]);
                // A trailing tab would otherwise add a nameless column and raise the width
                // expected of each row. Empty names between others stay, so later names keep their
                // column numbers.
                dropTrailingEmpty(names, 0);
                if (!names.empty() && table.fieldNamesLine == 0) table.fieldNamesLine = n + 1;
                for (auto& name : names) {
                    // Two columns of one name: which of them holds the reading cannot be told.
                    if (!name.empty() && !refusal &&
                        std::find(table.fieldNames.begin(), table.fieldNames.end(), name) != table.fieldNames.end())
                        refusal = reading_checks::duplicateField(n + 1, name);
                    table.fieldNames.push_back(std::move(name));
                }
            }
            // The loop's own increment then moves on to the line after the block.
            k = closed ? end : k + 1;
        } else if (word.starts_with("BEGIN_DATA") && !word.starts_with("BEGIN_DATA_FORMAT")) {
            dataStart = k + 1;
        }
    }
    // Tested before the check for missing parts, so a bad count or a repeated name is reported
    // even when the table also lacks its data.
    if (refusal) return std::nullopt;
    if (!haveFormat || table.fieldNames.empty() || !dataStart) return std::nullopt;

    // A declared field count outranks the number of names: with 5 declared and 4 names, each row
    // must have 5 fields.
    const std::size_t expected = table.declaredFields.value_or(table.fieldNames.size());
    bool ended = false;
    // dataStart is an index from 0 to the first line after BEGIN_DATA, which equals the BEGIN_DATA
    // line counted from 1. A table without rows or END_DATA is therefore reported at BEGIN_DATA.
    std::size_t lastLine = *dataStart;
    std::size_t held = 0;            // every row, those beyond the declared count too
    std::size_t firstExtraLine = 0;  // the first row beyond the declared count
    for (std::size_t k = *dataStart; k < lines.size(); ++k) {
        auto fields = reading_checks::fields(lines[k]);
        if (fields.empty()) continue;  // a blank row, or one of separators alone
        if (fields.front().starts_with("END_DATA")) {
            ended = true;
            break;
        }
        lastLine = k + 1;
        // With 24 sets declared and 26 rows present, 24 are kept, held reaches 26 and
        // firstExtraLine is the line of the 25th.
        ++held;
        // Rows beyond the declared count are counted, not kept: the refusal gives their number.
        if (table.declaredSets && table.rows.size() == *table.declaredSets) {
            if (firstExtraLine == 0) firstExtraLine = k + 1;
            continue;
        }
        // With 4 fields expected, a row of four values and a trailing tab splits into 5 and is cut
        // back to 4. Empty fields within the expected width stay and count towards it.
        dropTrailingEmpty(fields, expected);
        table.rows.push_back(std::move(fields));
        table.rowLines.push_back(k + 1);
    }
    // Comes before the END_DATA test, so a file cut off in mid-table is reported with both counts
    // rather than just a missing end marker.
    if (table.declaredSets && table.rows.size() < *table.declaredSets) {
        refusal = reading_checks::shortFile(declaredSetsLine, *table.declaredSets, table.rows.size());
        return std::nullopt;
    }
    if (!ended) {
        refusal = reading_checks::noEndOfData(lastLine);
        return std::nullopt;
    }
    // By now END_DATA has been seen, so held covers the whole data block. firstExtraLine is set
    // only when a count was declared, which makes the dereference valid.
    if (firstExtraLine > 0) {
        refusal = reading_checks::extraRows(firstExtraLine, *table.declaredSets, held);
        return std::nullopt;
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        if (table.rows[r].size() != expected) {
            // rowLines counts from 1, hence the step back by one to quote the original line.
            refusal = reading_checks::incompleteRow(table.rowLines[r], lines[table.rowLines[r] - 1],
                                                    table.rows[r].size(), expected);
            return std::nullopt;
        }
    return table;
}

}  // namespace measurement
