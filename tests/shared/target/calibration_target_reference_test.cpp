/*
 * Checks how a calibration target reference is read from JSON, validated, searched and loaded from
 * files or resource folders. The tests start from a small valid document or reference, change one
 * detail and compare the resulting value, or the error's kind and full sentence. Reading and
 * validation are separate steps: reading settles JSON types, format, version and list lengths,
 * while validate() checks the grid, the pitch, the sample area and each patch. A reference that
 * was read or edited can therefore still be inconsistent until validate() is called, and the
 * lookup tests use such references on purpose.
 */
#include "shared/target/calibration_target_reference.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace target;

namespace {

using platform::Json;
using Error = VLMCalibrationTargetReferenceError;
using Kind = Error::Kind;

// A complete 2 × 2 reference: pitch 1, sample fraction 0.5, four corner patches.
Json minimalDocument() {
    // Ids run row by row, so id 3 is row 1, column 1. Cell centres lie on 0 and 1, and a sample
    // side of 0.5 × 1.0 starts 0.25 before its centre: patch 1 has the rectangle (0.75, -0.25,
    // 0.5, 0.5). The negative origin of the outer patches is valid.
    Json patches = Json::array();
    for (int id = 0; id < 4; ++id) {
        const int row = id / 2;
        const int col = id % 2;
        patches.push_back({{"id", id},
                           {"role", "corner"},
                           {"row", row},
                           {"col", col},
                           {"percent", 0},
                           {"dv8", 255},
                           {"sample_rect_norm", {col - 0.25, row - 0.25, 0.5, 0.5}}});
    }
    // This document passes both reading and validation, so an error in a test comes from the
    // detail that test changed.
    return {{"format", "vlm-calibration-target-reference"},
            {"version", 2},
            {"geometry",
             {{"grid_cells", {2, 2}},
              {"corner_fiducials", {{"cells", {{0, 0}, {0, 1}, {1, 0}, {1, 1}}}}},
              {"normalized", {{"sample_fraction_of_cell", 0.5}, {"cell_pitch_norm", 1.0}}}}},
            {"patches", std::move(patches)}};
}

// The document is turned into text first, so every test that uses this helper goes through the
// parser as a real file would.
VLMCalibrationTargetReference read(const Json& document, std::optional<std::string> name = std::nullopt) {
    return VLMCalibrationTargetReference::fromJsonData(document.dump(), name);
}

VLMCalibrationTargetReference minimalReference() {
    return read(minimalDocument());
}

// The error a reading or validation throws; fails the test when nothing is thrown.
Error errorOf(const std::function<void()>& action) {
    // Only the reference's own error type is caught; any other exception reaches GoogleTest. When
    // nothing is thrown, the test is marked as failed and a missingField error is returned so that
    // the caller can go on comparing.
    try {
        action();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "no VLMCalibrationTargetReferenceError was thrown";
    return Error::missingField("(nothing thrown)");
}

TEST(CalibrationTargetReference, ReadsTheDocumentIntoAReference) {
    Json document = minimalDocument();
    document["generator"] = {{"script", "charts"}, {"seed", 42}};
    document["patches"][1]["note"] = "a note";
    document["patches"][2]["role"] = "border";
    const VLMCalibrationTargetReference reference = read(document);

    // Neither a name argument nor an image file is given, so the fixed default name is used.
    EXPECT_EQ(reference.name, "Calibration target");
    EXPECT_EQ(reference.format, "vlm-calibration-target-reference");
    EXPECT_EQ(reference.version, 2);
    EXPECT_EQ(reference.seed, 42);
    EXPECT_EQ(reference.gridRows, 2);
    EXPECT_EQ(reference.gridCols, 2);
    EXPECT_EQ(reference.sampleFractionOfCell, 0.5);
    EXPECT_EQ(reference.cellPitchNorm, 1.0);
    const std::vector<VLMCalibrationTargetReference::GridPosition> corners = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    EXPECT_EQ(reference.fiducialCells, corners);
    ASSERT_EQ(reference.patchCount(), 4);
    // The whole patch is compared at once, in the order id, role, row, column, percent, device
    // value, rectangle, note. A patch without a note gets an empty string, as checked for patch 0
    // below.
    EXPECT_EQ(
        reference.patches[1],
        (VLMCalibrationPatch{1, VLMCalibrationPatchRole::corner, 0, 1, 0, 255, {0.75, -0.25, 0.5, 0.5}, "a note"}));
    EXPECT_EQ(reference.patches[2].role, VLMCalibrationPatchRole::border);
    EXPECT_EQ(reference.patches[0].note, "");
    EXPECT_NO_THROW(reference.validate());
}

TEST(CalibrationTargetReference, NameComesFromTheArgumentThenTheFirstImageFile) {
    Json withFiles = minimalDocument();
    withFiles["image"] = {{"files", {"chart-a.tif", "chart-b.tif"}}, {"ppi", 300}};
    Json emptyFiles = minimalDocument();
    emptyFiles["image"] = {{"files", Json::array()}};
    Json imageWithoutFiles = minimalDocument();
    imageWithoutFiles["image"] = {{"ppi", 300.5}};

    EXPECT_EQ(read(minimalDocument()).name, "Calibration target");
    EXPECT_EQ(read(withFiles).name, "chart-a.tif");
    EXPECT_EQ(read(withFiles, "My target").name, "My target");
    // An empty name still counts as given and wins over the image file; the fallback applies only
    // when no name is passed.
    EXPECT_EQ(read(withFiles, "").name, "");
    EXPECT_EQ(read(emptyFiles).name, "Calibration target");
    EXPECT_EQ(read(imageWithoutFiles).name, "Calibration target");
}

TEST(CalibrationTargetReference, CornerCellsOfOtherThanTwoNumbersAreSkipped) {
    Json document = minimalDocument();
    // Entries with one, three or no numbers are dropped without an error, and the order of the
    // rest is kept. This is more lenient than grid_cells, where a wrong length stops the reading.
    document["geometry"]["corner_fiducials"]["cells"] = {{0, 0}, {5}, {1, 2, 3}, Json::array(), {1, 1}};
    const std::vector<VLMCalibrationTargetReference::GridPosition> expected = {{0, 0}, {1, 1}};
    EXPECT_EQ(read(document).fiducialCells, expected);

    Json without = minimalDocument();
    without["geometry"].erase("corner_fiducials");
    EXPECT_TRUE(read(without).fiducialCells.empty());
    Json emptyObject = minimalDocument();
    emptyObject["geometry"]["corner_fiducials"] = Json::object();
    EXPECT_TRUE(read(emptyObject).fiducialCells.empty());
}

TEST(CalibrationTargetReference, IntegersTakeWholeDoublesAndUnknownKeysAreIgnored) {
    Json document = minimalDocument();
    // 2.0 and 255.0 have no fractional part and are accepted as integers; 2.5 as a version is
    // refused in the error cases further down.
    document["version"] = 2.0;
    document["patches"][0]["dv8"] = 255.0;
    document["wedge"] = {{"name", "x"}, {"steps", 3}};
    document["geometry"]["cell_px"] = 50;
    document["patches"][0]["sample_rect_px"] = {1, 2, 3, 4};
    document["patches"][0]["extra"] = Json::object();
    const VLMCalibrationTargetReference reference = read(document);
    EXPECT_EQ(reference.version, 2);
    EXPECT_EQ(reference.patches[0].dv8, 255);
    // Equality with the plain reference shows that the additional keys leave no trace in the
    // result.
    EXPECT_EQ(reference, minimalReference());
}

TEST(CalibrationTargetReference, ReadingErrorsSayWhatIsWrong) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        Kind kind;
        std::string description;
    };
    // The cases also fix the order of the checks: missing keys and wrong types come first, then
    // the format, then the version. Decoding faults name the key by its path in the document, with
    // array positions counted from 0.
    const Case cases[] = {
        {"another format", [](Json& d) { d["format"] = "x"; }, Kind::wrongFormat,
         "Not a calibration target reference file (format was \"x\")"},
        {"format before version",
         [](Json& d) {
             // Both values are wrong, and the format is the one reported: a version number means
             // little in a file of another kind.
             d["format"] = "x";
             d["version"] = 3;
         },
         Kind::wrongFormat, "Not a calibration target reference file (format was \"x\")"},
        {"version 3", [](Json& d) { d["version"] = 3; }, Kind::unsupportedVersion,
         "Reference file version 3 is not supported (this build reads 2-2)"},
        {"version 0", [](Json& d) { d["version"] = 0; }, Kind::unsupportedVersion,
         "Reference file version 0 is not supported (this build reads 2-2)"},
        {"one grid entry", [](Json& d) { d["geometry"]["grid_cells"] = {18}; }, Kind::malformedField,
         "Reference file field \"geometry.grid_cells\" is malformed: expected two entries, found 1"},
        {"three grid entries",
         [](Json& d) {
             d["geometry"]["grid_cells"] = {18, 18, 1};
         },
         Kind::malformedField,
         "Reference file field \"geometry.grid_cells\" is malformed: expected two entries, found 3"},
        {"three rect numbers",
         [](Json& d) {
             // The patch at array position 3 gets id 7, and the message says patches[7]: a wrong
             // rectangle length is reported by patch id, while a value of the wrong type is
             // reported by its array position.
             d["patches"][3]["id"] = 7;
             d["patches"][3]["sample_rect_norm"] = {0.75, 0.75, 0.5};
         },
         Kind::malformedField,
         "Reference file field \"patches[7].sample_rect_norm\" is malformed: expected four numbers, found 3"},
        {"role in capitals", [](Json& d) { d["patches"][0]["role"] = "Corner"; }, Kind::malformedField,
         "Reference file field \"patches[0].role\" is malformed: unknown role \"Corner\""},
        {"missing rect", [](Json& d) { d["patches"][2].erase("sample_rect_norm"); }, Kind::notJSON,
         "Not a readable JSON reference file: key \"patches[2].sample_rect_norm\": missing"},
        {"missing pitch", [](Json& d) { d["geometry"]["normalized"].erase("cell_pitch_norm"); }, Kind::notJSON,
         "Not a readable JSON reference file: key \"geometry.normalized.cell_pitch_norm\": missing"},
        {"missing patches", [](Json& d) { d.erase("patches"); }, Kind::notJSON,
         "Not a readable JSON reference file: key \"patches\": missing"},
        {"decoding comes before the format test",
         [](Json& d) {
             // Both the format and a required object are wrong. The missing object is reported
             // because decoding finishes before the format is compared.
             d["format"] = "x";
             d["geometry"].erase("normalized");
         },
         Kind::notJSON, "Not a readable JSON reference file: key \"geometry.normalized\": missing"},
        {"null for a required key", [](Json& d) { d["version"] = nullptr; }, Kind::notJSON,
         "Not a readable JSON reference file: key \"version\": expected a value, found null"},
        {"version as text", [](Json& d) { d["version"] = "2"; }, Kind::notJSON,
         "Not a readable JSON reference file: key \"version\": expected an integer, found \"2\""},
        {"version 2.5", [](Json& d) { d["version"] = 2.5; }, Kind::notJSON,
         "Not a readable JSON reference file: key \"version\": expected an integer, found 2.5"},
        {"a fractional id", [](Json& d) { d["patches"][1]["id"] = 1.5; }, Kind::notJSON,
         "Not a readable JSON reference file: key \"patches[1].id\": expected an integer, found 1.5"},
        {"a grid entry as text",
         [](Json& d) {
             d["geometry"]["grid_cells"] = {2, "2"};
         },
         Kind::notJSON,
         "Not a readable JSON reference file: key \"geometry.grid_cells[1]\": expected an integer, found \"2\""},
        {"an image file name as a number",
         [](Json& d) {
             d["image"] = {{"files", {1}}};
         },
         Kind::notJSON, "Not a readable JSON reference file: key \"image.files[0]\": expected a string, found 1"},
        {"a seed as text",
         [](Json& d) {
             d["generator"] = {{"seed", "x"}};
         },
         Kind::notJSON, "Not a readable JSON reference file: key \"generator.seed\": expected an integer, found \"x\""},
        {"unused keys still have types",
         [](Json& d) {
             // The resolution has no field in the reference checked here, but it must still be a
             // number. An absent key is fine, as the minimal document shows.
             d["image"] = {{"ppi", "300"}};
         },
         Kind::notJSON, "Not a readable JSON reference file: key \"image.ppi\": expected a number, found \"300\""},
        {"a note as a number", [](Json& d) { d["patches"][0]["note"] = 5; }, Kind::notJSON,
         "Not a readable JSON reference file: key \"patches[0].note\": expected a string, found 5"},
        {"a corner cell of text",
         [](Json& d) {
             d["geometry"]["corner_fiducials"]["cells"] = {{0, "a"}};
         },
         Kind::notJSON,
         "Not a readable JSON reference file: key \"geometry.corner_fiducials.cells[0][1]\": expected an integer, "
         "found \"a\""},
        {"patches as an object", [](Json& d) { d["patches"] = Json::object(); }, Kind::notJSON,
         "Not a readable JSON reference file: key \"patches\": expected an array, found an object"},
    };
    // Each case changes its own new document, so no change carries over to the next one.
    for (const Case& c : cases) {
        Json document = minimalDocument();
        c.change(document);
        const Error error = errorOf([&] { read(document); });
        EXPECT_EQ(error.kind(), c.kind) << c.name;
        EXPECT_EQ(error.description(), c.description) << c.name;
        // what() must give the same sentence as description(), so code that catches a plain
        // std::exception shows the full text.
        EXPECT_STREQ(error.what(), c.description.c_str()) << c.name;
    }
}

