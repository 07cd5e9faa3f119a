// Helpers for the measurement tests: fixture lines, Lab builders and hooks installed for one test.
#pragma once

#include "shared/measurement/calibration_target_decoding.h"
#include "shared/measurement/measurement_format.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace measurement_testing {

// Goes through the reader's own line splitter, so the tests break text into lines as the reader
// does.
inline std::vector<std::string> linesOf(const std::string& text) {
    return measurement::MeasurementReader::splitLines(text);
}

inline std::vector<std::string> fixtureLines(const std::string& name) {
    return linesOf(testing_support::readText(testing_support::fixture("shared/measurement/" + name)));
}

inline std::vector<double> lightnessOf(const std::vector<documents::CIELab>& labs) {
    std::vector<double> values;
    for (const auto& lab : labs) values.push_back(lab.L);
    return values;
}

// a and b are 0, so these Labs differ in L alone.
inline std::vector<documents::CIELab> labsOfLightness(const std::vector<double>& values) {
    std::vector<documents::CIELab> labs;
    for (double L : values) labs.emplace_back(L, 0, 0);
    return labs;
}

// Equal neighbours pass, and so do empty and one-element lists. A NaN passes too, because a
// comparison with NaN is false.
inline bool lightToDark(const std::vector<documents::CIELab>& labs) {
    for (std::size_t k = 1; k < labs.size(); ++k)
        if (labs[k].L > labs[k - 1].L) return false;
    return true;
}

// Captures what the readers write to standard output while alive.
class StdoutCapture {
public:
    StdoutCapture() { testing::internal::CaptureStdout(); }
    ~StdoutCapture() {
        // GoogleTest allows one stdout capture at a time, so a capture that was never read has to
        // be ended here or the next one would fail.
        if (!taken_) testing::internal::GetCapturedStdout();
    }
    // Ends the capture and returns its text. Call it at most once per object; later output goes to
    // the real stdout.
    std::string text() {
        taken_ = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool taken_ = false;
};

// Installs a calibration-target grouping for one test.
class ScopedGrouping {
public:
    explicit ScopedGrouping(measurement::PellorDNTargetGrouping::ApplyHandler handler)
        : previous_(measurement::PellorDNTargetGrouping::setApplyHandler(handler)) {}
    // Puts back the handler that the constructor received in exchange for its own, so nested
    // scopes must end in reverse order.
    ~ScopedGrouping() { measurement::PellorDNTargetGrouping::setApplyHandler(previous_); }
    ScopedGrouping(const ScopedGrouping&) = delete;
    ScopedGrouping& operator=(const ScopedGrouping&) = delete;

private:
    measurement::PellorDNTargetGrouping::ApplyHandler previous_;
};

}  // namespace measurement_testing
