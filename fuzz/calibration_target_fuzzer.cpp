// Calibration-target reference files and .vlmmeas measurement files both come from outside. Every input is tried
// as each: reading must fail with the reader's own error or give a value the rest of the pipeline (validation,
// patch tables, ramps, merging) handles without crashing, and a measurement file must write and read back unchanged.
#include "shared/target/calibration_patch_table.h"
#include "shared/target/calibration_ramps.h"
#include "shared/target/calibration_target_reference.h"

#include "platform/json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace documents;
using namespace target;

namespace {

namespace adapter = VLMCalibrationRampAdapter;
using Table = VLMCalibrationPatchTable;

void buildRamps(const Table& table, const VLMCalibrationTargetReference& reference) {
    try {
        (void)adapter::centreRamp(table, reference).quality.densityRange();
    } catch (const adapter::AdapterError&) {
    }
    try {
        (void)adapter::borderRamp(table, reference);
    } catch (const adapter::AdapterError&) {
    }
    try {
        (void)adapter::topRamp(table, reference);
    } catch (const adapter::AdapterError&) {
    }
}

void tryReference(std::string_view text) {
    VLMCalibrationTargetReference reference;
    try {
        reference = VLMCalibrationTargetReference::fromJsonData(text);
    } catch (const VLMCalibrationTargetReferenceError&) {
        return;
    }
    (void)reference.uniqueDeviceValues();
    (void)reference.fiducialPatchesClockwise();
    try {
        reference.validate();
    } catch (const VLMCalibrationTargetReferenceError&) {
    }
    // Readings in row-major order over whatever grid the file describes, then the ramps of that reference.
    std::vector<CIELab> readings;
    for (std::int64_t i = 0; i < reference.patchCount(); ++i)
        readings.emplace_back(95.0 - static_cast<double>(i % 86), 0, 0);
    try {
        buildRamps(Table::fromSampleIDOrderedLab(readings, reference), reference);
    } catch (const Table::SampleOrderError&) {
    }
}

void tryMeasurement(std::string_view text) {
    Table table;
    try {
        table = Table::fromJsonData(text);
    } catch (const platform::JsonError&) {
        return;
    } catch (const Table::LoadError&) {
        return;
    }
    std::string written;
    try {
        written = table.jsonData();
    } catch (const platform::JsonError&) {
        // A number too large for a double reads as infinity, and a date with an offset can fall outside the
        // years the file form holds: neither can be written back.
        written.clear();
    }
    if (!written.empty() && !(Table::fromJsonData(written) == table)) std::abort();

    buildRamps(table, VLMCalibrationTargetReference::builtInV1());
    try {
        (void)Table::merged({table, table}, table.capturedAt);
    } catch (const Table::MergeError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tryReference(text);
    tryMeasurement(text);
    return 0;
}