TEST(CalibrationTargetReference, TextThatIsNotAReferenceDocumentIsNotJSON) {
    const std::string whole = minimalDocument().dump();
    // The list covers plain words, an empty text, a document cut in half, and two texts that are
    // valid JSON but not an object. All of them get the same kind of error, so only the start of
    // the sentence is compared.
    for (const std::string& text : {std::string("hello"), std::string(), whole.substr(0, whole.size() / 2),
                                    std::string("[1, 2]"), std::string("\"vlm-calibration-target-reference\"")}) {
        const Error error = errorOf([&] { VLMCalibrationTargetReference::fromJsonData(text); });
        EXPECT_EQ(error.kind(), Kind::notJSON) << text;
        EXPECT_TRUE(error.description().starts_with("Not a readable JSON reference file: ")) << error.description();
    }
}

TEST(CalibrationTargetReference, ErrorPayloadsAreKept) {
    Json document = minimalDocument();
    document["version"] = 3;
    const Error version = errorOf([&] { read(document); });
    // The error keeps the numbers apart from the sentence. Lowest and highest supported version
    // are both 2, which the message prints as 2-2.
    EXPECT_EQ(version.foundVersion(), 3);
    EXPECT_EQ(version.lowestVersion(), 2);
    EXPECT_EQ(version.highestVersion(), 2);

    document = minimalDocument();
    document["geometry"]["grid_cells"] = {18};
    const Error field = errorOf([&] { read(document); });
    EXPECT_EQ(field.text(), "geometry.grid_cells");
    EXPECT_EQ(field.reason(), "expected two entries, found 1");

    // This error is made directly here. A key that is absent from a document is reported as
    // notJSON with its path instead, as the reading cases show.
    EXPECT_EQ(Error::missingField("patches").description(), "Reference file is missing the required field \"patches\"");
}

