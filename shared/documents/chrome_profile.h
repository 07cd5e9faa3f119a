// The chrome profile (.pcp): how a monochrome or colour print is made on the PellorRIP driver or through
// QuadToneRIP. One record carries two generations of fields side by side:
//   - first generation (profileName .. measuredLab): per-ink .quad curves (kind quad) or one correction curve
//     (kind correction), plus the Lab tone scales for soft proofing;
//   - second generation (format .. generator): the RIP's view, i.e. head, print settings, input curves per
//     input and ink, channel assignment and the linearization the profile came from.
// Reading accepts either generation alone and completes the first-generation view from the second, so every
// consumer can rely on the first-generation fields.
//
// The operations of the type are spread over several sources: the document and its JSON form
// (chrome_profile.cpp), the builders (chrome_profile_builders.cpp), the PellorRIP checks and name rules
// (chrome_profile_checks.cpp) and the .quad text (chrome_profile_quad_text.cpp). Files and the library
// folder are in chrome_profile_library.h.
#pragma once

#include "shared/documents/cielab.h"
#include "shared/documents/ink_codes.h"

#include "platform/json.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

// A curve: sample values of one ink (0 to 65535 for .quad curves) or of a correction.
using PCPCurve = std::vector<double>;
// Ink code (or slot name, as written in the document) to curve.
using PCPInput = std::map<std::string, PCPCurve>;
// Input name ("Gray", "Black", "Cyan", ...) to its curves.
using PCPInputs = std::map<std::string, PCPInput>;

// The printer head a profile targets.
struct PCPDevice {
    std::optional<std::string> driver{};
    std::optional<std::int64_t> channels{};
    std::optional<std::vector<std::string>> inks{};  // the head's ink codes in slot order

    bool operator==(const PCPDevice&) const = default;
};

// Print settings for the RIP.
struct PCPPrint {
    std::optional<std::string> resolution{};
    std::optional<std::int64_t> bits{};
    std::optional<std::int64_t> inkType{};
    std::optional<std::string> dropSizes{};
    std::optional<std::string> dither{};
    std::optional<std::string> direction{};
    std::optional<std::int64_t> passes{};

    bool isEmpty() const { return *this == PCPPrint{}; }
    bool operator==(const PCPPrint&) const = default;
};

// What one slot carries: an ink name, or in a cmyk profile the colour role, and the ink's density (0 to 1).
// In a document it is either a plain text (the ink) or an object with "ink" and an optional "density".
struct PCPChannel {
    std::string ink{};
    std::optional<double> density{};

    bool operator==(const PCPChannel&) const = default;
};

using PCPChannels = std::map<std::string, PCPChannel>;

// The linearization a profile came from.
struct PCPLinearization {
    std::optional<std::int64_t> iteration{};
    std::optional<std::vector<double>> correction{};
    std::optional<std::string> correctionType{};  // "negative" or "positive"
    std::optional<std::vector<CIELab>> measured{};
    std::optional<std::vector<CIELab>> target{};

    bool operator==(const PCPLinearization&) const = default;
};

// Per-role curve set, the input of the component builder; never written to a document.
struct PCPComponentCurves {
    std::string role{};                     // "black", "cyan", "magenta" or "yellow"
    std::vector<std::string> inkMarkers{};  // one marker per curve: a bare code or a .quad channel header
    std::vector<PCPCurve> curves{};
};

// Where the builders take the creation time from; an empty function means the system clock.
using ProfileClock = std::function<std::chrono::system_clock::time_point()>;

// Arguments of PellorChromeProfile::grayscaleV2: a monochrome curve set in .quad form.
struct GrayscaleV2Arguments {
    std::string name{};
    std::vector<PCPCurve> quad{};
    std::vector<std::string> inkMarkers{};
    std::optional<std::string> driver{};
    std::optional<std::int64_t> channels{};          // the head's channel count
    std::optional<std::vector<std::string>> inks{};  // the head's ink codes in slot order
    std::optional<std::string> resolution{};
    std::vector<CIELab> softProofLab{};
    std::optional<std::vector<CIELab>> measuredLab{};
    std::optional<std::vector<double>> correction{};
    std::optional<std::string> correctionType{};
    std::optional<std::int64_t> iteration{};
    std::optional<PCPChannels> channelRoles{};
    std::optional<std::string> notes{};
    std::string generator = "Velmora-Pro";
};

// Arguments of PellorChromeProfile::cmykV2 with ready-made inputs and channel records.
struct CmykV2Arguments {
    std::string name{};
    PCPInputs inputs{};
    PCPChannels channels{};
    std::optional<std::string> driver{};
    std::optional<std::int64_t> channelCount{};
    std::optional<std::vector<std::string>> inks{};
    std::optional<std::string> resolution{};
    std::vector<CIELab> softProofLab{};
    std::optional<std::string> notes{};
    std::string generator = "Velmora-Pro";
};

// Arguments of PellorChromeProfile::cmykV2 from per-role component curve sets.
struct CmykV2ComponentArguments {
    std::string name{};
    std::vector<PCPComponentCurves> components{};
    std::optional<std::string> driver{};
    std::optional<std::int64_t> channelCount{};
    std::optional<std::vector<std::string>> inks{};
    std::optional<std::string> resolution{};
    std::vector<CIELab> softProofLab{};
    std::optional<std::string> notes{};
    std::string generator = "Velmora-Pro";
};

struct PellorChromeProfile {
    enum class Kind { quad, correction };

