/*
 * Turns a list of measured samples into grid cells, then into view rectangles and text. layoutGrid
 * gives each sample a (row, column) pair, patchRects maps the pairs to rectangles in the same
 * order, and hitSample returns an index into that list, so one index names the same sample
 * throughout. The functions keep no state between calls, so a changed sample list needs a new
 * layout before rectangles are computed or hit-tested.
 */
#include "app/linearization/patch_grid_layout.h"

#include "app/linearization/measurement_data_file_processor.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/measurement/reader_text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

using namespace documents;
using namespace measurement;

namespace linearization {

namespace PatchGrid {

namespace {

// A character is a letter by its first code point, so an accented letter counts whether it arrives precomposed
// or not.
bool isLetterCharacter(const std::string& character) {
    const std::u32string scalars = platform::toUTF32(character);
    return !scalars.empty() && measurement_text::isLetter(scalars.front());
}

// The size test rejects a digit that carries a combining mark, as well as digits outside ASCII, so
// gridName collects plain ASCII digits only.
bool isDigitCharacter(const std::string& character) {
    return character.size() == 1 && character.front() >= '0' && character.front() <= '9';
}

// The sign test reads the formatted text, so text that already starts with a minus gets no second
// sign.
std::string signedFixed(double value) {
    std::string text = platform::formatFixed(value, 2);
    if (text.empty() || text.front() != '-') text.insert(text.begin(), '+');
    return text;
}

}  // namespace

// Text after the digits is ignored: "b12x" gives row key "B" and column 12, while "12A" has no
// leading letters and gives none.
std::optional<GridName> gridName(std::string_view sampleName) {
    const std::vector<std::string> characters = platform::graphemeClusters(sampleName);
    std::size_t i = 0;
    std::string letters;
    while (i < characters.size() && isLetterCharacter(characters[i])) letters += characters[i++];
    std::string digits;
    while (i < characters.size() && isDigitCharacter(characters[i])) digits += characters[i++];
    if (letters.empty() || digits.empty()) return std::nullopt;
    const std::optional<long long> column = platform::parseInteger(digits);
    if (!column) return std::nullopt;  // more than a 64-bit integer holds
    return GridName{platform::uppercased(letters), static_cast<std::int64_t>(*column)};
}

bool rowKeyPrecedes(const std::string& a, const std::string& b) {
    const std::size_t lengthA = platform::graphemeCount(a);
    const std::size_t lengthB = platform::graphemeCount(b);
    // Comparing lengths first keeps Z ahead of AA; code points alone would put AA before B.
    if (lengthA != lengthB) return lengthA < lengthB;
    return platform::toUTF32(a) < platform::toUTF32(b);
}

Layout layoutGrid(const std::vector<LocatedLabSample>& samples) {
    Layout layout;
    // Sized up front because both ways of laying out the grid below assign cells by sample index.
    layout.cellForSample.assign(samples.size(), {0, 0});
    if (samples.empty()) return layout;

    std::vector<GridName> names;
    names.reserve(samples.size());
    for (const LocatedLabSample& sample : samples) {
        std::optional<GridName> name = gridName(sample.sampleName);
        // A single unusable name ends the scan and leaves names shorter than samples, which sends
        // the whole chart to reading order.
        if (!name) break;
        names.push_back(std::move(*name));
    }

    if (names.size() == samples.size()) {
        std::vector<std::string> rowKeys;
        std::set<std::int64_t> columns;
        for (const GridName& name : names) {
            if (std::find(rowKeys.begin(), rowKeys.end(), name.rowKey) == rowKeys.end()) rowKeys.push_back(name.rowKey);
            columns.insert(name.column);
        }
        std::sort(rowKeys.begin(), rowKeys.end(), rowKeyPrecedes);
        std::map<std::string, std::int64_t> rowIndex;
        for (std::size_t r = 0; r < rowKeys.size(); ++r) rowIndex[rowKeys[r]] = static_cast<std::int64_t>(r);
        std::map<std::int64_t, std::int64_t> columnIndex;
        // Columns are renumbered without gaps, the map's size before each insertion being the next
        // free index: columns 1, 3 and 7 become 0, 1 and 2.
        for (const std::int64_t column : columns)
            columnIndex.emplace(column, static_cast<std::int64_t>(columnIndex.size()));
        layout.rows = static_cast<std::int64_t>(rowKeys.size());
        layout.columns = static_cast<std::int64_t>(columns.size());
        // Samples with equal row key and column share a cell; nothing here separates repeated
        // names.
        for (std::size_t k = 0; k < names.size(); ++k)
            layout.cellForSample[k] = {rowIndex[names[k].rowKey], columnIndex[names[k].column]};
        return layout;
    }

    // Reading order: one row per run of a chart read several times, else as square as the count allows.
    const auto count = static_cast<std::int64_t>(samples.size());
    std::vector<CIELab> labs;
    labs.reserve(samples.size());
    for (const LocatedLabSample& sample : samples) labs.push_back(sample.lab);
    const std::optional<std::int64_t> runs = detectReplicateCount(labs);
    // Runs become rows only when they divide the count evenly: 24 samples with 3 detected runs
    // give 3 rows of 8.
    if (runs && *runs >= 2 && count % *runs == 0) {
        layout.rows = *runs;
        layout.columns = count / *runs;
    } else {
        // For 10 samples the square root rounds up to 4 columns, and (10 + 3) / 4 gives 3 rows,
        // the last one holding two samples.
        layout.columns = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(std::sqrt(count))));
        layout.rows = (count + layout.columns - 1) / layout.columns;
    }
    for (std::int64_t k = 0; k < count; ++k)
        layout.cellForSample[static_cast<std::size_t>(k)] = {k / layout.columns, k % layout.columns};
    return layout;
}