// Validation.

VLMCalibrationTargetReference eighteenByEighteen() {
    // Builds a valid 18 × 18 reference in memory without going through JSON. Every patch has the
    // role center and fiducialCells stays empty, which matters for the corner lookup further down.
    VLMCalibrationTargetReference reference;
    reference.name = "grid";
    reference.format = std::string(VLMCalibrationTargetReference::expectedFormat);
    reference.version = 2;
    reference.gridRows = 18;
    reference.gridCols = 18;
    reference.sampleFractionOfCell = 0.7;
    // The distance between neighbouring centres is 1 / (18 - 1), because the first and the last
    // centre lie on 0 and 1. The fraction and the pitch must be set before the loop, since the
    // derived rectangles depend on them.
    reference.cellPitchNorm = 1.0 / 17;
    for (std::int64_t row = 0; row < 18; ++row) {
        for (std::int64_t col = 0; col < 18; ++col) {
            // Percent 0 beside device value 128 does not describe a real tone, but validate()
            // accepts it: the two are not compared with each other.
            VLMCalibrationPatch patch{row * 18 + col, VLMCalibrationPatchRole::center, row, col, 0, 128, {}, ""};
            patch.normalizedRect = reference.derivedNormalizedRect(row, col);
            reference.patches.push_back(patch);
        }
    }
    return reference;
}

