// The data table of a CGATS or Argyll .ti3 file: the field names between BEGIN_DATA_FORMAT and END_DATA_FORMAT,
// the declared counts, and the data rows between BEGIN_DATA and END_DATA. Fields are separated by runs of spaces
// or tabs, so a file written either way reads the same; a double-quoted name keeps its spaces.
#pragma once

#include "shared/measurement/measurement_data.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace measurement {

struct CgatsTable {
    std::vector<std::string> fieldNames;
    std::optional<std::size_t> declaredFields;  // NUMBER_OF_FIELDS
    std::optional<std::size_t> declaredSets;    // NUMBER_OF_SETS
    MeasurementRows rows;                       // the data rows read, as fields
    std::vector<std::size_t> rowLines;          // the line (counted from 1) of each row

    // The column of a field name; -1 when no field has it.
    std::int64_t column(std::string_view name) const;

    // The table of `lines`; none when they hold no BEGIN_DATA_FORMAT with field names after it or no BEGIN_DATA.
    // A table cut short is refused (`refusal` set, none returned): fewer rows than NUMBER_OF_SETS declares (both
    // counts given), no END_DATA after the rows, or a row whose field count is not the declared one (or, without
    // NUMBER_OF_FIELDS, the number of field names). Rows beyond the declared count are not read.
    static std::optional<CgatsTable> read(const std::vector<std::string>& lines, std::optional<ReadingRefusal>& refusal);
};

}  // namespace measurement
