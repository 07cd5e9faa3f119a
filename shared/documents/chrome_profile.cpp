/*
 * Converts a chrome profile between its JSON document and the record in memory. Reading has two
 * stages whose order matters: fromJson first takes the keys as stored, through readers that check
 * types and pass on the key for errors, and then fills absent first-generation fields from the
 * second-generation ones. Writing goes through toJson, where the put overloads skip absent values
 * and nested blocks have writers of their own. Readers and writers mirror each other block by
 * block, so a new field needs a line on both sides. Because of the completion, a document that is
 * read and written back can gain keys it did not have.
 */
#include "shared/documents/chrome_profile.h"

namespace documents {

namespace {

using platform::Json;
namespace json = platform::json;

// ---- reading

std::optional<std::string> optionalString(const Json& object, std::string_view key) {
    return json::getOptional<std::string>(object, key);
}

std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key) {
    // The value is read as long long and then converts to std::int64_t, which on some platforms is
    // a different type (long) of the same width.
    return json::getOptional<long long>(object, key);
}

std::vector<double> doubleList(const Json& value, std::string_view key) {
    std::vector<double> out;
    // Elements are converted under the key of the whole list. The index is not passed on, so an
    // error cannot say which element was wrong.
    for (const Json& item : json::asArray(value, key)) out.push_back(json::asDouble(item, key));
    return out;
}

std::optional<std::vector<double>> optionalDoubleList(const Json& object, std::string_view key) {
    const Json* value = json::optional(object, key);
    // Missing and empty stay distinct: no key gives nullopt, while [] gives an empty vector. The
    // completion in fromJson treats just the first as a gap to fill.
    if (!value) return std::nullopt;
    return doubleList(*value, key);
}

std::optional<std::vector<std::string>> optionalStringList(const Json& object, std::string_view key) {
    return json::getOptionalArray<std::string>(object, key);
}

std::optional<std::vector<CIELab>> optionalLabList(const Json& object, std::string_view key) {
    const Json* value = json::optional(object, key);
    if (!value) return std::nullopt;
    // Called for its type check alone, the result is dropped. It reports a non-array under this
    // key, which cielabListFromJson is not given.
    json::asArray(*value, key);
    return cielabListFromJson(*value);
}

std::optional<std::vector<PCPCurve>> optionalCurveList(const Json& object, std::string_view key) {
    const Json* value = json::optional(object, key);
    if (!value) return std::nullopt;
    std::vector<PCPCurve> curves;
    // [[0, 10], [0, 20, 30]] gives two curves of two and three samples; lengths are not compared
    // here, nor is the count checked against inkList.
    for (const Json& curve : json::asArray(*value, key)) curves.push_back(doubleList(curve, key));
    return curves;
}

PCPDevice deviceFromJson(const Json& value) {
    // Rejects a text or an array in place of the block before its fields are looked up.
    json::asObject(value, "device");
    return PCPDevice{
        .driver = optionalString(value, "driver"),
        .channels = optionalInteger(value, "channels"),
        .inks = optionalStringList(value, "inks"),
    };
}

PCPPrint printFromJson(const Json& value) {
    json::asObject(value, "print");
    // Values are taken as stored, without range checks. An empty object gives a block with no
    // field set, which is not the same as an absent block.
    return PCPPrint{
        .resolution = optionalString(value, "resolution"),
        .bits = optionalInteger(value, "bits"),
        .inkType = optionalInteger(value, "inkType"),
        .dropSizes = optionalString(value, "dropSizes"),
        .dither = optionalString(value, "dither"),
        .direction = optionalString(value, "direction"),
        .passes = optionalInteger(value, "passes"),
    };
}

// A plain text names the ink; otherwise an object whose "ink" is required.
PCPChannel channelFromJson(const Json& value, const std::string& key) {
    // The short form has no density. channelToJson writes the object form, so "black" comes back
    // as {"ink": "black"}.
    if (value.is_string()) return PCPChannel{.ink = value.get<std::string>(), .density = std::nullopt};
    const std::string what = "channels." + key;
    if (!value.is_object()) {
        throw platform::JsonError("key \"" + what + "\": expected an ink name or an object with \"ink\"");
    }
    // The inner readers know just "ink" or "density". Rethrowing with the slot in front, as in
    // "channels.K: ...", tells which of several channels is wrong.
    try {
        return PCPChannel{
            .ink = json::get<std::string>(value, "ink"),
            .density = json::getOptional<double>(value, "density"),
        };
    } catch (const platform::JsonError& error) {
        throw platform::JsonError(what + ": " + error.what());
    }
}

PCPLinearization linearizationFromJson(const Json& value) {
    json::asObject(value, "linearization");
    // The correction, its type, the measured and the target values serve fromJson later as
    // fallbacks for first-generation fields; iteration is kept here alone.
    return PCPLinearization{
        .iteration = optionalInteger(value, "iteration"),
        .correction = optionalDoubleList(value, "correction"),
        .correctionType = optionalString(value, "correctionType"),
        .measured = optionalLabList(value, "measured"),
        .target = optionalLabList(value, "target"),
    };
}

PCPInputs inputsFromJson(const Json& value) {
    PCPInputs inputs;
    // Error keys grow with the nesting, so a bad curve K of input Gray is reported under
    // "inputs.Gray.K". An input without curves is kept as an empty map.
    for (const auto& [inputName, input] : json::asObject(value, "inputs").items()) {
        const std::string what = "inputs." + inputName;
        PCPInput curves;
        for (const auto& [key, curve] : json::asObject(input, what).items()) {
            curves.emplace(key, doubleList(curve, what + "." + key));
        }
        inputs.emplace(inputName, std::move(curves));
    }
    return inputs;
}

PCPChannels channelsFromJson(const Json& value) {
    PCPChannels channels;
    for (const auto& [key, channel] : json::asObject(value, "channels").items()) {
        // The slot key is stored as written, not mapped to an ink code. It is also passed down so
        // that errors can name the slot.
        channels.emplace(key, channelFromJson(channel, key));
    }
    return channels;
}

// ---- writing

void put(Json& object, const char* key, const std::optional<std::string>& value) {
    // An absent value leaves no key at all instead of a null. An empty text is a value and is
    // written.
    if (value) object[key] = *value;
}

void put(Json& object, const char* key, const std::optional<std::int64_t>& value) {
    if (value) object[key] = *value;
}

void put(Json& object, const char* key, const std::optional<std::vector<double>>& value) {
    // An empty list counts as present and is written, which keeps it apart from an absent one on
    // the next reading.
    if (value) object[key] = *value;
}

void put(Json& object, const char* key, const std::optional<std::vector<std::string>>& value) {
    if (value) object[key] = *value;
}

void put(Json& object, const char* key, const std::optional<std::vector<CIELab>>& value) {
    if (value) object[key] = toJson(*value);
}

Json deviceToJson(const PCPDevice& device) {
    // A device with no field set becomes an empty object; whether the block appears at all is
    // decided in toJson.
    Json object = Json::object();
    put(object, "driver", device.driver);
    put(object, "channels", device.channels);
    put(object, "inks", device.inks);
    return object;
}

Json printToJson(const PCPPrint& print) {
    Json object = Json::object();
    put(object, "resolution", print.resolution);
    put(object, "bits", print.bits);
    put(object, "inkType", print.inkType);
    put(object, "dropSizes", print.dropSizes);
    put(object, "dither", print.dither);
    put(object, "direction", print.direction);
    put(object, "passes", print.passes);
    return object;
}

Json channelToJson(const PCPChannel& channel) {
    Json object = Json::object();
    // Written even when empty, because channelFromJson refuses an object without "ink".
    object["ink"] = channel.ink;
    if (channel.density) object["density"] = *channel.density;
    return object;
}

Json linearizationToJson(const PCPLinearization& linearization) {
    Json object = Json::object();
    put(object, "iteration", linearization.iteration);
    put(object, "correction", linearization.correction);
    put(object, "correctionType", linearization.correctionType);
    put(object, "measured", linearization.measured);
    put(object, "target", linearization.target);
    return object;
}

}  // namespace