std::string summaryText(std::size_t sampleCount, const Layout& layout) {
    // An empty layout keeps its default size of 1 by 1, so the count is tested first to keep that
    // from being reported as a grid.
    if (sampleCount == 0) return "No measurements loaded";
    return std::to_string(sampleCount) + (sampleCount == 1 ? " patch" : " patches") + " \u00B7 " +
           std::to_string(layout.rows) + " \u00D7 " + std::to_string(layout.columns) + " grid";
}

std::optional<std::vector<Rect>> patchRects(const Layout& layout, double width, double height) {
    if (layout.cellForSample.empty() || layout.rows < 1 || layout.columns < 1) return std::nullopt;
    const auto columns = static_cast<double>(layout.columns);
    const auto rows = static_cast<double>(layout.rows);
    // The smaller ratio keeps the cells square and the whole grid inside the view: 12 columns and
    // 8 rows in 100 by 50 give min(8.33, 6.25), floored to 6.
    const double cell = std::floor(std::min(width / columns, height / rows));
    // The negated comparison also refuses a NaN cell size.
    if (!(cell >= 1)) return std::nullopt;
    // Continuing with cells of 6, the grid covers 72 by 48, so the offsets are 14 and 1 and the
    // first cell's rectangle starts at (14.5, 1.5) with sides of 5.
    const double offsetX = std::floor((width - columns * cell) * 0.5);
    const double offsetY = std::floor((height - rows * cell) * 0.5);
    std::vector<Rect> rects;
    rects.reserve(layout.cellForSample.size());
    for (const auto& [row, column] : layout.cellForSample)
        rects.push_back(Rect{static_cast<double>(column) * cell + offsetX + 0.5,
                             static_cast<double>(row) * cell + offsetY + 0.5, cell - 1, cell - 1});
    return rects;
}

// patchRects leaves a one-point gap between neighbouring cells, and a pointer in that gap hits
// nothing. Where samples share a cell, the earliest one is returned.
std::optional<std::size_t> hitSample(const std::vector<Rect>& rects, double x, double y) {
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(x, y)) return i;
    return std::nullopt;
}

std::string readoutText(const LocatedLabSample& sample) {
    return " #" + std::to_string(sample.readIndex + 1) + "  " +
           (sample.sampleName.empty() ? std::string("\u2014") : sample.sampleName) + "   L " +
           platform::formatFixed(sample.lab.L, 2) + "  a " + signedFixed(sample.lab.a) + "  b " +
           signedFixed(sample.lab.b) + " ";
}

std::pair<double, double> readoutOrigin(double pointerX, double pointerY, double labelWidth, double labelHeight,
                                        double viewWidth, double viewHeight) {
    double x = pointerX + 12;
    double y = pointerY + 12;
    // Each axis flips independently. With the pointer at 95, a label 40 wide and a view 100 wide,
    // 95 + 12 + 40 passes the edge, so x becomes 95 - 40 - 12 = 43.
    if (x + labelWidth > viewWidth) x = pointerX - labelWidth - 12;
    if (y + labelHeight > viewHeight) y = pointerY - labelHeight - 12;
    return {x, y};
}

}  // namespace PatchGrid

}  // namespace linearization
