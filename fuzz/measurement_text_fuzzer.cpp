// Measurement files arrive in any encoding from any tool: decoding, line splitting and format naming must never
// crash, and whatever text they produce must be valid UTF-8. The decoded file then goes through the whole intake
// (reader choice, reading, chart check) as the linearization screen would run it.
#include "app/linearization/measurement_data_file_processor.h"
#include "app/linearization/measurement_file.h"
#include "app/linearization/measurement_text.h"
#include "platform/text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <streambuf>
#include <string_view>

using namespace linearization;
using namespace measurement;

namespace {

// Discards everything written to it.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

constexpr const char* names[] = {"m.txt", "m.csv", "m.ti3", "m.cmxf", "m.TXT", "m"};
constexpr MeasurementDataUsage usages[] = {MeasurementDataUsage::Correction, MeasurementDataUsage::PellorDN86x3,
                                           MeasurementDataUsage::Partitioning, MeasurementDataUsage::v3Encoded};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The Argyll reader prints its readings; keep the fuzzer's own output readable.
    static NullBuffer sink;
    std::cout.rdbuf(&sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the file name and the usage; the rest is the file.
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    (void)MeasurementText::looksLikeUTF16(bytes);
    const auto text = MeasurementText::decode(bytes);
    if (!text) return 0;
    if (!platform::isValidUTF8(*text)) std::abort();

    for (const bool removingSpaces : {false, true}) {
        const auto lines = MeasurementText::lines(*text, removingSpaces);
        if (lines.empty()) std::abort();
        const auto format = MeasurementText::formatName(lines.front(), std::nullopt);
        if (!format) (void)MeasurementText::unrecognizedFormatMessage(lines.front());
        (void)MeasurementText::reading(lines.front());
        (void)MeasurementText::isDensityHeader(lines.front());
    }

    const MeasurementFile file(names[data[0] % std::size(names)], *text);
    MeasurementIntake intake = readMeasurementFile(file, usages[(data[0] / std::size(names)) % std::size(usages)]);
    if (intake.readings) {
        (void)detectReplicateCount(intake.readings->measurements);
        MeasurementDataFileProcessor& processor = *intake.readings->source;
        if (processor.parser) processor.groupPendingSamplesByLightness();
        if (processor.rawMeasurements) (void)detectReplicateCount(*processor.rawMeasurements);
    }
    if (auto target = MeasurementDataFileProcessor::calibrationTargetDecoder(file))
        target->parser->processMeasurements();
    return 0;
}
