// Soft-proof profiles: a printer profile built from the lightness ramp of a linearized process (as it prints now,
// or the target after correction), with which other colour-managed programs preview a print. The ramp keeps its
// a* and b*, so the preview carries the tone of paper and process. Pure and stateless; any thread.
#pragma once

#include "app/color/icc_profile_writer.h"

#include "shared/documents/cielab.h"

#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace color {

enum class SoftProofICCKind { measured, final };

// Every kind, measured first.
inline constexpr std::array<SoftProofICCKind, 2> allSoftProofICCKinds{SoftProofICCKind::measured,
                                                                      SoftProofICCKind::final};
// The stored text: "measured", "final".
std::string_view rawValue(SoftProofICCKind kind);
std::optional<SoftProofICCKind> softProofICCKindFromRawValue(std::string_view text);
// "measured soft proof", "final soft proof".
std::string_view descriptionText(SoftProofICCKind kind);
// "-measured-softproof", "-final-softproof".
std::string_view fileNameSuffix(SoftProofICCKind kind);

class SoftProofICCError : public std::exception {
public:
    enum class Kind { rampTooShort };

    static SoftProofICCError rampTooShort(std::size_t entries);

    Kind kind() const { return kind_; }
    std::size_t entries() const { return entries_; }
    // The case and its count, e.g. "rampTooShort(15)": the error has no descriptive text of its own.
    const char* what() const noexcept override { return text_.c_str(); }

    friend bool operator==(const SoftProofICCError& lhs, const SoftProofICCError& rhs) {
        return lhs.kind_ == rhs.kind_ && lhs.entries_ == rhs.entries_;
    }

private:
    SoftProofICCError(Kind kind, std::size_t entries);
    Kind kind_;
    std::size_t entries_;
    std::string text_;
};

namespace SoftProofICC {

inline constexpr int gridPoints = 33;

// The profile of the ramp (in either order), described as "<name> <kind's description>", 33 grid points, no TRC.
// Throws SoftProofICCError for fewer than 16 entries; passes on the gray builder's ICCBuildError (a ramp holding
// a value that is no number).
ICCProfileWriter::Bytes build(const std::vector<documents::CIELab>& ramp, SoftProofICCKind kind,
                              const std::string& name);

// The proposed file name: the base without one each of ".txt", ".ti3", ".csv" and ".icc" (tested in that
// order, any letter case), then the kind's suffix and ".icc" ("Run1.TXT" → "Run1-final-softproof.icc").
std::string fileName(const std::string& base, SoftProofICCKind kind);

// The ramp reversed when its first L* is greater than its last, otherwise unchanged.
std::vector<documents::CIELab> ascending(std::vector<documents::CIELab> ramp);

}  // namespace SoftProofICC

}  // namespace color
