// The data table of a CGATS or Argyll .ti3 file: the field names between BEGIN_DATA_FORMAT and END_DATA_FORMAT,
// the declared counts, and the data rows between BEGIN_DATA and END_DATA. A line that holds a tab is split at tabs,
// any other at runs of spaces, so a file written either way reads the same; a double-quoted name keeps its spaces.
// The readings come from the columns their field names say, wherever they stand: L*a*b*, else XYZ, else a density.
#pragma once

#include "shared/documents/cielab.h"
#include "shared/measurement/measurement_data.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace measurement {

// Where a table's readings come from.
struct ReadingColumns {
    enum class Kind { lab, xyz, density };
    Kind kind = Kind::lab;
    std::int64_t first = -1;   // LAB_L, XYZ_X or the density
    std::int64_t second = -1;  // LAB_A or XYZ_Y
    std::int64_t third = -1;   // LAB_B or XYZ_Z
};

struct CgatsTable {
    std::vector<std::string> fieldNames;
    std::size_t fieldNamesLine = 0;             // the line (counted from 1) of the field names
    std::optional<std::size_t> declaredFields;  // NUMBER_OF_FIELDS
    std::optional<std::size_t> declaredSets;    // NUMBER_OF_SETS
    MeasurementRows rows;                       // the data rows read, as fields
    std::vector<std::size_t> rowLines;          // the line (counted from 1) of each row

    // The column of a field name; -1 when no field has it.
    std::int64_t column(std::string_view name) const;

    // The column of the density among the field names (trimmed, upper-cased), by the density names in priority
    // order: the first name any column carries wins, wherever it stands; -1 when none does.
    std::int64_t densityColumn() const;

    // The columns of the readings: LAB_L, LAB_A and LAB_B when the file has all three; else XYZ_X, XYZ_Y and
    // XYZ_Z; else a density column. Some of the three Lab or XYZ fields without the others refuse the file, naming
    // the missing one, and so does a file with none of them (listing its fields). None with `refusal` set then.
    std::optional<ReadingColumns> readingColumns(std::optional<ReadingRefusal>& refusal) const;

    // The reading of every row from `columns`; none, with `refusal` set, at the first row refused. XYZ is read on
    // the 0-100 scale, or on the 0-1 scale when the whitest Y is 2 or below. With `densities`, a density table's
    // densities as written are added there.
    std::vector<documents::CIELab> readings(const ReadingColumns& columns, std::optional<ReadingRefusal>& refusal,
                                            std::vector<double>* densities = nullptr) const {
        return readingsOf(rows, rowLines, columns, refusal, densities);
    }
    // The same over rows kept elsewhere (`rowLines` gives each row's line).
    static std::vector<documents::CIELab> readingsOf(const MeasurementRows& rows,
                                                     const std::vector<std::size_t>& rowLines,
                                                     const ReadingColumns& columns,
                                                     std::optional<ReadingRefusal>& refusal,
                                                     std::vector<double>* densities = nullptr);

    // The table of `lines`; none when they hold no BEGIN_DATA_FORMAT with field names after it or no BEGIN_DATA.
    // Rows of separators alone are passed over. A table that is not whole is refused (`refusal` set, none
    // returned): a field name written twice, fewer rows than NUMBER_OF_SETS declares or more (both counts given,
    // and the first row beyond the count), no END_DATA after the rows, or a row whose field count is not the
    // declared one (or, without NUMBER_OF_FIELDS, the number of field names).
    static std::optional<CgatsTable> read(const std::vector<std::string>& lines, std::optional<ReadingRefusal>& refusal);
};

}  // namespace measurement
