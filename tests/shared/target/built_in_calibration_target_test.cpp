/*
 * Checks the built-in 18 by 18 calibration target against the rules of its layout. The reference
 * comes from builtInV1 as a copy, and its patches are looked up by id, by cell and by role; the
 * VLMCalTargetV1 functions and tables behind it are checked directly. Ids, roles, device values
 * and percentages are tied together, so a change to one usually has to be matched in the others.
 * The last test covers concurrent first use and the independence of the copies.
 */
#include "shared/target/built_in_calibration_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <thread>
#include <vector>

using namespace target;

namespace {

using Role = VLMCalibrationPatchRole;

TEST(BuiltInCalibrationTarget, HasTheRolesAndIdsOfTheLayout) {
    const VLMCalibrationTargetReference reference = VLMCalibrationTargetReference::builtInV1();
    ASSERT_EQ(reference.patchCount(), 324);
    EXPECT_EQ(reference.name, "VLM-CalTarget-v1");
    EXPECT_EQ(reference.format, "vlm-calibration-target-reference");
    EXPECT_EQ(reference.version, 2);
    EXPECT_EQ(reference.seed, 20260704);
    EXPECT_EQ(reference.gridRows, 18);
    EXPECT_EQ(reference.gridCols, 18);
    EXPECT_EQ(reference.sampleFractionOfCell, 0.7);
    EXPECT_EQ(reference.cellPitchNorm, 1.0 / 17);
    const std::vector<VLMCalibrationTargetReference::GridPosition> corners = {{0, 0}, {0, 17}, {17, 0}, {17, 17}};
    EXPECT_EQ(reference.fiducialCells, corners);

    // Patches are visited in id order, so front and back of each list are the lowest and highest
    // id of that role. The ring of corners and border takes ids 0 to 51, the centre 52 to 307 and
    // the ramp 308 to 323: 4 + 48 + 256 + 16 = 324.
    std::map<Role, std::vector<std::int64_t>> idsByRole;
    for (std::size_t index = 0; index < reference.patches.size(); ++index) {
        const VLMCalibrationPatch& patch = reference.patches[index];
        EXPECT_EQ(patch.id, static_cast<std::int64_t>(index)) << "ids follow the order of the patches";
        idsByRole[patch.role].push_back(patch.id);
    }
    EXPECT_EQ(idsByRole[Role::corner], (std::vector<std::int64_t>{0, 17, 34, 51}));
    EXPECT_EQ(idsByRole[Role::border].size(), 48u);
    ASSERT_EQ(idsByRole[Role::ramp].size(), 16u);
    EXPECT_EQ(idsByRole[Role::ramp].front(), 308);
    EXPECT_EQ(idsByRole[Role::ramp].back(), 323);
    ASSERT_EQ(idsByRole[Role::center].size(), 256u);
    EXPECT_EQ(idsByRole[Role::center].front(), 52);
    EXPECT_EQ(idsByRole[Role::center].back(), 307);

    EXPECT_NO_THROW(reference.validate(1e-6));
    // The centre gives 86 values, all multiples of 3. The ramp adds 10 of its 16, since the other
    // 6 are multiples of 3 too, and the ring adds 35 more: 86 + 10 + 35 = 131.
    EXPECT_EQ(reference.uniqueDeviceValues().size(), 131u);
}

TEST(BuiltInCalibrationTarget, NamedPatches) {
    const VLMCalibrationTargetReference reference = VLMCalibrationTargetReference::builtInV1();
    // One integer looks a patch up by id; two, as used further down, look it up by row and column.
    const auto secondWhite = reference.patch(std::int64_t{51});
    ASSERT_TRUE(secondWhite);
    EXPECT_EQ(secondWhite->row, 0);
    EXPECT_EQ(secondWhite->col, 17);
    EXPECT_EQ(secondWhite->dv8, 255);
    EXPECT_EQ(secondWhite->percent, 0);
    EXPECT_EQ(secondWhite->note, "duplicate white (top-right)");

    // The ring runs down the left column, along the bottom and up the right column. Id 17 is thus
    // the bottom-left corner, and at 2 % a step it stands at 34 %: 255 × 0.66 = 168.3, stored as
    // 168.
    const auto bottomLeft = reference.patch(std::int64_t{17});
    EXPECT_EQ(bottomLeft->row, 17);
    EXPECT_EQ(bottomLeft->col, 0);
    EXPECT_EQ(bottomLeft->percent, 34);
    EXPECT_EQ(bottomLeft->dv8, 168);

    const auto lastRing = reference.patch(std::int64_t{50});
    EXPECT_EQ(lastRing->row, 1);
    EXPECT_EQ(lastRing->col, 17);
    EXPECT_EQ(lastRing->percent, 100);
    EXPECT_EQ(lastRing->dv8, 0);

    // Ring index 45 sits at 90 %: 255 × 0.1 = 25.5 in exact arithmetic, 25 in double precision.
    const auto ninety = reference.patch(std::int64_t{45});
    // Id 34 is the bottom-right corner in row 17, and 11 steps up from there is row 6.
    EXPECT_EQ(ninety->row, 6);
    EXPECT_EQ(ninety->col, 17);
    EXPECT_EQ(ninety->dv8, 25);

    const auto onlyCentreWhite = reference.patch(std::int64_t{8}, std::int64_t{9});
    EXPECT_EQ(onlyCentreWhite->role, Role::center);
    EXPECT_EQ(onlyCentreWhite->dv8, 255);
    EXPECT_EQ(onlyCentreWhite->percent, 0);
    int centreWhites = 0;
    for (const auto& patch : reference.patchesWithRole(Role::center)) {
        if (patch.dv8 == 255) ++centreWhites;
        // Percentages are kept to four decimals and compared exactly: 100 × (1 - 3/255) = 98.82353
        // becomes 98.8235, and 252 gives 1.17647, which becomes 1.1765.
        if (patch.dv8 == 3) {
            EXPECT_EQ(patch.percent, 98.8235);
        }
        if (patch.dv8 == 252) {
            EXPECT_EQ(patch.percent, 1.1765);
        }
        EXPECT_EQ(patch.note, "");
    }
    EXPECT_EQ(centreWhites, 1);
    for (const auto& patch : reference.patchesWithRole(Role::ramp)) EXPECT_EQ(patch.row, 0);
}

TEST(BuiltInCalibrationTarget, SampleSquaresAreSevenTenthsOfACell) {
    const VLMCalibrationTargetReference reference = VLMCalibrationTargetReference::builtInV1();
    for (const VLMCalibrationPatch& patch : reference.patches) {
        // The side is 0.7 of the 1/17 pitch, and half of it, 0.020588, is taken off the cell
        // centre. Centres run from 0 to 1, so squares in row 0 or column 0 begin slightly below
        // zero.
        ASSERT_EQ(patch.normalizedRect.width, 0.041176470588235294) << patch.id;
        ASSERT_EQ(patch.normalizedRect.height, 0.041176470588235294) << patch.id;
        ASSERT_EQ(patch.normalizedRect.x, static_cast<double>(patch.col) / 17 - 0.020588235294117647) << patch.id;
        ASSERT_EQ(patch.normalizedRect.y, static_cast<double>(patch.row) / 17 - 0.020588235294117647) << patch.id;
    }
}

TEST(BuiltInCalibrationTarget, RolesOfCells) {
    struct Case {
        std::int64_t row, col;
        Role role;
    };
    // Corners win over the edges they lie on. Between corners the top edge is ramp and the other
    // three edges are border; cells from 1 to 16 both ways are centre.
    for (const Case c :
         {Case{0, 5, Role::ramp}, Case{17, 5, Role::border}, Case{5, 0, Role::border}, Case{5, 17, Role::border},
          Case{17, 17, Role::corner}, Case{0, 0, Role::corner}, Case{0, 17, Role::corner}, Case{17, 0, Role::corner},
          Case{1, 1, Role::center}, Case{16, 16, Role::center}}) {
        EXPECT_EQ(VLMCalTargetV1::role(c.row, c.col), c.role) << c.row << ", " << c.col;
    }
}

TEST(BuiltInCalibrationTarget, NominalPercents) {
    EXPECT_EQ(VLMCalTargetV1::nominalPercent(51, 0), 0);
    EXPECT_EQ(VLMCalTargetV1::nominalPercent(51, 17), 0);
    // A ring index settles the percentage whatever the device value: index 17 gives 34 although 0
    // alone would give 100. Index 51 is the duplicate white and gives 0, not 102.
    EXPECT_EQ(VLMCalTargetV1::nominalPercent(17, 0), 34);
    // Without a ring index the device value decides: 100 × (1 - 128/255) = 49.80392, kept as
    // 49.8039.
    EXPECT_EQ(VLMCalTargetV1::nominalPercent(std::nullopt, 128), 49.8039);
    EXPECT_EQ(VLMCalTargetV1::nominalPercent(std::nullopt, 255), 0);
    EXPECT_EQ(VLMCalTargetV1::nominalPercent(std::nullopt, 0), 100);
}

// The table is authoritative; these are the rules it was laid out by, so a mistyped value shows up here.
TEST(BuiltInCalibrationTarget, DeviceValuesFollowTheLayoutRules) {
    const auto& values = VLMCalTargetV1::deviceValuesRowMajor();
    // Row-major lookup with 18 columns: row 8, column 9 is element 153.
    const auto at = [&](std::int64_t row, std::int64_t col) {
        return values[static_cast<std::size_t>(row * 18 + col)];
    };
    const auto& ring = VLMCalTargetV1::ringSequence();
    EXPECT_EQ(ring[17], (VLMCalibrationTargetReference::GridPosition{17, 0}));
    EXPECT_EQ(ring[34], (VLMCalibrationTargetReference::GridPosition{17, 17}));
    EXPECT_EQ(ring[35], (VLMCalibrationTargetReference::GridPosition{16, 17}));
    std::set<VLMCalibrationTargetReference::GridPosition> ringCells(ring.begin(), ring.end());
    // 18 cells down the left, 17 more along the bottom and 17 up the right make 52, so a smaller
    // set would mean a cell visited twice.
    EXPECT_EQ(ringCells.size(), 52u);

    // Index 51, the duplicate white, breaks the 2 % rule and is checked after the loop. The
    // expected value is worked out in double precision on purpose: index 45 gives 25 here, where
    // exact arithmetic would round 25.5 up to 26.
    for (std::int64_t index = 0; index < 51; ++index) {
        const auto cell = ring[static_cast<std::size_t>(index)];
        const auto expected =
            static_cast<std::int64_t>(std::floor(255.0 * (1.0 - 2.0 * static_cast<double>(index) / 100.0) + 0.5));
        EXPECT_EQ(at(cell.row, cell.col), expected) << "ring index " << index;
    }
    EXPECT_EQ(at(0, 17), 255);
    for (std::int64_t col = 1; col <= 16; ++col) EXPECT_EQ(at(0, col), 255 - 17 * (col - 1)) << "column " << col;

    std::map<std::int64_t, int> copies;
    for (std::int64_t row = 1; row <= 16; ++row) {
        for (std::int64_t col = 1; col <= 16; ++col) ++copies[at(row, col)];
    }
    // The size has to be checked before the loop below, because operator[] adds a missing value to
    // the map. 85 multiples of 3 three times each, plus a single 255, fill the 256 centre cells.
    EXPECT_EQ(copies.size(), 86u);
    for (std::int64_t value = 0; value <= 252; value += 3) EXPECT_EQ(copies[value], 3) << "device value " << value;
    EXPECT_EQ(copies[255], 1);
    EXPECT_EQ(at(8, 9), 255);
}

TEST(BuiltInCalibrationTarget, IsBuiltOnceAndHandedOutAsCopies) {
    // Each test runs in its own process, so these threads race for the first use.
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never moves. Each thread writes its own
    // element, and the elements are read only after the joins, so no lock is needed.
    std::vector<std::int64_t> counts(8);
    for (std::size_t i = 0; i < counts.size(); ++i)
        threads.emplace_back([&counts, i] { counts[i] = VLMCalibrationTargetReference::builtInV1().patchCount(); });
    for (auto& thread : threads) thread.join();
    for (std::int64_t count : counts) EXPECT_EQ(count, 324);

    VLMCalibrationTargetReference first = VLMCalibrationTargetReference::builtInV1();
    EXPECT_EQ(first, VLMCalTargetV1::makeReference());
    // Emptying one copy must not reach the shared reference, which the next call copies again.
    first.patches.clear();
    EXPECT_EQ(VLMCalibrationTargetReference::builtInV1().patchCount(), 324);
}

}  // namespace
