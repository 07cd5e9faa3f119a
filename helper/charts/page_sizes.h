// Paper sizes and the physical limits of the strip-reading instruments that a multi-sheet chart is planned for.
// All lengths are millimetres.
#pragma once

#include <string>
#include <vector>

namespace charts {

struct PageSize {
    std::string name;    // as shown to people
    double widthMM = 0;  // portrait orientation
    double heightMM = 0;

    // The same paper turned a quarter: width and height swap and the name gains " landscape".
    PageSize rotated() const;

    friend bool operator==(const PageSize&, const PageSize&) = default;

    static const PageSize tabloid;
    static const PageSize superB;
    static const PageSize letter;
    static const PageSize legal;
    static const PageSize a4;
    static const PageSize a3;
    // The pages a chart is offered on: tabloid, Super B, letter.
    static const std::vector<PageSize> offered;
    // Every page of the catalogue: tabloid, Super B, letter, legal, A4, A3.
    static const std::vector<PageSize> all;
};

struct InstrumentGeometry {
    std::string name;             // as shown to people
    double maxStripLengthMM = 0;  // longest strip the guide reads in one pass
    double minPatchWidthMM = 0;   // along the strip
    double minPatchHeightMM = 0;  // across the strip
    double maxPatchWidthMM = 25.4;
    double maxPatchHeightMM = 25.4;
    double minStripEndMarginMM = 0;  // blank run before the first and after the last patch of a strip
    double minLeadInMM = 6.35;       // blank run above the first strip
    double minLeadOutMM = 6.35;      // blank run below the last strip

    InstrumentGeometry(std::string name, double maxStripLengthMM, double minPatchWidthMM, double minPatchHeightMM,
                       double maxPatchWidthMM, double maxPatchHeightMM, double minStripEndMarginMM,
                       double minLeadInMM = 6.35, double minLeadOutMM = 6.35);
    // The four sizes with defaults left out: maximum patch 25.4 x 25.4, lead-in and lead-out 6.35.
    InstrumentGeometry(std::string name, double maxStripLengthMM, double minPatchWidthMM, double minPatchHeightMM,
                       double minStripEndMarginMM);

    // Whether the instrument reads a patch of this size: both sides within their minimum and maximum. A NaN
    // side is refused.
    bool accepts(double patchWidthMM, double patchHeightMM) const;

    friend bool operator==(const InstrumentGeometry&, const InstrumentGeometry&) = default;

    static const InstrumentGeometry i1Pro;
    static const InstrumentGeometry i1Pro2;
    static const InstrumentGeometry i1Pro3;
    static const InstrumentGeometry i1Pro3Plus;
    static const InstrumentGeometry i1Pro3PlusM3;
    static const InstrumentGeometry colorMunki;
    static const InstrumentGeometry dtp70;
    // The seven instruments above, in that order.
    static const std::vector<InstrumentGeometry> all;
};

}  // namespace charts
