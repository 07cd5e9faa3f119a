/*
 * Supplies fixed tables of paper dimensions and strip-instrument limits, with two small operations
 * on them: turning a page and testing a patch size. The tables are constants built during static
 * initialisation, and the lists hold copies of the named entries. Code in another source file
 * should not read them from its own static initialisers, because the order between files is
 * unspecified.
 */
#include "helper/charts/page_sizes.h"

#include <utility>

namespace charts {

// Every static below lives in this one file, in this order, so the two lists are built after their entries.
const PageSize PageSize::tabloid{"Tabloid", 279.4, 431.8};
const PageSize PageSize::superB{"Super B / A3+", 330.2, 482.6};
const PageSize PageSize::letter{"Letter", 215.9, 279.4};
const PageSize PageSize::legal{"Legal", 215.9, 355.6};
const PageSize PageSize::a4{"A4", 210.0, 297.0};
const PageSize PageSize::a3{"A3", 297.0, 420.0};
const std::vector<PageSize> PageSize::offered{tabloid, superB, letter};
const std::vector<PageSize> PageSize::all{tabloid, superB, letter, legal, a4, a3};

// A second turn restores the dimensions but adds the suffix to the name again, so the result does
// not compare equal to the starting page.
PageSize PageSize::rotated() const {
    return PageSize{name + " landscape", heightMM, widthMM};
}

InstrumentGeometry::InstrumentGeometry(std::string name, double maxStripLengthMM, double minPatchWidthMM,
                                       double minPatchHeightMM, double maxPatchWidthMM, double maxPatchHeightMM,
                                       double minStripEndMarginMM, double minLeadInMM, double minLeadOutMM)
    : name(std::move(name)),
      maxStripLengthMM(maxStripLengthMM),
      minPatchWidthMM(minPatchWidthMM),
      minPatchHeightMM(minPatchHeightMM),
      maxPatchWidthMM(maxPatchWidthMM),
      maxPatchHeightMM(maxPatchHeightMM),
      minStripEndMarginMM(minStripEndMarginMM),
      minLeadInMM(minLeadInMM),
      minLeadOutMM(minLeadOutMM) {}

// With five arguments the last is the strip end margin, whereas the fifth argument of the longer
// constructor is the maximum patch width. For i1Pro, 9.525 is thus the margin.
InstrumentGeometry::InstrumentGeometry(std::string name, double maxStripLengthMM, double minPatchWidthMM,
                                       double minPatchHeightMM, double minStripEndMarginMM)
    : InstrumentGeometry(std::move(name), maxStripLengthMM, minPatchWidthMM, minPatchHeightMM, 25.4, 25.4,
                         minStripEndMarginMM) {}

// Limits are inclusive and the sides are not interchangeable: colorMunki takes 11.1 x 25.4 but
// refuses 25.4 x 11.1, whose height is too small.
bool InstrumentGeometry::accepts(double patchWidthMM, double patchHeightMM) const {
    // Written so that a NaN fails every comparison and is refused.
    return minPatchWidthMM <= patchWidthMM && patchWidthMM <= maxPatchWidthMM && minPatchHeightMM <= patchHeightMM &&
           patchHeightMM <= maxPatchHeightMM;
}

const InstrumentGeometry InstrumentGeometry::i1Pro{"i1Pro", 279.4, 8.0, 8.0, 9.525};
const InstrumentGeometry InstrumentGeometry::i1Pro2{"i1Pro 2", 279.4, 8.0, 8.0, 9.525};
const InstrumentGeometry InstrumentGeometry::i1Pro3{"i1Pro 3", 431.8, 8.0, 8.0, 12.7};
const InstrumentGeometry InstrumentGeometry::i1Pro3Plus{"i1Pro 3 Plus", 431.8, 16.0, 16.0, 12.7};
const InstrumentGeometry InstrumentGeometry::i1Pro3PlusM3{"i1Pro 3 Plus (M3)", 431.8, 20.0, 16.0, 12.7};
const InstrumentGeometry InstrumentGeometry::colorMunki{"ColorMunki", 431.8, 11.1, 25.4, 31.75, 38.1, 25.4};
const InstrumentGeometry InstrumentGeometry::dtp70{"DTP70", 190.5, 7.3, 7.3, 12.7, 12.7, 12.7, 30.48, 25.4};
const std::vector<InstrumentGeometry> InstrumentGeometry::all{i1Pro,        i1Pro2,     i1Pro3, i1Pro3Plus,
                                                              i1Pro3PlusM3, colorMunki, dtp70};

}  // namespace charts
