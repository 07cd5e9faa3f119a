// The curve ledger is a file on the user's disk that anything may have edited: its JSON columns and its chart
// seed must either read as the ledger reads them (a curve state's samples and control points, a condition's
// fields, the printed chart's seed) or fail with the column's own error. What reads back writes back the same.
#include "helper/ledger/adobe_camera_raw.h"
#include "helper/ledger/ledger_records.h"
#include "helper/ledger/print_condition.h"
#include "platform/json.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

using namespace ledger;

namespace {

void samples(std::string_view text) {
    std::vector<double> values;
    try {
        values = LedgerColumns::decodeSampleValues(text);
    } catch (const platform::JsonError&) {
        return;
    }
    try {
        const SampledCorrectionCurve curve(values);
        (void)curve.value(0.5);
        (void)curve.isInRange();
        // A curve the ledger can hold writes and reads back to the same samples, the sign of zero too.
        const std::vector<double> again = LedgerColumns::decodeSampleValues(LedgerColumns::encodeSamples(curve));
        if (again.size() != values.size()) std::abort();
        for (std::size_t i = 0; i < again.size(); ++i)
            if (std::signbit(again[i]) != std::signbit(values[i]) || again[i] != values[i]) std::abort();
    } catch (const SampledCorrectionCurve::BuildError&) {
    }
}

void points(std::string_view text) {
    std::vector<ControlPoint> controls;
    try {
        controls = LedgerColumns::decodeControlPoints(text);
    } catch (const platform::JsonError&) {
        return;
    }
    try {
        const PointCurve curve(controls, AdobeCameraRaw::curveGrid);
        if (LedgerColumns::decodeControlPoints(LedgerColumns::encodePoints(curve)) != curve.points()) std::abort();
        (void)curve.mirroredInInput();
        (void)curve.isNonDecreasing();
    } catch (const PointCurve::BuildError&) {
    }
}

void fields(std::string_view text) {
    try {
        const auto read = fieldsFromJson(platform::parseJson(text));
        const PrintCondition condition("fuzz", read);
        (void)condition.code();
        (void)LedgerColumns::encodeFields(condition.fields());
    } catch (const std::exception&) {
        // The ledger's own errors (JSON, a field of the wrong type): the row is reported as unreadable.
    }
}

void seed(std::string_view text) {
    if (const auto value = LedgerColumns::decodeSeed(text)) {
        if (LedgerColumns::decodeSeed(LedgerColumns::encodeSeed(*value)) != value) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte modulo 4 chooses the column (the seeds start with '0' samples, '1' points, '2' fields, '3'
    // seed); the rest is its text.
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: samples(text); break;
        case 1: points(text); break;
        case 2: fields(text); break;
        default: seed(text); break;
    }
    return 0;
}