TEST(CalibrationTargetReference, ValidationReportsTheFirstGeometryFault) {
    using Reference = VLMCalibrationTargetReference;
    struct Case {
        const char* name;
        std::function<void(Reference&)> change;
        Kind kind;
        std::string description;
    };
    // Many cases break more than one rule, and the expected sentence shows which check comes
    // first. With one row the patch count is wrong too, but the grid size is named. The oversized
    // grid also has the wrong pitch, but the count is named; its product, 1.6 × 10^37, exceeds a
    // 64-bit integer and must still be printed in full.
    const Case cases[] = {
        {"another format", [](Reference& r) { r.format = "chart"; }, Kind::wrongFormat,
         "Not a calibration target reference file (format was \"chart\")"},
        {"version 1", [](Reference& r) { r.version = 1; }, Kind::unsupportedVersion,
         "Reference file version 1 is not supported (this build reads 2-2)"},
        {"one row", [](Reference& r) { r.gridRows = 1; }, Kind::inconsistentGeometry,
         "Reference file geometry is inconsistent: grid must be at least 2x2, got 1x2"},
        {"a patch too few", [](Reference& r) { r.patches.pop_back(); }, Kind::inconsistentGeometry,
         "Reference file geometry is inconsistent: expected 4 patches, found 3"},
        {"a grid too large for 64 bits", [](Reference& r) { r.gridRows = r.gridCols = 4000000000000000000; },
         Kind::inconsistentGeometry,
         "Reference file geometry is inconsistent: expected 16000000000000000000000000000000000000 patches, "
         "found 4"},
        {"wrong pitch", [](Reference& r) { r.cellPitchNorm = 0.5; }, Kind::inconsistentGeometry,
         "Reference file geometry is inconsistent: cell pitch 0.5 does not match 1/(gridCells-1) = 1.0"},
        {"no sample area", [](Reference& r) { r.sampleFractionOfCell = 0; }, Kind::inconsistentGeometry,
         "Reference file geometry is inconsistent: sample fraction 0.0 is outside 0...1"},
        {"sample area beyond the cell", [](Reference& r) { r.sampleFractionOfCell = 1.5; }, Kind::inconsistentGeometry,
         "Reference file geometry is inconsistent: sample fraction 1.5 is outside 0...1"},
        {"outside the grid before its device value",
         [](Reference& r) {
             // Row -1 and device value 300 are both invalid; the position is checked first.
             r.patches[2].row = -1;
             r.patches[2].dv8 = 300;
         },
         Kind::inconsistentGeometry,
         "Reference file geometry is inconsistent: patch 2 sits outside the grid at (-1, 0)"},
        {"past the last column", [](Reference& r) { r.patches[3].col = 2; }, Kind::inconsistentGeometry,
         "Reference file geometry is inconsistent: patch 3 sits outside the grid at (1, 2)"},
        {"a shared cell before its device value",
         [](Reference& r) {
             // Patch 3 moves onto the cell of patch 0. The shared cell is reported before the
             // device value -1.
             r.patches[3].row = 0;
             r.patches[3].col = 0;
             r.patches[3].dv8 = -1;
         },
         Kind::inconsistentGeometry, "Reference file geometry is inconsistent: two patches share cell (0, 0)"},
        {"device value 256", [](Reference& r) { r.patches[1].dv8 = 256; }, Kind::inconsistentGeometry,
         "Reference file geometry is inconsistent: patch 1 has device value 256 outside 0...255"},
        {"a drifting rectangle", [](Reference& r) { r.patches[1].normalizedRect.x += 0.125; },
         Kind::inconsistentGeometry,
         "Reference file geometry is inconsistent: patch 1 normalized rect drifts 0.125 from the derived rect"},
        {"a NaN rectangle",
         [](Reference& r) { r.patches[0].normalizedRect.height = std::numeric_limits<double>::quiet_NaN(); },
         Kind::inconsistentGeometry,
         "Reference file geometry is inconsistent: patch 0 normalized rect drifts nan from the derived rect"},
    };
    for (const Case& c : cases) {
        // Every case starts from a new valid reference, so the faults do not add up.
        Reference reference = minimalReference();
        c.change(reference);
        // The NaN case needs a comparison that asks whether the drift is within the tolerance. NaN
        // is never greater than a bound, so a test for too much drift would let it pass.
        const Error error = errorOf([&] { reference.validate(); });
        EXPECT_EQ(error.kind(), c.kind) << c.name;
        EXPECT_EQ(error.description(), c.description) << c.name;
    }
}

