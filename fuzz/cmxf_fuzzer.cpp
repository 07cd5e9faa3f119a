// Spectral XML from any tool: the CMXF reader, with the application's spectral conversion, must never crash, loop
// on entity expansion or hit undefined behaviour, under every usage.
#include "app/color/color_values.h"
#include "shared/measurement/cmxf_measurement_file.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

using namespace color;
using namespace documents;
using namespace measurement;

namespace {

CIELab labFromSpectrum(const std::vector<double>& reflectance, int startWavelength) {
    const CIEXYZ xyz = CIEXYZ::fromReflectance(reflectance, startWavelength);
    return labFromXYZ(xyz.x, xyz.y, xyz.z);
}

constexpr MeasurementDataUsage usages[] = {MeasurementDataUsage::Correction, MeasurementDataUsage::PellorDN86x3,
                                           MeasurementDataUsage::Partitioning, MeasurementDataUsage::ICCProfiling};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    CMXFMeasurementFile::setSpectralConversion(labFromSpectrum);
    const std::string xml(reinterpret_cast<const char*>(data) + 1, size - 1);
    (void)CMXFMeasurementFile::parsePatches(xml);
    CMXFMeasurementFile file({xml}, usages[data[0] % std::size(usages)]);
    file.processMeasurements();
    return 0;
}
