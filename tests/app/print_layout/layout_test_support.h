// Shared by the print-ticket tests: the private print server with the queues these tests print to, each
// added once per test run from a fixture PPD and removed when the run ends, and PPD folders a test writes.
#pragma once

#include "app/print_layout/ppd_facts.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "support/print_server_required.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace layout_test {

// The queues of the private server these tests use. Queue names carry the process id; display names are the
// ones below.
struct Queues {
    std::string vendor;      // "Vendor Photo 900": fixture vendor-photo.ppd (advanced B&W, 16-bit switch)
    std::string quadTone;    // "QuadToneRIP Studio": fixture quadtone-rip.ppd (calibration, 16/8-bit pair)
    std::string gutenprint;  // "Studio P800": Gutenprint's escp2-p800/expert PPD, made at test time
    std::string scratch;     // "Scratch Printer": its PPD text is whatever a test writes (ScratchPPD)
    bool ready = false;
};
// Adds the queues on first use (a failure is a test failure).
const Queues& queues();

// Gives the scratch queue the PPD text (bytes) a test writes: the roots' PPD folder, which is read before the
// server, points at a temporary folder holding `<scratch queue>.ppd`. Forgets every cached PPD fact on both
// ends.
class ScratchPPD {
public:
    ScratchPPD();
    ~ScratchPPD();
    ScratchPPD(const ScratchPPD&) = delete;
    ScratchPPD& operator=(const ScratchPPD&) = delete;
    // Replaces the PPD's bytes (cached facts are kept, as in a running program).
    void write(const std::string& bytes) const;
    std::filesystem::path path() const;

private:
    platform::TemporaryDirectory dir_{"ppd"};
};

// Forgets cached PPD facts before and after a test.
class FreshPPDCaches {
public:
    FreshPPDCaches() { print_layout::PPDFacts::resetPPDCachesForTesting(); }
    ~FreshPPDCaches() { print_layout::PPDFacts::resetPPDCachesForTesting(); }
};

}  // namespace layout_test