TEST(CalibrationTargetReference, PitchIsCheckedAgainstAFixedBound) {
    VLMCalibrationTargetReference reference = eighteenByEighteen();
    EXPECT_NO_THROW(reference.validate());
    // 1 / 17 is 0.0588235..., so the rounded 0.0588 is off by about 0.0000235. That is already too
    // much, and the message prints the exact value to use.
    reference.cellPitchNorm = 0.0588;
    const Error error = errorOf([&] { reference.validate(); });
    EXPECT_EQ(error.description(),
              "Reference file geometry is inconsistent: cell pitch 0.0588 does not match 1/(gridCells-1) = "
              "0.058823529411764705");
    // A generous rectangle tolerance does not loosen the pitch check.
    EXPECT_THROW(reference.validate(1.0), VLMCalibrationTargetReferenceError);
}

TEST(CalibrationTargetReference, RectangleDriftIsMeasuredAgainstTheTolerance) {
    VLMCalibrationTargetReference reference = minimalReference();
    // A drift of 0.0000001 is below the default tolerance.
    reference.patches[1].normalizedRect.width += 1e-7;
    EXPECT_NO_THROW(reference.validate());
    // The additions build up to 0.0000101, which the default tolerance refuses and the wider
    // 0.0001 below accepts.
    reference.patches[1].normalizedRect.width += 1e-5;
    EXPECT_THROW(reference.validate(), VLMCalibrationTargetReferenceError);
    EXPECT_NO_THROW(reference.validate(1e-4));
}