std::optional<PellorChromeProfile::Kind> PellorChromeProfile::kindFromText(std::string_view text) {
    // The match is exact and case-sensitive: "Quad" gives nullopt, which fromJson turns into an
    // error.
    if (text == "quad") return Kind::quad;
    if (text == "correction") return Kind::correction;
    return std::nullopt;
}

std::string_view PellorChromeProfile::text(Kind kind) {
    // Has to stay the inverse of kindFromText. A further enumerator would come out as "correction"
    // here until it gets its own branch.
    return kind == Kind::quad ? "quad" : "correction";
}

Json PellorChromeProfile::toJson() const {
    Json object = Json::object();
    // version, profileName, kind and softProofLab are plain members and get a key whatever they
    // hold; the other fields appear when set.
    object["version"] = version;
    object["profileName"] = profileName;
    put(object, "curveName", curveName);
    put(object, "createdISO8601", createdISO8601);
    put(object, "printer", printer);
    put(object, "paper", paper);
    put(object, "notes", notes);
    object["kind"] = std::string(text(kind));
    // No put overload takes a list of curves, so the test is spelt out. The result is an array of
    // number arrays, as optionalCurveList expects.
    if (quadCurves) object["quadCurves"] = *quadCurves;
    put(object, "inkList", inkList);
    put(object, "correctionCurve", correctionCurve);
    put(object, "correctionCurveType", correctionCurveType);
    // Qualified because the member toJson hides the free function for Lab lists inside this class.
    object["softProofLab"] = documents::toJson(softProofLab);
    put(object, "measuredLab", measuredLab);
    put(object, "format", format);
    put(object, "name", name);
    put(object, "mode", mode);
    if (device) object["device"] = deviceToJson(*device);
    if (print) object["print"] = printToJson(*print);
    if (inputs) {
        // Starting from an explicit object keeps a set but empty map an object, which the asObject
        // checks accept on reading. The same holds for the inner curves and for channels.
        Json all = Json::object();
        for (const auto& [inputName, input] : *inputs) {
            Json curves = Json::object();
            for (const auto& [key, curve] : input) curves[key] = curve;
            all[inputName] = std::move(curves);
        }
        object["inputs"] = std::move(all);
    }
    if (channels) {
        Json all = Json::object();
        for (const auto& [key, channel] : *channels) all[key] = channelToJson(channel);
        object["channels"] = std::move(all);
    }
    if (linearization) object["linearization"] = linearizationToJson(*linearization);
    put(object, "generator", generator);
    return object;
}

