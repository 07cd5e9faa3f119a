// The plug-in's import of one process file: the print correction (with the inversion composed in for a
// negative process), its matching soft proof and the standing uncorrected negative. The parts of the
// command's wording that depend on more than the file are here, so they can be checked on their own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// The base name of the preset pair: the process name (or the file's stem), without a trailing ".txt" left
// over from the measurement file it was made from, then the stem, then "Process" when each is blank; a
// non-blank --name value replaces it. Every candidate is trimmed of white space and line breaks.
std::string importBaseName(const std::optional<std::string>& processName, const std::string& fileStem,
                           const std::optional<std::string>& nameOption);

// What a dry run reports, one entry per line.
std::vector<std::string> importDryRunLines(bool negative, std::size_t controlPoints, bool withSoftProof,
                                           double largestErrorInEightBitSteps);

// What happened to the presets of a real run, for the one-line plug-in answer.
struct ImportOutcome {
    std::string correctionName;
    std::optional<std::string> softProofName;  // built; empty when the file has no ramps
    bool softProofWritten = false;
    std::optional<std::string> uncorrectedName;  // set only when the uncorrected negative was written
};

// "Ready: " and the presets now in place, followed by what could not be written.
std::string importReadyLine(const ImportOutcome& outcome);

}  // namespace cli