// Lookups.

TEST(CalibrationTargetReference, LookupsFindTheFirstMatchInReferenceOrder) {
    // The changed reference breaks the validation rules on purpose: two patches share cell (1, 1),
    // two have id 0, and one lies outside the grid. The lookups must still give a definite answer.
    VLMCalibrationTargetReference reference = minimalReference();
    reference.patches[0].dv8 = 10;
    reference.patches[2].dv8 = 10;
    reference.patches[3].role = VLMCalibrationPatchRole::center;
    reference.patches.push_back({9, VLMCalibrationPatchRole::center, 1, 1, 50, 128, {}, "second on (1, 1)"});
    reference.patches.push_back({0, VLMCalibrationPatchRole::ramp, 5, 5, 0, 7, {}, "second id 0"});

    // Two arguments look up a grid position and one argument an id; the explicit 64-bit types keep
    // the overloads apart. Patch 3 wins over patch 9 on the same cell because it stands earlier in
    // the list.
    EXPECT_EQ(reference.patch(std::int64_t{1}, std::int64_t{1})->id, 3);
    EXPECT_FALSE(reference.patch(std::int64_t{2}, std::int64_t{0}));
    EXPECT_EQ(reference.patch(std::int64_t{0})->row, 0);
    EXPECT_FALSE(reference.patch(std::int64_t{4}));

    std::vector<std::int64_t> centreIDs;
    for (const auto& patch : reference.patchesWithRole(VLMCalibrationPatchRole::center)) centreIDs.push_back(patch.id);
    EXPECT_EQ(centreIDs, (std::vector<std::int64_t>{3, 9}));
    EXPECT_TRUE(reference.patchesWithRole(VLMCalibrationPatchRole::border).empty());

    // Device values come back ascending and without repeats, whatever the patch order: 10 is held
    // by two patches and 255 by two, yet each is listed once.
    EXPECT_EQ(reference.uniqueDeviceValues(), (std::vector<std::int64_t>{7, 10, 128, 255}));
    std::vector<std::int64_t> replicateIDs;
    for (const auto& patch : reference.replicatesOfDeviceValue(10)) replicateIDs.push_back(patch.id);
    EXPECT_EQ(replicateIDs, (std::vector<std::int64_t>{0, 2}));
    EXPECT_TRUE(reference.replicatesOfDeviceValue(11).empty());
}

