/*
 * Reads the JSON description of a calibration target into a reference object, answers lookups over
 * its patches and checks its geometry. Reading runs in two stages: the document is decoded into
 * plain wire structures, then format, version, roles and list lengths are checked while the
 * reference is filled. Loading from a path or a resource folder ends in the same reader. Reading
 * does not check the geometry; validate() does so as a separate call, recomputing each patch
 * rectangle from its grid position and the pitch. Both report what they find through one error
 * type that carries a finished message.
 */
#include "shared/target/calibration_target_reference.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace target {

namespace {

std::string integerText(std::int64_t value) {
    return platform::formatInteger(value);
}

// Decimal text of a product that may not fit 64 bits (a hostile grid size must still give a readable message).
std::string productText(std::int64_t lhs, std::int64_t rhs) {
    // Widened before multiplying, so the product of two 64-bit values always fits. A grid of
    // 5000000000 by 4000000000 makes 20000000000000000000, beyond the 64-bit range, and takes the
    // digit loop below.
    __int128 product = static_cast<__int128>(lhs) * rhs;
    if (product >= std::numeric_limits<std::int64_t>::min() && product <= std::numeric_limits<std::int64_t>::max())
        return integerText(static_cast<std::int64_t>(product));
    const bool negative = product < 0;
    unsigned __int128 magnitude =
        negative ? -static_cast<unsigned __int128>(product) : static_cast<unsigned __int128>(product);
    std::string digits;
    // Digits come out lowest first, so each goes in front of the ones before. Zero cannot get
    // here, as it fits 64 bits and has already returned; the loop therefore writes at least one
    // digit.
    while (magnitude > 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    return negative ? "-" + digits : digits;
}

std::string doubleText(double value) {
    return platform::formatShortest(value);
}

std::string inQuotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace

// Roles.

std::string_view rawValue(VLMCalibrationPatchRole role) {
    switch (role) {
        case VLMCalibrationPatchRole::corner:
            return "corner";
        case VLMCalibrationPatchRole::border:
            return "border";
        case VLMCalibrationPatchRole::ramp:
            return "ramp";
        case VLMCalibrationPatchRole::center:
            return "center";
    }
    return "center";
}

std::optional<VLMCalibrationPatchRole> patchRoleFromRawValue(std::string_view text) {
    // Searching through rawValue keeps one set of spellings for both directions. The match is
    // exact, so "Border" is unknown, and a role absent from allPatchRoles could be written but not
    // read back.
    for (VLMCalibrationPatchRole role : allPatchRoles) {
        if (rawValue(role) == text) return role;
    }
    return std::nullopt;
}

// Rectangles and patches.

NormalizedRect NormalizedRect::standardized() const {
    // Moves the origin to the opposite edge, so the area covered stays the same: x 0.5 with width
    // −0.2 becomes x 0.3 with width 0.2.
    NormalizedRect out = *this;
    if (out.width < 0) {
        out.x += out.width;
        out.width = -out.width;
    }
    if (out.height < 0) {
        out.y += out.height;
        out.height = -out.height;
    }
    return out;
}

// Rectangles are equal if they cover the same area, whichever corner they are written from: x 0.5,
// width −0.25 equals x 0.25, width 0.25. The numbers are compared without tolerance, and a NaN
// makes a rectangle unequal even to itself.
bool operator==(const NormalizedRect& lhs, const NormalizedRect& rhs) {
    const NormalizedRect a = lhs.standardized();
    const NormalizedRect b = rhs.standardized();
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Computed from dv8 alone, not from the percent stored in the file: 255 gives 0, 204 gives about
// 20 and 0 gives 100.
double VLMCalibrationPatch::deviceInputPercent() const {
    return (1.0 - static_cast<double>(dv8) / 255.0) * 100.0;
}

// Errors.

VLMCalibrationTargetReferenceError::VLMCalibrationTargetReferenceError(Kind kind, std::string text, std::string reason,
                                                                       std::int64_t found, std::int64_t lowest,
                                                                       std::int64_t highest)
    : kind_(kind),
      text_(std::move(text)),
      reason_(std::move(reason)),
      found_(found),
      lowest_(lowest),
      highest_(highest) {
    // What text_ holds depends on the kind: the decoder's message, the format found, a field name
    // or a geometry detail. The factories below leave the parts their kind does not use empty or
    // 0. A new kind needs a case here, or its description stays empty.
    switch (kind_) {
        case Kind::notJSON:
            description_ = "Not a readable JSON reference file: " + text_;
            break;
        case Kind::wrongFormat:
            description_ = "Not a calibration target reference file (format was " + inQuotes(text_) + ")";
            break;
        case Kind::unsupportedVersion:
            description_ = "Reference file version " + integerText(found_) + " is not supported (this build reads " +
                           integerText(lowest_) + "-" + integerText(highest_) + ")";
            break;
        case Kind::missingField:
            description_ = "Reference file is missing the required field " + inQuotes(text_);
            break;
        case Kind::malformedField:
            description_ = "Reference file field " + inQuotes(text_) + " is malformed: " + reason_;
            break;
        case Kind::inconsistentGeometry:
            description_ = "Reference file geometry is inconsistent: " + text_;
            break;
    }
}

VLMCalibrationTargetReferenceError VLMCalibrationTargetReferenceError::notJSON(std::string underlyingDescription) {
    return {Kind::notJSON, std::move(underlyingDescription), {}, 0, 0, 0};
}

VLMCalibrationTargetReferenceError VLMCalibrationTargetReferenceError::wrongFormat(std::string foundFormat) {
    return {Kind::wrongFormat, std::move(foundFormat), {}, 0, 0, 0};
}

VLMCalibrationTargetReferenceError VLMCalibrationTargetReferenceError::unsupportedVersion(std::int64_t found,
                                                                                          std::int64_t lowest,
                                                                                          std::int64_t highest) {
    return {Kind::unsupportedVersion, {}, {}, found, lowest, highest};
}

VLMCalibrationTargetReferenceError VLMCalibrationTargetReferenceError::missingField(std::string field) {
    return {Kind::missingField, std::move(field), {}, 0, 0, 0};
}

VLMCalibrationTargetReferenceError VLMCalibrationTargetReferenceError::malformedField(std::string field,
                                                                                      std::string reason) {
    return {Kind::malformedField, std::move(field), std::move(reason), 0, 0, 0};
}

VLMCalibrationTargetReferenceError VLMCalibrationTargetReferenceError::inconsistentGeometry(std::string detail) {
    return {Kind::inconsistentGeometry, std::move(detail), {}, 0, 0, 0};
}

// Resource folders.

ResourceBundle ResourceBundle::main() {
    return ResourceBundle(platform::Roots::current().applicationResources);
}

std::optional<std::filesystem::path> ResourceBundle::pathForResource(std::string_view name,
                                                                     std::string_view extension) const {
    // Without this, an empty folder joined with the name would be a relative path, looked up in
    // the working directory.
    if (folder_.empty()) return std::nullopt;
    std::string fileName(name);
    if (!extension.empty()) {
        fileName += '.';
        fileName += extension;
    }
    const std::filesystem::path path = folder_ / fileName;
    std::error_code error;
    // The error_code forms do not throw for file system errors: a path that cannot be examined
    // counts as missing, and so does a folder of that name.
    if (!std::filesystem::exists(path, error) || std::filesystem::is_directory(path, error)) return std::nullopt;
    return path;
}

// Lookups.

std::optional<VLMCalibrationPatch> VLMCalibrationTargetReference::patch(std::int64_t row, std::int64_t col) const {
    // Walks the list in stored order, so the first patch wins if two share a cell; validate()
    // rejects such a reference.
    for (const VLMCalibrationPatch& candidate : patches) {
        if (candidate.row == row && candidate.col == col) return candidate;
    }
    return std::nullopt;
}

std::optional<VLMCalibrationPatch> VLMCalibrationTargetReference::patch(std::int64_t id) const {
    for (const VLMCalibrationPatch& candidate : patches) {
        if (candidate.id == id) return candidate;
    }
    return std::nullopt;
}

std::vector<VLMCalibrationPatch> VLMCalibrationTargetReference::patchesWithRole(VLMCalibrationPatchRole role) const {
    std::vector<VLMCalibrationPatch> out;
    for (const VLMCalibrationPatch& candidate : patches) {
        if (candidate.role == role) out.push_back(candidate);
    }
    return out;
}

std::vector<std::int64_t> VLMCalibrationTargetReference::uniqueDeviceValues() const {
    std::set<std::int64_t> values;
    for (const VLMCalibrationPatch& candidate : patches) values.insert(candidate.dv8);
    return {values.begin(), values.end()};
}

std::vector<VLMCalibrationPatch> VLMCalibrationTargetReference::replicatesOfDeviceValue(std::int64_t dv8) const {
    std::vector<VLMCalibrationPatch> out;
    // All roles are searched, so border, ramp and corner patches of the same tone appear beside
    // the centre copies, in stored order.
    for (const VLMCalibrationPatch& candidate : patches) {
        if (candidate.dv8 == dv8) out.push_back(candidate);
    }
    return out;
}

std::optional<std::vector<VLMCalibrationPatch>> VLMCalibrationTargetReference::fiducialPatchesClockwise() const {
    // The last row and column, computed without overflow for any stored grid size.
    const auto last = [](std::int64_t count) -> std::optional<std::int64_t> {
        // Subtracting 1 from the smallest 64-bit value would overflow, which is undefined for
        // signed integers, and this method can be called on a reference that has not been
        // validated.
        if (count == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        return count - 1;
    };
    const auto lastRow = last(gridRows);
    const auto lastCol = last(gridCols);
    if (!lastRow || !lastCol) return std::nullopt;
    // Row 0 is the top, so the order is top-left, top-right, bottom-right, bottom-left. The
    // corners follow from the grid size; fiducialCells, the list read from the file, is not
    // consulted.
    const GridPosition corners[] = {{0, 0}, {0, *lastCol}, {*lastRow, *lastCol}, {*lastRow, 0}};
    std::vector<VLMCalibrationPatch> out;
    for (const GridPosition& corner : corners) {
        auto found = patch(corner.row, corner.col);
        if (!found) return std::nullopt;
        out.push_back(std::move(*found));
    }
    return out;
}

NormalizedRect VLMCalibrationTargetReference::derivedNormalizedRect(std::int64_t row, std::int64_t col) const {
    // Patches are centred on a lattice whose first column lies at 0 and last at 1, so edge
    // rectangles reach beyond that span. With 11 columns the pitch is 0.1; at a sample fraction of
    // 0.5 the side is 0.05, so column 3 starts at 0.3 − 0.025 = 0.275 and column 0 at −0.025. Rows
    // use the same pitch, so the last row lies at 1 only if the grid has as many rows as columns.
    const double side = sampleFractionOfCell * cellPitchNorm;
    return {static_cast<double>(col) * cellPitchNorm - side / 2, static_cast<double>(row) * cellPitchNorm - side / 2,
            side, side};
}

// Validation.

void VLMCalibrationTargetReference::validate(double rectTolerance) const {
    using Error = VLMCalibrationTargetReferenceError;
    // Later checks depend on earlier ones: the grid size must be known to be at least 2 before the
    // division by gridCols − 1, and the patch count must match before the walk over the cells can
    // prove full coverage. The first failure is thrown and ends the validation.
    if (format != expectedFormat) throw Error::wrongFormat(format);
    if (!supportsVersion(version))
        throw Error::unsupportedVersion(version, lowestSupportedVersion, highestSupportedVersion);
    if (gridRows < 2 || gridCols < 2)
        throw Error::inconsistentGeometry("grid must be at least 2x2, got " + integerText(gridRows) + "x" +
                                          integerText(gridCols));
    // The product is formed in 128 bits, so a huge grid cannot wrap around to a number that
    // happens to equal the patch count.
    const __int128 cellCount = static_cast<__int128>(gridRows) * gridCols;
    if (static_cast<__int128>(patchCount()) != cellCount)
        throw Error::inconsistentGeometry("expected " + productText(gridRows, gridCols) + " patches, found " +
                                          integerText(patchCount()));
    const double expectedPitch = 1.0 / static_cast<double>(gridCols - 1);
    // A fixed bound: the pitch is a property of the grid, not of how precisely rectangles were written.
    if (!(std::fabs(cellPitchNorm - expectedPitch) < 1e-6))
        throw Error::inconsistentGeometry("cell pitch " + doubleText(cellPitchNorm) +
                                          " does not match 1/(gridCells-1) = " + doubleText(expectedPitch));
    // Stated as a negated range, so a NaN, which fails every comparison, is rejected. At 0 the
    // rectangles would have no area, so it is refused; exactly 1 is allowed.
    if (!(sampleFractionOfCell > 0 && sampleFractionOfCell <= 1))
        throw Error::inconsistentGeometry("sample fraction " + doubleText(sampleFractionOfCell) + " is outside 0...1");

    // The count already equals the number of cells, so once no patch is outside the grid and no
    // two share a cell, every cell must be filled exactly once.
    std::set<GridPosition> seen;
    for (const VLMCalibrationPatch& candidate : patches) {
        const std::string cell = "(" + integerText(candidate.row) + ", " + integerText(candidate.col) + ")";
        if (candidate.row < 0 || candidate.row >= gridRows || candidate.col < 0 || candidate.col >= gridCols)
            throw Error::inconsistentGeometry("patch " + integerText(candidate.id) + " sits outside the grid at " +
                                              cell);
        if (!seen.insert({candidate.row, candidate.col}).second)
            throw Error::inconsistentGeometry("two patches share cell " + cell);
        if (candidate.dv8 < 0 || candidate.dv8 > 255)
            throw Error::inconsistentGeometry("patch " + integerText(candidate.id) + " has device value " +
                                              integerText(candidate.dv8) + " outside 0...255");
        // The rectangle is compared as stored, without standardizing. One written with a negative
        // width drifts by twice the side although it covers the same area, and fails unless the
        // tolerance is that wide.
        const NormalizedRect derived = derivedNormalizedRect(candidate.row, candidate.col);
        const NormalizedRect& stored = candidate.normalizedRect;
        // std::max would let a NaN difference slip past; a NaN anywhere must make the drift NaN.
        double drift = 0;
        // The drift is the largest of the four differences, not their sum: off by 0.002 in x and
        // 0.001 in y gives 0.002. A drift equal to the tolerance passes.
        for (double difference : {std::fabs(derived.x - stored.x), std::fabs(derived.y - stored.y),
                                  std::fabs(derived.width - stored.width), std::fabs(derived.height - stored.height)}) {
            if (std::isnan(difference) || difference > drift) drift = difference;
            if (std::isnan(drift)) break;
        }
        if (!(drift <= rectTolerance))
            throw Error::inconsistentGeometry("patch " + integerText(candidate.id) + " normalized rect drifts " +
                                              doubleText(drift) + " from the derived rect");
    }
    if (!fiducialPatchesClockwise()) throw Error::inconsistentGeometry("the four corner cells are not all present");
}

// Reading.

namespace {

namespace cj = platform::json;
using platform::Json;

// Role and rectangle stay raw here, as text and as a list of any length, so the second stage can
// name the patch when it refuses one.
struct WirePatch {
    std::int64_t id = 0;
    std::string role;
    std::int64_t row = 0;
    std::int64_t col = 0;
    double percent = 0;
    std::int64_t dv8 = 0;
    std::vector<double> sampleRectNorm;
    std::optional<std::string> note;
};

// The keys the reader reads; every other key of the document is ignored.
struct Wire {
    std::string format;
    std::int64_t version = 0;
    std::optional<std::int64_t> seed;
    std::optional<std::vector<std::string>> imageFiles;
    std::vector<std::int64_t> gridCells;
    std::optional<std::vector<std::vector<std::int64_t>>> cornerCells;
    double sampleFractionOfCell = 0;
    double cellPitchNorm = 0;
    std::vector<WirePatch> patches;
};

WirePatch decodePatch(const Json& value, const std::string& path) {
    const Json& object = cj::asObject(value, path);
    WirePatch patch;
    patch.id = cj::asInteger(cj::required(object, path, "id"), cj::keyPath(path, "id"));
    patch.role = cj::asString(cj::required(object, path, "role"), cj::keyPath(path, "role"));
    patch.row = cj::asInteger(cj::required(object, path, "row"), cj::keyPath(path, "row"));
    patch.col = cj::asInteger(cj::required(object, path, "col"), cj::keyPath(path, "col"));
    patch.percent = cj::asDouble(cj::required(object, path, "percent"), cj::keyPath(path, "percent"));
    patch.dv8 = cj::asInteger(cj::required(object, path, "dv8"), cj::keyPath(path, "dv8"));
    patch.sampleRectNorm =
        cj::numbers(cj::required(object, path, "sample_rect_norm"), cj::keyPath(path, "sample_rect_norm"));
    if (const Json* note = cj::optional(object, "note")) patch.note = cj::asString(*note, cj::keyPath(path, "note"));
    return patch;
}

Wire decodeWire(std::string_view text) {
    const Json root = cj::parseObjectDocument(text);
    Wire wire;
    wire.format = cj::asString(cj::required(root, "", "format"), "format");
    wire.version = cj::asInteger(cj::required(root, "", "version"), "version");

    if (const Json* generator = cj::optional(root, "generator")) {
        const Json& object = cj::asObject(*generator, "generator");
        // The script is converted and then dropped: it has no place in Wire, but its value still
        // goes through the same conversion as the values that are kept. The ppi entry below is
        // treated likewise.
        if (const Json* script = cj::optional(object, "script")) (void)cj::asString(*script, "generator.script");
        if (const Json* seed = cj::optional(object, "seed")) wire.seed = cj::asInteger(*seed, "generator.seed");
    }
    if (const Json* image = cj::optional(root, "image")) {
        const Json& object = cj::asObject(*image, "image");
        if (const Json* files = cj::optional(object, "files")) wire.imageFiles = cj::strings(*files, "image.files");
        if (const Json* ppi = cj::optional(object, "ppi")) (void)cj::asDouble(*ppi, "image.ppi");
    }

    const Json& geometry = cj::asObject(cj::required(root, "", "geometry"), "geometry");
    wire.gridCells = cj::integers(cj::required(geometry, "geometry", "grid_cells"), "geometry.grid_cells");
    if (const Json* fiducials = cj::optional(geometry, "corner_fiducials")) {
        const Json& object = cj::asObject(*fiducials, "geometry.corner_fiducials");
        if (const Json* cells = cj::optional(object, "cells")) {
            const std::string path = "geometry.corner_fiducials.cells";
            std::vector<std::vector<std::int64_t>> list;
            std::size_t index = 0;
            for (const Json& cell : cj::asArray(*cells, path))
                list.push_back(cj::integers(cell, cj::elementPath(path, index++)));
            wire.cornerCells = std::move(list);
        }
    }
    const Json& normalized = cj::asObject(cj::required(geometry, "geometry", "normalized"), "geometry.normalized");
    wire.sampleFractionOfCell = cj::asDouble(cj::required(normalized, "geometry.normalized", "sample_fraction_of_cell"),
                                           "geometry.normalized.sample_fraction_of_cell");
    wire.cellPitchNorm = cj::asDouble(cj::required(normalized, "geometry.normalized", "cell_pitch_norm"),
                                    "geometry.normalized.cell_pitch_norm");

    const Json& patches = cj::asArray(cj::required(root, "", "patches"), "patches");
    wire.patches.reserve(patches.size());
    std::size_t index = 0;
    for (const Json& patch : patches) wire.patches.push_back(decodePatch(patch, cj::elementPath("patches", index++)));
    return wire;
}

}  // namespace

VLMCalibrationTargetReference VLMCalibrationTargetReference::fromJsonData(std::string_view jsonData,
                                                                          const std::optional<std::string>& name) {
    using Error = VLMCalibrationTargetReferenceError;
    Wire wire;
    // Any JsonError raised while decoding, not just one for bad syntax, becomes notJSON and keeps
    // its original message.
    try {
        wire = decodeWire(jsonData);
    } catch (const platform::JsonError& error) {
        throw Error::notJSON(error.what());
    }

    // Format goes before version, so a file of another kind is reported as such and not by a
    // version number that may mean something else there.
    if (wire.format != expectedFormat) throw Error::wrongFormat(wire.format);
    if (!supportsVersion(wire.version))
        throw Error::unsupportedVersion(wire.version, lowestSupportedVersion, highestSupportedVersion);
    // The two entries are read as rows and then columns: [15, 21] is 15 rows of 21. The size must
    // be checked before they are indexed.
    if (wire.gridCells.size() != 2)
        throw Error::malformedField(
            "geometry.grid_cells",
            "expected two entries, found " + integerText(static_cast<std::int64_t>(wire.gridCells.size())));

    VLMCalibrationTargetReference reference;
    reference.gridRows = wire.gridCells[0];
    reference.gridCols = wire.gridCells[1];
    if (wire.cornerCells) {
        for (const std::vector<std::int64_t>& cell : *wire.cornerCells) {
            // A cell that does not hold exactly two numbers is skipped without an error, unlike a
            // patch rectangle of the wrong length, which stops the reading.
            if (cell.size() == 2) reference.fiducialCells.push_back({cell[0], cell[1]});
        }
    }
    reference.patches.reserve(wire.patches.size());
    for (WirePatch& patch : wire.patches) {
        // The number in brackets is the patch id, not its place in the list: a third patch with id
        // 17 is reported as patches[17].
        const std::string field = "patches[" + integerText(patch.id) + "]";
        const auto role = patchRoleFromRawValue(patch.role);
        if (!role) throw Error::malformedField(field + ".role", "unknown role " + inQuotes(patch.role));
        if (patch.sampleRectNorm.size() != 4)
            throw Error::malformedField(
                field + ".sample_rect_norm",
                "expected four numbers, found " + integerText(static_cast<std::int64_t>(patch.sampleRectNorm.size())));
        const std::vector<double>& rect = patch.sampleRectNorm;
        // The four numbers are x, y, width and height in that order. They are stored as read,
        // negative sizes included, and an absent note becomes an empty string.
        reference.patches.push_back({patch.id, *role, patch.row, patch.col, patch.percent, patch.dv8,
                                     NormalizedRect{rect[0], rect[1], rect[2], rect[3]},
                                     patch.note.value_or(std::string())});
    }

    // The caller's name comes first, even when it is empty, then the first image file, then a
    // fixed text. An empty file list counts as none, which also keeps front() from being called on
    // it.
    if (name)
        reference.name = *name;
    else if (wire.imageFiles && !wire.imageFiles->empty())
        reference.name = wire.imageFiles->front();
    else
        reference.name = "Calibration target";
    reference.format = std::move(wire.format);
    reference.version = wire.version;
    reference.seed = wire.seed;
    reference.sampleFractionOfCell = wire.sampleFractionOfCell;
    reference.cellPitchNorm = wire.cellPitchNorm;
    return reference;
}

VLMCalibrationTargetReference VLMCalibrationTargetReference::fromContentsOf(const std::filesystem::path& path) {
    // This read lies outside the translation to reference errors, so a failure reaches the caller
    // just as readFile raises it. The name becomes the file name without its last extension:
    // chart.json gives "chart" and a.b.json gives "a.b".
    const std::string bytes = platform::readFile(path, platform::maximumDocumentBytes);
    return fromJsonData(bytes, path.stem().string());
}

std::optional<VLMCalibrationTargetReference> VLMCalibrationTargetReference::bundled(std::string_view name,
                                                                                    const ResourceBundle& bundle) {
    const auto path = bundle.pathForResource(name, "json");
    // An empty result means the resource was not found; a file that is there but cannot be decoded
    // throws instead.
    if (!path) return std::nullopt;
    return fromContentsOf(*path);
}

}  // namespace target
