// Builders of version-2 chrome profiles, the form the PellorRIP driver reads.
#include "shared/documents/chrome_profile.h"

#include "platform/numbers.h"

#include <algorithm>
#include <ctime>

namespace documents {

namespace {

// Differs from the 1 that fromJson assumes for a document without a version.
constexpr std::int64_t builtVersion = 2;
constexpr const char* builtFormat = "PellorChromeProfile";

std::string padded(long long value, std::size_t width) {
    std::string text = platform::formatInteger(value);
    // Fills with zeros on the left and does not cut: 3 at width 2 gives "03", 12345 at width 4
    // stays whole. The size test is needed because the unsigned subtraction would wrap for longer
    // text.
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

// One sample above zero is enough: 0, 0, 12 counts, an all-zero or empty curve does not. The
// builders use this to keep silent inks out of the input curves.
bool hasPositiveValue(const PCPCurve& curve) {
    // NaN compares false, so a curve of NaNs has no positive value.
    return std::any_of(curve.begin(), curve.end(), [](double value) { return value > 0; });
}

// The fields every builder fills the same way.
PellorChromeProfile commonFields(const std::string& name, const std::optional<std::string>& notes,
                                 const std::optional<std::string>& driver,
                                 const std::optional<std::int64_t>& channelCount,
                                 const std::optional<std::vector<std::string>>& inks,
                                 const std::optional<std::string>& resolution, const std::string& generator,
                                 const ProfileClock& clock) {
    PellorChromeProfile profile;
    profile.version = builtVersion;
    // Both name fields get the same sanitized text, so the stored names can differ from the
    // argument.
    profile.profileName = PellorChromeProfile::sanitizedName(name);
    profile.name = profile.profileName;
    // The clock is tested first because calling an empty std::function throws.
    profile.createdISO8601 = iso8601Text(clock ? clock() : std::chrono::system_clock::now());
    profile.notes = notes;
    // Holds for cmyk profiles too, although their builder sets no quadCurves; fromJson likewise
    // infers quad from inputs.
    profile.kind = PellorChromeProfile::Kind::quad;
    profile.format = builtFormat;
    profile.setDevice(driver, channelCount, inks);
    // Without a resolution no print block is made, rather than one with no field set.
    if (resolution) profile.print = PCPPrint{.resolution = resolution};
    profile.generator = generator;
    return profile;
}

// The inputs builder's checks and result, shared with the component builder.
std::optional<PellorChromeProfile> cmykFromInputs(const CmykV2Arguments& arguments, const ProfileClock& clock) {
    // Presence is what counts here: an input with no curves passes, which the component builder
    // relies on for a colour that puts down no ink of its own.
    for (const char* required : {"Black", "Cyan", "Magenta", "Yellow"}) {
        if (!arguments.inputs.contains(required)) return std::nullopt;
    }
    for (const auto& [inputName, input] : arguments.inputs) {
        for (const auto& [code, curve] : input) {
            // The check goes one way. An ink code without a channel record fails the build, while
            // a record that no input uses is accepted.
            if (!arguments.channels.contains(code)) return std::nullopt;
        }
    }
    PellorChromeProfile profile =
        commonFields(arguments.name, arguments.notes, arguments.driver, arguments.channelCount, arguments.inks,
                     arguments.resolution, arguments.generator, clock);
    profile.mode = "cmyk";
    profile.inputs = arguments.inputs;
    profile.channels = arguments.channels;
    profile.softProofLab = arguments.softProofLab;
    return profile;
}

// The (code, curve) pairs of a component that put ink down.
std::vector<std::pair<std::string, const PCPCurve*>> firing(const PCPComponentCurves& component) {
    std::vector<std::pair<std::string, const PCPCurve*>> pairs;
    // Markers and curves are paired by index up to the shorter list, so 8 markers with 6 curves
    // give at most 6 pairs.
    const std::size_t count = std::min(component.inkMarkers.size(), component.curves.size());
    for (std::size_t index = 0; index < count; ++index) {
        const auto code = InkCodes::inkAbbreviation(component.inkMarkers[index]);
        if (!code || *code == "Not Used" || !hasPositiveValue(component.curves[index])) continue;
        // The pair points into the component's own curves, so the result must not outlive the
        // component. Repeated codes stay in the list, and the callers' assignments let the last
        // one win.
        pairs.emplace_back(*code, &component.curves[index]);
    }
    return pairs;
}

const PCPComponentCurves* firstWithRole(const std::vector<PCPComponentCurves>& components, std::string_view role) {
    const auto found = std::find_if(components.begin(), components.end(),
                                    [&](const PCPComponentCurves& component) { return component.role == role; });
    // With repeated roles the first component is taken. The pointer refers into the caller's
    // vector and is null when the role is missing.
    return found == components.end() ? nullptr : &*found;
}

}  // namespace

std::string iso8601Text(std::chrono::system_clock::time_point time) {
    // Floor rounds towards the past for times before 1970 as well: half a second before the epoch
    // becomes 23:59:59 of the day before.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const std::time_t stamp = std::chrono::system_clock::to_time_t(seconds);
    std::tm utc{};
    // gmtime_r fills the local struct instead of a shared static buffer. It returns null when the
    // year does not fit, and the epoch text stands in then.
    if (!::gmtime_r(&stamp, &utc)) return "1970-01-01T00:00:00Z";
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give "2024-03". The long long
    // constant keeps the year sum from overflowing int.
    return padded(utc.tm_year + 1900LL, 4) + "-" + padded(utc.tm_mon + 1, 2) + "-" + padded(utc.tm_mday, 2) + "T" +
           padded(utc.tm_hour, 2) + ":" + padded(utc.tm_min, 2) + ":" + padded(utc.tm_sec, 2) + "Z";
}

PellorChromeProfile PellorChromeProfile::grayscaleV2(const GrayscaleV2Arguments& arguments, const ProfileClock& clock) {
    PellorChromeProfile profile = commonFields(arguments.name, arguments.notes, arguments.driver, arguments.channels,
                                               arguments.inks, arguments.resolution, arguments.generator, clock);

    PCPInput gray;
    const std::size_t count = std::min(arguments.inkMarkers.size(), arguments.quad.size());
    for (std::size_t index = 0; index < count; ++index) {
        const auto code = InkCodes::inkAbbreviation(arguments.inkMarkers[index]);
        // Inks without a known code or a positive sample are missing from "Gray", yet quadCurves
        // and inkList below still receive the full lists.
        if (!code || !hasPositiveValue(arguments.quad[index])) continue;
        gray[*code] = arguments.quad[index];  // a later marker with the same code replaces an earlier one
    }
    // The "Gray" input is present even when no ink qualified.
    profile.inputs = PCPInputs{{"Gray", std::move(gray)}};

    profile.mode = "grayscale";
    profile.quadCurves = arguments.quad;
    profile.inkList = arguments.inkMarkers;
    profile.correctionCurve = arguments.correction;
    profile.correctionCurveType = arguments.correctionType;
    profile.softProofLab = arguments.softProofLab;
    profile.measuredLab = arguments.measuredLab;
    profile.channels = arguments.channelRoles;
    // A measurement or a correction is what makes a linearization block. An iteration given
    // without either is not stored, as it has no other field. The target is the soft-proof list,
    // even if that is empty.
    if (arguments.measuredLab || arguments.correction) {
        profile.linearization = PCPLinearization{
            .iteration = arguments.iteration,
            .correction = arguments.correction,
            .correctionType = arguments.correctionType,
            .measured = arguments.measuredLab,
            .target = arguments.softProofLab,
        };
    }
    return profile;
}

std::optional<PellorChromeProfile> PellorChromeProfile::cmykV2(const CmykV2Arguments& arguments,
                                                               const ProfileClock& clock) {
    return cmykFromInputs(arguments, clock);
}

std::optional<PellorChromeProfile> PellorChromeProfile::cmykV2(const CmykV2ComponentArguments& arguments,
                                                               const ProfileClock& clock) {
    // Black is handled before the colours so that its ink codes are already claimed when they are
    // looked at.
    const PCPComponentCurves* black = firstWithRole(arguments.components, "black");
    if (!black) return std::nullopt;

    std::map<std::string, std::string> roleOfCode;
    PCPInputs inputs;
    // Creates the "Black" key at once, so the check for required inputs passes even if no black
    // ink fires. Later insertions into a std::map leave this reference valid.
    PCPInput& blackInput = inputs["Black"];
    for (const auto& [code, curve] : firing(*black)) {
        roleOfCode[code] = "black";
        blackInput[code] = *curve;
    }

    static const std::pair<const char*, const char*> colourRoles[] = {
        {"cyan", "Cyan"}, {"magenta", "Magenta"}, {"yellow", "Yellow"}};
    // The order of this table decides which colour gets the channel record of a shared ink.
    for (const auto& [role, inputName] : colourRoles) {
        const PCPComponentCurves* component = firstWithRole(arguments.components, role);
        if (!component) return std::nullopt;
        PCPInput input;
        for (const auto& [code, curve] : firing(*component)) {
            const auto known = roleOfCode.find(code);
            // If black and cyan both fire LC, the curve stays in "Black" and is left out of
            // "Cyan". If cyan and magenta both fire LM, both inputs keep their curve, but the
            // single channel record says cyan.
            if (known != roleOfCode.end() && known->second == "black") continue;  // black keeps its inks
            if (known == roleOfCode.end()) roleOfCode.emplace(code, role);        // first colour role wins
            input[code] = *curve;
        }
        // Stored even when nothing was left in it, because the key itself is required.
        inputs[inputName] = std::move(input);
    }

    PCPChannels channels;
    for (const auto& [code, role] : roleOfCode) {
        // Codes kept in the inputs were entered in roleOfCode above, so the channel check in
        // cmykFromInputs finds a record for them. A colour role gets no density, nor does a black
        // ink whose code is not in the blackDensity table.
        channels[code] = PCPChannel{.ink = role, .density = role == "black" ? blackDensity(code) : std::nullopt};
    }

    return cmykFromInputs(
        CmykV2Arguments{
            .name = arguments.name,
            .inputs = std::move(inputs),
            .channels = std::move(channels),
            .driver = arguments.driver,
            .channelCount = arguments.channelCount,
            .inks = arguments.inks,
            .resolution = arguments.resolution,
            .softProofLab = arguments.softProofLab,
            .notes = arguments.notes,
            .generator = arguments.generator,
        },
        clock);
}

std::optional<double> PellorChromeProfile::blackDensity(std::string_view slotCode) {
    // The transparent comparison lets find take the string_view without building a std::string.
    // Codes match exactly, including case.
    static const std::map<std::string, double, std::less<>> densities = {
        {"K", 1.0},   {"PK", 1.0},  {"MK", 1.0}, {"LK", 0.5},  {"LLK", 0.25},
        {"LC", 0.16}, {"LM", 0.08}, {"OR", 0.3}, {"GR", 0.15},
    };
    const auto found = densities.find(slotCode);
    if (found == densities.end()) return std::nullopt;
    return found->second;
}

void PellorChromeProfile::setDevice(const std::optional<std::string>& driver,
                                    const std::optional<std::int64_t>& channelCount,
                                    const std::optional<std::vector<std::string>>& inks) {
    // The test is for absence, not emptiness: an empty ink list still keeps a device block.
    if (!driver && !channelCount && !inks) {
        device.reset();
        return;
    }
    // The block is replaced as a whole and not merged, so passing a driver alone drops an earlier
    // channel count and ink list.
    device = PCPDevice{.driver = driver, .channels = channelCount, .inks = inks};
}

}  // namespace documents