TEST(CalibrationTargetReference, FiducialPatchesRunClockwiseFromTopLeft) {
    VLMCalibrationTargetReference reference = eighteenByEighteen();
    // The corners are found from the grid size and the patch positions. This reference has neither
    // corner roles nor fiducial cells, and the lookup still succeeds.
    const auto corners = reference.fiducialPatchesClockwise();
    ASSERT_TRUE(corners);
    std::vector<std::int64_t> ids;
    for (const auto& patch : *corners) ids.push_back(patch.id);
    // With id = row × 18 + column, the corners are (0, 0) = 0, (0, 17) = 17, (17, 17) = 323 and
    // (17, 0) = 306. Row-by-row order would swap the last two.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{0, 17, 323, 306}));

    // With the bottom-left patch gone the result is empty as a whole, not a list of three.
    std::erase_if(reference.patches, [](const VLMCalibrationPatch& p) { return p.row == 17 && p.col == 0; });
    EXPECT_FALSE(reference.fiducialPatchesClockwise());
    // Taking 1 from the smallest 64-bit number would overflow, which is undefined for signed
    // integers, so the size has to be tested before the last row is computed.
    reference.gridRows = std::numeric_limits<std::int64_t>::min();  // no last row to look at
    EXPECT_FALSE(reference.fiducialPatchesClockwise());
}

TEST(CalibrationTargetReference, GeometryHelpers) {
    const VLMCalibrationTargetReference reference = eighteenByEighteen();
    // The arguments are row and column, while x comes from the column and y from the row. Unequal
    // values, 2 and 3, reveal a mix-up.
    const NormalizedRect rect = reference.derivedNormalizedRect(2, 3);
    const double side = 0.7 / 17;
    EXPECT_DOUBLE_EQ(rect.width, side);
    EXPECT_DOUBLE_EQ(rect.height, side);
    EXPECT_DOUBLE_EQ(rect.x, 3.0 / 17 - side / 2);
    EXPECT_DOUBLE_EQ(rect.y, 2.0 / 17 - side / 2);

    // The centre is the origin plus half the size: 0.5 + 0.125 and 1.0 + 0.25. Device value 51
    // gives (255 - 51) / 255 = 80 percent.
    const VLMCalibrationPatch patch{1, VLMCalibrationPatchRole::center, 0, 0, 99, 51, {0.5, 1.0, 0.25, 0.5}, ""};
    EXPECT_EQ(patch.normalizedCentre(), (NormalizedPoint{0.625, 1.25}));
    EXPECT_DOUBLE_EQ(patch.deviceInputPercent(), 80.0);  // from dv8 alone, not the stored 99

    // Rectangles compare by the area they cover.
    EXPECT_EQ((NormalizedRect{1, 1, -0.5, -0.25}), (NormalizedRect{0.5, 0.75, 0.5, 0.25}));
    EXPECT_NE((NormalizedRect{1, 1, 0.5, 0.25}), (NormalizedRect{0.5, 0.75, 0.5, 0.25}));
}

TEST(CalibrationTargetReference, RolesReadOnlyTheirExactText) {
    // Every role must survive the way to text and back, so a role added to the list without its
    // text is caught here.
    for (VLMCalibrationPatchRole role : allPatchRoles) EXPECT_EQ(patchRoleFromRawValue(rawValue(role)), role);
    EXPECT_EQ(rawValue(VLMCalibrationPatchRole::center), "center");
    EXPECT_FALSE(patchRoleFromRawValue("Corner"));
    EXPECT_FALSE(patchRoleFromRawValue("centre"));
    EXPECT_FALSE(patchRoleFromRawValue(""));
}

// Files and resource folders.

