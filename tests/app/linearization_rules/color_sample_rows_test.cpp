// The ink sample panel's rows on plain samples: the lists or the placeholder, the patch under the pointer and
// its read-out.
#include "app/linearization_rules/color_sample_rows.h"

#include "color_sample_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace color;
using namespace documents;
using namespace linearization_rules;

namespace {

// Pins how two lists of samples become the measured and corrected rows, and how a pointer position
// becomes a patch, a read-out and a label position. Rows are compared by their L* values alone,
// through `lightness`, while `grays` builds the neutral samples. Both tests are driven by tables
// that put the two sides of a limit next to each other.
TEST(ColorSampleRows, RowsComeFromTheListsOrThePlaceholder) {
    const std::vector<CIELab> placeholder = inkSamplePlaceholderRow();
    EXPECT_EQ(lightness(placeholder), (std::vector<double>{99.9, 95.9, 90, 85, 80, 75, 70, 65, 60, 55, 50,
                                                           45,   40,   35, 30, 25, 20, 15, 10, 5,  0.1}));
    const auto darkToLight = grays({5, 50, 95});
    const auto lightToDark = grays({95, 50, 5});
    struct Case {
        const char* what;
        std::vector<std::vector<CIELab>> lists;
        std::vector<double> measured;
        std::vector<double> corrected;
    };
    // Expected wherever a list is missing or empty. Each row falls back on its own, so measured
    // samples still show when there is no correction.
    const std::vector<double> none = lightness(placeholder);
    for (const Case& c : std::vector<Case>{
             {"no lists", {}, none, none},
             {"two empty lists", {{}, {}}, none, none},
             {"measured only", {lightToDark}, {95, 50, 5}, none},
             {"dark-to-light correction is reversed", {lightToDark, darkToLight}, {95, 50, 5}, {95, 50, 5}},
             {"dark-to-light measurement is kept", {darkToLight, lightToDark}, {5, 50, 95}, {95, 50, 5}},
             {"NaN ends keep their order", {{}, grays({NAN, 50})}, none, {NAN, 50}},
         }) {
        SCOPED_TRACE(c.what);
        const InkSampleRows rows = inkSampleRows(c.lists, placeholder);
        // NaN never equals itself, so comparing the vectors directly would fail the NaN case even
        // with the order right. Sizes come first because the loop indexes both vectors by the
        // length of `a`.
        const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
            }
            return true;
        };
        EXPECT_TRUE(same(lightness(rows.measured), c.measured));
        EXPECT_TRUE(same(lightness(rows.corrected), c.corrected));
    }
}

TEST(ColorSampleRows, PointerReadOut) {
    struct Case {
        double x;
        double patchWidth;
        std::optional<std::size_t> index;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // With five patches, the results follow x / patchWidth truncated toward zero: -119 / 120 gives
    // 0, -120 / 120 gives -1 and so no patch, and 600 / 120 gives 5, one past the end. Zero
    // widths, NaN and huge quotients give no patch either.
    for (const Case c :
         {Case{0, 120, 0}, Case{-119, 120, 0}, Case{-120, 120, std::nullopt}, Case{239.9, 120, 1}, Case{599.9, 120, 4},
          Case{600, 120, std::nullopt}, Case{10, 0, std::nullopt}, Case{0, 0, std::nullopt},
          Case{NAN, 120, std::nullopt}, Case{1e300, 1, std::nullopt}, Case{-inf, 120, std::nullopt}}) {
        EXPECT_EQ(colorSamplePatchIndex(c.x, c.patchWidth, 5), c.index) << c.x << " / " << c.patchWidth;
    }
    EXPECT_EQ(colorSampleReadout(CIELab(52.3149, 0.12, -1.049)), "L: 52.31, a: 0.12, b: -1.05");
    // The label starts at the pointer up to half of 600; beyond that it shifts left by its width,
    // 301 - 80 = 221.
    EXPECT_EQ(colorSampleLabelX(100, 80, 600), 100);
    EXPECT_EQ(colorSampleLabelX(300, 80, 600), 300);
    EXPECT_EQ(colorSampleLabelX(301, 80, 600), 221);
    // Colours are computed unclamped; only painting keeps them displayable.
    const RGBTriple outOfGamut = colorSampleColor(CIELab(50, -120, 0));
    EXPECT_LT(outOfGamut.r, 0);
    EXPECT_EQ(colorSampleColor(CIELab(0, 0, 0)), (RGBTriple{0, 0, 0}));
}

}  // namespace