    // First generation.
    std::int64_t version = 1;  // the builders store 2
    std::string profileName{};
    std::optional<std::string> curveName{};
    std::optional<std::string> createdISO8601{};
    std::optional<std::string> printer{};
    std::optional<std::string> paper{};
    std::optional<std::string> notes{};
    Kind kind = Kind::correction;
    std::optional<std::vector<PCPCurve>> quadCurves{};  // parallel to inkList
    std::optional<std::vector<std::string>> inkList{};  // ink markers
    std::optional<std::vector<double>> correctionCurve{};
    std::optional<std::string> correctionCurveType{};  // "negative" or "positive"
    std::vector<CIELab> softProofLab{};
    std::optional<std::vector<CIELab>> measuredLab{};
    // Second generation.
    std::optional<std::string> format{};  // "PellorChromeProfile" when built here
    std::optional<std::string> name{};    // writers store the same text as profileName
    std::optional<std::string> mode{};    // "grayscale" or "cmyk"
    std::optional<PCPDevice> device{};
    std::optional<PCPPrint> print{};
    std::optional<PCPInputs> inputs{};
    std::optional<PCPChannels> channels{};
    std::optional<PCPLinearization> linearization{};
    std::optional<std::string> generator{};

    bool operator==(const PellorChromeProfile&) const = default;

    // ---- Kind as text: exactly "quad" and "correction".
    static std::optional<Kind> kindFromText(std::string_view text);
    static std::string_view text(Kind kind);

    // ---- JSON form (chrome_profile.cpp).
    // The record as one JSON object; absent fields are left out. Non-finite numbers stay in the value and make
    // platform::encodeJson fail.
    platform::Json toJson() const;
    // Reads a document: every key optional, null counts as absent, unknown keys ignored, absent fields
    // completed. Throws platform::JsonError on a wrong type anywhere, an unknown kind or a bad channel.
    static PellorChromeProfile fromJson(const platform::Json& document);

    // ---- Ink codes (ink_codes.h), as members of the type.
    static const std::map<std::string, std::string>& slotNameForCode() { return InkCodes::slotNameForCode(); }
    static std::optional<std::string> inkAbbreviation(std::string_view marker) {
        return InkCodes::inkAbbreviation(marker);
    }
    static std::string inkCode(std::string_view key, const std::optional<std::vector<std::string>>& headCodes) {
        return InkCodes::inkCode(key, headCodes);
    }
    static const std::vector<std::vector<std::string>>& quadToneRIPChannelLists() {
        return InkCodes::quadToneRIPChannelLists();
    }
    static std::optional<InkCodes::QuadToneRIPLayout> quadToneRIPLayout(
        const PCPInput& gray, const std::optional<std::vector<std::string>>& headCodes) {
        return InkCodes::quadToneRIPLayout(gray, headCodes);
    }

    // ---- Builders (chrome_profile_builders.cpp). Version 2 profiles for PellorRIP.
    // A grayscale profile with the single input "Gray"; never fails.
    static PellorChromeProfile grayscaleV2(const GrayscaleV2Arguments& arguments, const ProfileClock& clock = {});
    // A cmyk profile from ready-made inputs; none unless "Black", "Cyan", "Magenta" and "Yellow" are all there
    // and every ink code of every input has a channel record.
    static std::optional<PellorChromeProfile> cmykV2(const CmykV2Arguments& arguments, const ProfileClock& clock = {});
    // A cmyk profile from per-role component curves; none without a black component and a component for each
    // of cyan, magenta and yellow.
    static std::optional<PellorChromeProfile> cmykV2(const CmykV2ComponentArguments& arguments,
                                                     const ProfileClock& clock = {});
    // Density of a black-family slot code ("K" 1.0, "LK" 0.5, ...); none for any other code.
    static std::optional<double> blackDensity(std::string_view slotCode);
    // Replaces the device block; all three absent removes it.
    void setDevice(const std::optional<std::string>& driver, const std::optional<std::int64_t>& channelCount,
                   const std::optional<std::vector<std::string>>& inks);

    // ---- PellorRIP rules (chrome_profile_checks.cpp).
    // A name the RIP accepts, made from any text: extension dropped, other characters replaced by "_",
    // "P" in front when needed, at most 40 characters.
    static std::string sanitizedName(std::string_view text);
    // 1 to 40 characters, an ASCII letter first, then ASCII letters, digits, "-" or "_".
    static bool isValidPellorRIPName(std::string_view text);
    // The roles a channel record may name, in order.
    static const std::vector<std::string>& pellorRIPRoles();
    // The profile's input curves as the RIP sees them: the stored inputs, or a "Gray" input made from the
    // first-generation quad curves; none when neither is usable.
    std::optional<PCPInputs> pellorRIPInputs() const;
    // Sets both name and profileName to the sanitized text.
    void rename(std::string_view newName);
    // Sets or clears the print resolution; a print block left with no field is removed.
    void setPrintResolution(const std::optional<std::string>& resolution);
    // Everything the RIP would refuse when printing on a queue with these head codes (slot order), driver and
    // channel count, as sentences for the user. Empty when the profile passes.
    std::vector<std::string> pellorRIPProblems(const std::optional<std::vector<std::string>>& headCodes,
                                               const std::optional<std::string>& driver,
                                               const std::optional<std::int64_t>& channelCount) const;

    // ---- QuadToneRIP text (chrome_profile_quad_text.cpp).
    // The text of a .quad curve file of the profile's grayscale curves; none when it has no usable ones.
    std::optional<std::string> quadToneRIPText() const;
};

// The creation time text the builders store: UTC, whole seconds, e.g. "2024-03-01T09:15:00Z".
std::string iso8601Text(std::chrono::system_clock::time_point time);

}  // namespace documents