TEST(CalibrationTargetReference, FilesAreNamedWithoutTheirLastExtension) {
    platform::TemporaryDirectory folder;
    // The name contains a second dot: only .json is removed, leaving chart.1.
    const auto path = folder.path() / "chart.1.json";
    testing_support::writeText(path, minimalDocument().dump(2));
    const VLMCalibrationTargetReference reference = VLMCalibrationTargetReference::fromContentsOf(path);
    EXPECT_EQ(reference.name, "chart.1");
    // Only the patches are compared, because the names differ: this one comes from the file.
    EXPECT_EQ(reference.patches, minimalReference().patches);

    // A file that cannot be read gives a platform error, while a file with damaged content gives
    // the reference's own error. Callers can tell the two apart by type.
    EXPECT_THROW(VLMCalibrationTargetReference::fromContentsOf(folder.path() / "absent.json"), platform::FileError);
    testing_support::writeText(folder.path() / "broken.json", "{\"format\":");
    EXPECT_THROW(VLMCalibrationTargetReference::fromContentsOf(folder.path() / "broken.json"),
                 VLMCalibrationTargetReferenceError);
}

TEST(CalibrationTargetReference, BundledResourcesAreAbsentOrRead) {
    platform::TemporaryDirectory folder;
    const ResourceBundle bundle(folder.path());
    testing_support::writeText(folder.path() / "target-a.json", minimalDocument().dump());
    testing_support::writeText(folder.path() / "broken.json", "{\"format\": \"x\"");
    // A directory can carry the expected file name. It must count as absent rather than lead to a
    // read error.
    std::filesystem::create_directory(folder.path() / "folder.json");

    const auto found = VLMCalibrationTargetReference::bundled("target-a", bundle);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "target-a");
    EXPECT_FALSE(VLMCalibrationTargetReference::bundled("target-b", bundle));
    EXPECT_FALSE(VLMCalibrationTargetReference::bundled("folder", bundle));
    // Absent and damaged are kept apart: a missing resource gives an empty result, but a resource
    // that exists and cannot be parsed throws.
    EXPECT_THROW(VLMCalibrationTargetReference::bundled("broken", bundle), VLMCalibrationTargetReferenceError);
}

TEST(CalibrationTargetReference, TheMainBundleIsTheProgramsResourceFolder) {
    platform::TemporaryDirectory folder;
    // The current roots are copied so that only the resource folder changes. Without a bundle
    // argument the lookup goes through this program-wide setting.
    platform::RootPaths roots = platform::Roots::current();
    roots.applicationResources = folder.path();
    platform::Roots::set(roots);
    testing_support::writeText(folder.path() / "shipped.json", minimalDocument().dump());
    const auto found = VLMCalibrationTargetReference::bundled("shipped");
    const auto absent = VLMCalibrationTargetReference::bundled("other");
    // The roots are put back before the checks, because a failed ASSERT leaves the test at once
    // and later tests would otherwise look in a deleted folder.
    platform::Roots::reset();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "shipped");
    EXPECT_FALSE(absent);
}

// The chart generator's own output (verification wedge: 3 steps, 4 replicates, a 4 × 4 grid), with the keys the
// reader does not use: wedge, image details, cell_px, sample_rect_px and notes.
TEST(CalibrationTargetReference, ReadsAndValidatesAChartGeneratorReference) {
    const auto reference = VLMCalibrationTargetReference::fromJsonData(
        testing_support::readText(testing_support::fixture("shared/target/chart_writer_reference.json")));
    // No name is passed, so it comes from the first image file listed in the document.
    EXPECT_EQ(reference.name, "verification-wedge.tif");
    EXPECT_EQ(reference.seed, 20260812);
    EXPECT_EQ(reference.gridRows, 4);
    // Three steps with four replicates make 12 patches, and the four corners bring the 4 × 4 grid
    // to 16.
    EXPECT_EQ(reference.patchCount(), 16);
    EXPECT_EQ(reference.fiducialCells.size(), 4u);
    EXPECT_EQ(reference.patchesWithRole(VLMCalibrationPatchRole::corner).size(), 4u);
    EXPECT_EQ(reference.patch(std::int64_t{0})->note, "fiducial");
    EXPECT_NO_THROW(reference.validate());
}

}  // namespace
