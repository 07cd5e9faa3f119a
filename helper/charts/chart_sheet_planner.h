// Plans how many patches of one size fit on a printed sheet so that a strip-reading instrument can read them,
// and how many sheets a chart of N patches needs. One strip runs across the sheet; strips are stacked down it.
// Stateless: everything comes in as arguments. Lengths are millimetres.
#pragma once

#include "helper/charts/page_sizes.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace charts {

// Declared outside the planner so that the planner's default argument can use its defaults.
struct ChartSheetMargins {
    double sideMM = 12.7;
    double topMM = 12.7;
    double bottomMM = 19.05;
};

class ChartSheetPlanner {
public:
    using Margins = ChartSheetMargins;

    struct Plan {
        std::int64_t columns = 0;  // patches per strip
        std::int64_t rows = 0;     // strips per sheet
        std::int64_t patchesPerSheet = 0;
        std::int64_t sheets = 0;  // at least 1
        std::int64_t patchesOnLastSheet = 0;
        double patchWidthMM = 0;
        double patchHeightMM = 0;
        double usedWidthMM = 0;  // ink area with the effective margins
        double usedHeightMM = 0;
        bool stripLimitedByInstrument = false;  // the instrument's guide, not the paper, bounds a strip
        double sideMarginMM = 0;                // effective margins: each raised to the instrument's minimum
        double topMarginMM = 0;
        double bottomMarginMM = 0;
        double rowSeparatorMM = 0;  // gap between strips
        PageSize page;
        InstrumentGeometry instrument = InstrumentGeometry::i1Pro3;

        // Four lines (five when the instrument bounds the strip) joined by line feeds, lengths to one decimal.
        std::string summary() const;
    };

    class PlanError : public std::runtime_error {
    public:
        enum class Kind { patchTooSmall, noRoom };

        // A patch the instrument cannot read. The text names the minimum, or the maximum when the patch is
        // within the minimum on both sides but too large on one.
        static PlanError patchTooSmall(const InstrumentGeometry& instrument, double wantW, double wantH);
        static PlanError noRoom(const std::string& message);

        Kind kind() const { return kind_; }
        const std::string& instrument() const { return instrument_; }
        double wantW() const { return wantW_; }
        double wantH() const { return wantH_; }
        double minW() const { return minW_; }
        double minH() const { return minH_; }
        // For noRoom: the message after "nothing fits: ".
        const std::string& message() const { return message_; }
        const std::string& description() const { return description_; }

    private:
        PlanError(Kind kind, std::string description);
        Kind kind_;
        std::string description_;
        std::string instrument_;
        double wantW_ = 0, wantH_ = 0, minW_ = 0, minH_ = 0;
        std::string message_;
    };

    // Throws PlanError: a patch the instrument refuses, then a strip narrower than a patch, then a sheet
    // shorter than a patch, in that order.
    static Plan plan(std::int64_t patchCount, const InstrumentGeometry& instrument, const PageSize& page,
                     double patchWidthMM, double patchHeightMM, double separatorMM = 0.254,
                     const Margins& margins = Margins(), double rowSeparatorMM = 0.254);
};

}  // namespace charts