PellorChromeProfile PellorChromeProfile::fromJson(const Json& document) {
    json::asObject(document, "chrome profile");
    PellorChromeProfile profile;

    // Every field as it stands in the document.
    const auto storedVersion = optionalInteger(document, "version");
    const auto storedProfileName = optionalString(document, "profileName");
    profile.curveName = optionalString(document, "curveName");
    profile.createdISO8601 = optionalString(document, "createdISO8601");
    profile.printer = optionalString(document, "printer");
    profile.paper = optionalString(document, "paper");
    profile.notes = optionalString(document, "notes");
    std::optional<Kind> storedKind;
    // An absent kind is left to the completion below, but a present and unknown one stops the
    // reading instead of being replaced by a default.
    if (const auto kindText = optionalString(document, "kind")) {
        storedKind = kindFromText(*kindText);
        if (!storedKind) throw platform::JsonError("key \"kind\": \"" + *kindText + "\" is not quad or correction");
    }
    profile.quadCurves = optionalCurveList(document, "quadCurves");
    profile.inkList = optionalStringList(document, "inkList");
    profile.correctionCurve = optionalDoubleList(document, "correctionCurve");
    profile.correctionCurveType = optionalString(document, "correctionCurveType");
    const auto storedSoftProofLab = optionalLabList(document, "softProofLab");
    profile.measuredLab = optionalLabList(document, "measuredLab");
    profile.format = optionalString(document, "format");
    profile.name = optionalString(document, "name");
    profile.mode = optionalString(document, "mode");
    if (const Json* value = json::optional(document, "device")) profile.device = deviceFromJson(*value);
    if (const Json* value = json::optional(document, "print")) profile.print = printFromJson(*value);
    if (const Json* value = json::optional(document, "inputs")) profile.inputs = inputsFromJson(*value);
    if (const Json* value = json::optional(document, "channels")) profile.channels = channelsFromJson(*value);
    if (const Json* value = json::optional(document, "linearization")) {
        profile.linearization = linearizationFromJson(*value);
    }
    profile.generator = optionalString(document, "generator");

    // Completion of absent fields; the kind is decided on the document as read, before any curves are derived.
    profile.version = storedVersion.value_or(1);
    // A stored profileName wins even when it is empty. {"name": "Baryta"} alone gives the profile
    // name "Baryta", and with neither key it is empty; name is not filled in the other direction.
    profile.profileName = storedProfileName ? *storedProfileName : profile.name.value_or("");
    // Without a stored kind, quad curves or inputs make it quad, and a document with just a
    // correction curve becomes correction. The presence of "inputs" is enough, even with nothing
    // in it.
    profile.kind = storedKind ? *storedKind : (profile.quadCurves || profile.inputs ? Kind::quad : Kind::correction);
    const PCPLinearization* linearization = profile.linearization ? &*profile.linearization : nullptr;
    // A stored empty list still counts as stored and keeps the linearization target out. With
    // neither source the list stays empty.
    if (storedSoftProofLab) {
        profile.softProofLab = *storedSoftProofLab;
    } else if (linearization && linearization->target) {
        profile.softProofLab = *linearization->target;
    }
    if (linearization) {
        // Gaps are filled field by field, and stored values are not overwritten. The linearization
        // block keeps its own copies.
        if (!profile.correctionCurve) profile.correctionCurve = linearization->correction;
        if (!profile.correctionCurveType) profile.correctionCurveType = linearization->correctionType;
        if (!profile.measuredLab) profile.measuredLab = linearization->measured;
    }

    // A second-generation grayscale profile also gets its first-generation quad curves.
    if (!profile.quadCurves && profile.mode.value_or("grayscale") == "grayscale" && profile.inputs) {
        const auto gray = profile.inputs->find("Gray");
        if (gray != profile.inputs->end()) {
            // Without a device, or with one that lists no inks, the layout is made without head
            // codes.
            const auto headCodes = profile.device ? profile.device->inks : std::nullopt;
            if (auto layout = InkCodes::quadToneRIPLayout(gray->second, headCodes)) {
                // Curves and markers come from one layout and are set together, since quadCurves
                // and inkList must stay parallel. A stored inkList without curves is therefore
                // replaced. If no layout is found, both fields stay as read.
                profile.quadCurves = std::move(layout->curves);
                profile.inkList = std::move(layout->markers);
            }
        }
    }
    return profile;
}

}  // namespace documents
