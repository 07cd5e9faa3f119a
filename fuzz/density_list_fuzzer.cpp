// Hand-typed density lists: the reader must never crash or produce a reading that is not a number.
#include "shared/measurement/density_measurement_file.h"
#include "app/linearization/measurement_text.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

using namespace linearization;
using namespace measurement;

namespace {

constexpr MeasurementDataUsage usages[] = {MeasurementDataUsage::Correction, MeasurementDataUsage::PellorDN86x3,
                                           MeasurementDataUsage::Partitioning, MeasurementDataUsage::ICCProfiling};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no byte 0 to choose the usage, and size - 1 would wrap round to a huge
    // length.
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The first byte modulo the four usages picks one, so 6 gives index 2, Partitioning;
    // reordering the array changes what a saved input exercises.
    DensityMeasurementFile file(MeasurementText::lines(text, true), usages[data[0] % std::size(usages)]);
    file.processMeasurements();
    // Text that yields no readings passes; a NaN in L aborts, which the fuzzer records as a crash.
    for (const auto& lab : file.measuredLab)
        if (std::isnan(lab.L)) std::abort();
    return 0;
}
