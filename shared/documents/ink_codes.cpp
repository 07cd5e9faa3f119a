#include "shared/documents/ink_codes.h"

#include "platform/text.h"

#include <algorithm>

namespace documents {

namespace InkCodes {

namespace {

// All codes whose slot name is `slotName`, searched in code-point order; used when no head is known.
const std::vector<std::string>& codesInCodePointOrder() {
    // std::map keeps its keys in byte order, which for UTF-8 (and these ASCII codes) is code-point order.
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> out;
        for (const auto& [code, slot] : slotNameForCode()) out.push_back(code);
        return out;
    }();
    return codes;
}

bool startsWithHash(const std::string& text) {
    // Compared as a user-perceived character: "#" followed by a combining mark (a keycap) is not a "#".
    if (text.empty() || text.front() != '#') return false;
    const auto clusters = platform::graphemeClusters(text);
    return !clusters.empty() && clusters.front() == "#";
}

}  // namespace

const std::map<std::string, std::string>& slotNameForCode() {
    static const std::map<std::string, std::string> table = {
        {"K", "Black"},
        {"PK", "Black"},
        {"MK", "MatteBlack"},
        {"C", "Cyan"},
        {"LC", "LightCyan"},
        {"M", "Magenta"},
        {"LM", "LightMagenta"},
        {"Y", "Yellow"},
        {"DY", "DarkYellow"},
        {"LK", "LightBlack"},
        {"LLK", "LightLightBlack"},
        {"OR", "Orange"},
        {"GR", "Green"},
        {"V", "Violet"},
        {"R", "Red"},
        {"B", "Blue"},
        {"GL", "Gloss"},
    };
    return table;
}

std::optional<std::string> inkAbbreviation(std::string_view marker) {
    std::string text = platform::trimWhitespace(marker);
    while (startsWithHash(text)) text = platform::trimWhitespace(std::string_view(text).substr(1));
    if (platform::lowercased(text).ends_with("curve")) {
        auto clusters = platform::graphemeClusters(text);
        clusters.resize(clusters.size() >= 5 ? clusters.size() - 5 : 0);
        std::string kept;
        for (const auto& cluster : clusters) kept += cluster;
        text = platform::trimWhitespace(kept);
    }
    if (text.empty()) return std::nullopt;
    return text;
}

std::string inkCode(std::string_view key, const std::optional<std::vector<std::string>>& headCodes) {
    const auto& slots = slotNameForCode();
    if (slots.contains(std::string(key))) return std::string(key);
    const std::vector<std::string>& candidates = headCodes ? *headCodes : codesInCodePointOrder();
    for (const std::string& code : candidates) {
        const auto slot = slots.find(code);
        if (slot != slots.end() && slot->second == key) return code;
    }
    return std::string(key);
}

const std::vector<std::vector<std::string>>& quadToneRIPChannelLists() {
    static const std::vector<std::vector<std::string>> lists = {
        {"K", "C", "M", "Y"},
        {"K", "C", "M", "Y", "LC", "LM"},
        {"K", "C", "M", "Y", "LC", "LM", "LK"},
        {"K", "C", "M", "Y", "LC", "LM", "LK", "LLK"},
        {"K", "C", "M", "Y", "LC", "LM", "LK", "LLK", "OR", "GR"},
        {"K", "C", "M", "Y", "LC", "LM", "LK", "LLK", "V", "MK"},
        {"MK", "C", "M", "Y", "R", "B", "PK", "GL"},
        {"MK", "C", "M", "Y", "R", "OR", "PK", "GL"},
    };
    return lists;
}

std::optional<std::size_t> firstCoveringChannelList(const std::set<std::string>& codes) {
    const auto& lists = quadToneRIPChannelLists();
    for (std::size_t index = 0; index < lists.size(); ++index) {
        const auto& order = lists[index];
        const bool covers = std::all_of(codes.begin(), codes.end(), [&](const std::string& code) {
            return std::find(order.begin(), order.end(), code) != order.end();
        });
        if (covers) return index;
    }
    return std::nullopt;
}

std::optional<QuadToneRIPLayout> quadToneRIPLayout(const std::map<std::string, std::vector<double>>& gray,
                                                   const std::optional<std::vector<std::string>>& headCodes) {
    // Keys in map order: of two keys naming the same ink, the first one keeps its curve.
    std::map<std::string, const std::vector<double>*> byCode;
    for (const auto& [key, curve] : gray) byCode.try_emplace(inkCode(key, headCodes), &curve);

    std::set<std::string> codes;
    for (const auto& [code, curve] : byCode) codes.insert(code);
    const auto row = firstCoveringChannelList(codes);
    if (!row) return std::nullopt;

    QuadToneRIPLayout layout;
    for (const std::string& code : quadToneRIPChannelLists()[*row]) {
        const auto found = byCode.find(code);
        std::vector<double> curve = found != byCode.end() ? *found->second : std::vector<double>(quadCurveLength, 0.0);
        if (curve.size() != quadCurveLength) return std::nullopt;
        layout.markers.push_back("# " + code + " Curve");
        layout.curves.push_back(std::move(curve));
    }
    return layout;
}

}  // namespace InkCodes

}  // namespace documents
