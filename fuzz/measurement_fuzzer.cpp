// Measurement files come from instruments, scanners and users: format detection and every reader, under every
// data usage, must neither crash nor throw nor hit undefined behaviour on any input.
#include "shared/measurement/argyll_reader.h"
#include "shared/measurement/cgats_reader.h"
#include "shared/measurement/labtext/lab_text_writer.h"
#include "shared/measurement/measurement_format.h"
#include "shared/measurement/tabular_readers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <streambuf>
#include <string>
#include <string_view>

using namespace labtext;
using namespace measurement;

namespace {

constexpr MeasurementDataUsage usages[] = {MeasurementDataUsage::Partitioning,
                                           MeasurementDataUsage::Correction,
                                           MeasurementDataUsage::v3MultiChannelLinearization,
                                           MeasurementDataUsage::v3Encoded,
                                           MeasurementDataUsage::TransmissiveCorrection,
                                           MeasurementDataUsage::ICCProfiling,
                                           MeasurementDataUsage::PellorDN86x3};

template <class Reader>
void exercise(Reader& reader) {
    reader.processMeasurements();
    (void)reader.getAllLab(reader.rawStringMeasurement2DArray);
    (void)reader.getAveragedSampleNum();
    (void)LabDataToString(reader.averagedMeasurements).labString;
    // The reference step, as the linearization screen would run it.
    std::map<std::string, std::int64_t> deviceByName;
    for (const auto& sample : reader.allLocatedSamples) deviceByName.emplace(sample.sampleName, sample.readIndex % 7);
    (void)reader.averageWithoutReference();
    (void)reader.applyReference(deviceByName);
}

// Discards everything written to it.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The Argyll reader prints its readings; keep the fuzzer's own output readable.
    static NullBuffer sink;
    std::cout.rdbuf(&sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte modulo 7 chooses the data usage (the seeds start with '8' to '>' for usages 0 to 6), so the
    // corpus covers every usage without running each input seven times; the rest is the file.
    if (size == 0) return 0;
    const MeasurementDataUsage usage = usages[data[0] % std::size(usages)];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto lines = MeasurementReader::splitLines(text);
    try {
        const auto readings = MeasurementReader::read(lines);
        if (readings.perPatch.size() > lines.size()) std::abort();  // never more readings than lines
    } catch (const MeasurementReader::ReadError&) {
    }
    CgatsCIELab cgats(lines, usage);
    exercise(cgats);
    ArgyllCIELab argyll(lines, usage);
    exercise(argyll);
    DataToolCIELabFile dataTool(lines, usage, false);
    exercise(dataTool);
    VLMMeasurementFile velmora(lines, usage);
    exercise(velmora);
    QTRStepwedgeToolMeasurementFile stepWedge(lines, usage);
    exercise(stepWedge);
    SpyderPrintMeasurementFile spyder(lines, usage);
    exercise(spyder);
    return 0;
}
