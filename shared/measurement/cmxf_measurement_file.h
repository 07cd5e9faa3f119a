// The spectral measurement file (CMXF): an XML document with one Object element per measured patch, carrying its
// measurement condition (M0, M1 or M2), its row and column on the chart and a reflectance spectrum. The reader
// keeps the patches of the first condition in M0, M1, M2 order that the file has, orders them by row and column,
// turns each spectrum into L*a*b* and averages replicate reads per step like the text readers.
//
// The spectrum-to-Lab conversion belongs to the colour library, which builds on this one; the application
// installs it at start-up with setSpectralConversion (and tests do the same). Until one is installed the reader
// logs the omission and reads nothing.
#pragma once

#include "shared/documents/cielab.h"
#include "shared/measurement/measurement_data.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace measurement {

class CMXFMeasurementFile : public MeasurementData, public MeasurementParser {
public:
    // One measured patch as the document gives it.
    struct CMXFPatch {
        std::string objectType;  // measurement condition, e.g. "M1_Measurement"
        std::int64_t row = 0;    // 0 when the document gives no Location
        std::int64_t column = 0;
        std::int64_t startWL = 380;       // nm of the first value
        std::vector<double> reflectance;  // one factor per 10 nm; 1 is a perfect reflector
        friend bool operator==(const CMXFPatch&, const CMXFPatch&) = default;
    };

    // Reflectance factors in 10 nm steps from `startWavelength` nm to L*a*b* (D50, white Y = 100).
    using SpectralConversion = documents::CIELab (*)(const std::vector<double>& reflectance, int startWavelength);

    // Installs the process-wide conversion (nullptr removes it) and returns the previous one. Safe from any thread.
    static SpectralConversion setSpectralConversion(SpectralConversion conversion);
    static SpectralConversion spectralConversion();

    // The conditions in order of preference.
    static const std::vector<std::string>& preferredObjectTypes();

    using MeasurementData::MeasurementData;

    // Parses the lines joined with line feeds and fills measuredLab (every kept patch, in row/column order),
    // allLocatedSamples and averagedMeasurements. Writes "CMXF: Parsed <n> patches from <condition> condition" to
    // the system log. Never throws; an unreadable document reads nothing.
    void processMeasurements() noexcept override;

    // The document is not made of rows: this reader reads rawData as a whole, so this answers nothing.
    std::vector<documents::CIELab> getAllLab(const MeasurementRows& rows) noexcept override;

    // The patches of a document in document order, every condition included. Element and attribute names compare
    // by the part after the last ":", so prefixed names match. A syntax error ends the parse; the patches closed
    // before it are kept. No DTD or external entity is ever loaded, and a document that declares entities is
    // read only up to the declaration.
    static std::vector<CMXFPatch> parsePatches(std::string_view xml);
};

}  // namespace measurement
