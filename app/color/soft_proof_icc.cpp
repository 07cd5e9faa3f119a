/*
 * Builds a soft-proof printer profile from a lightness ramp and supplies the texts that go with
 * its two kinds. build() rejects a short ramp, puts the rest in rising lightness and hands it to
 * the gray-ramp builder with a description made from the name and the kind. fileName() proposes
 * where to store the result and is independent of build().
 */
#include "app/color/soft_proof_icc.h"

#include "app/color/gray_ramp_icc_builder.h"

#include <algorithm>

using namespace documents;

namespace color {

std::string_view rawValue(SoftProofICCKind kind) {
    return kind == SoftProofICCKind::measured ? "measured" : "final";
}

// Inverse of rawValue(), found by comparing its texts, so the two cannot drift apart. The match is
// exact: "Measured" gives none.
std::optional<SoftProofICCKind> softProofICCKindFromRawValue(std::string_view text) {
    for (SoftProofICCKind kind : allSoftProofICCKinds) {
        if (rawValue(kind) == text) return kind;
    }
    return std::nullopt;
}

std::string_view descriptionText(SoftProofICCKind kind) {
    return kind == SoftProofICCKind::measured ? "measured soft proof" : "final soft proof";
}

std::string_view fileNameSuffix(SoftProofICCKind kind) {
    return kind == SoftProofICCKind::measured ? "-measured-softproof" : "-final-softproof";
}

SoftProofICCError::SoftProofICCError(Kind kind, std::size_t entries)
    : kind_(kind), entries_(entries), text_("rampTooShort(" + std::to_string(entries) + ")") {}

SoftProofICCError SoftProofICCError::rampTooShort(std::size_t entries) {
    return SoftProofICCError(Kind::rampTooShort, entries);
}

namespace SoftProofICC {

namespace {

// Lowers the letters of `text` alone, so `suffix` must be given in lower case. The size test keeps
// the subtraction below from wrapping around.
bool endsWithIgnoringASCIICase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char lhs, char rhs) {
        const char lower = lhs >= 'A' && lhs <= 'Z' ? static_cast<char>(lhs - 'A' + 'a') : lhs;
        return lower == rhs;
    });
}

}  // namespace

ICCProfileWriter::Bytes build(const std::vector<CIELab>& ramp, SoftProofICCKind kind, const std::string& name) {
    if (ramp.size() < GrayRampTables::minimumRampEntries) throw SoftProofICCError::rampTooShort(ramp.size());
    const std::string description = name + " " + std::string(descriptionText(kind));
    return GrayRampICCBuilder_TRC_LABPCS::build(ascending(ramp), description, gridPoints, std::nullopt);
}

std::string fileName(const std::string& base, SoftProofICCKind kind) {
    std::string name = base;
    // One pass over a shrinking name, so the order decides what is removed: "Run1.icc.txt" becomes
    // "Run1", but "Run1.txt.icc" becomes "Run1.txt" because ".txt" was tested before ".icc" came
    // off.
    for (std::string_view suffix : {".txt", ".ti3", ".csv", ".icc"}) {
        if (endsWithIgnoringASCIICase(name, suffix)) name.resize(name.size() - suffix.size());
    }
    return name + std::string(fileNameSuffix(kind)) + ".icc";
}

std::vector<CIELab> ascending(std::vector<CIELab> ramp) {
    // Compares the two ends only and does not sort, so a dip inside the ramp stays.
    if (!ramp.empty() && ramp.front().L > ramp.back().L) std::reverse(ramp.begin(), ramp.end());
    return ramp;
}

}  // namespace SoftProofICC

}  // namespace color
