// Chart reference files come from outside: any text must either read or fail with the reader's own error, and a
// reference that reads must hold together (names, a known device column, the calibration-target flag agreeing with
// the map). Its names then go through the grid-name parser the calibration-target grouping uses.
#include "shared/target/chart_reference_file.h"
#include "shared/target/target_grouping.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

using namespace documents;
using namespace measurement;
using namespace target;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ChartReferenceFile::tokenize(text);
    std::optional<ChartReferenceFile> reference;
    try {
        reference.emplace(text);
    } catch (const ChartReferenceFileError& error) {
        if (error.kind() == ChartReferenceFileError::Kind::unreadable) std::abort();  // only files are unreadable
        return 0;
    }
    if (reference->deviceByName.empty()) std::abort();
    if (reference->deviceColumn != "RGB_R" && reference->deviceColumn != "GRAY") std::abort();
    if (reference->isCalibrationTarget != ChartReferenceFile::matchesCalibrationTarget(reference->deviceByName))
        std::abort();
    (void)reference->distinctDeviceValues();
    (void)reference->looksLikePercentScale();

    static const VLMCalibrationTargetReference builtIn = VLMCalibrationTargetReference::builtInV1();
    std::vector<LocatedLabSample> samples;
    for (const auto& [name, value] : reference->deviceByName) {
        (void)target::PellorDNTargetGrouping::gridPosition(name, builtIn);
        samples.emplace_back(name, static_cast<std::int64_t>(samples.size()), CIELab(static_cast<double>(value)));
    }
    const auto coverage = reference->coverage(samples);
    if (!coverage.isComplete()) std::abort();  // every name of the map is in the map
    (void)coverage.summary();
    (void)target::PellorDNTargetGrouping::looksLikeTarget(samples, builtIn);
    return 0;
}
