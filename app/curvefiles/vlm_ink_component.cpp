/*
 * Converts an ink component between its in-memory form, a JSON object and file text. Reading runs
 * from decodeDocument through fromJson, which hands the nested number arrays to rowsOfNumbers;
 * writing runs from encodedDocument through toJson. Row counts and row lengths are carried over as
 * they are, not compared with each other.
 */
#include "app/curvefiles/vlm_ink_component.h"

#include <string>

using namespace documents;

namespace curvefiles {

namespace {

// Errors name the row, not the place within it: a string as the second number of the third Lab row
// is reported under "lab[2]". Rows may differ in length, and an empty one is kept.
std::vector<std::vector<double>> rowsOfNumbers(const platform::Json& object, std::string_view key) {
    std::vector<std::vector<double>> rows;
    const platform::Json& array = platform::json::asArray(platform::json::required(object, key), key);
    rows.reserve(array.size());
    for (std::size_t index = 0; index < array.size(); ++index) {
        const std::string what = std::string(key) + "[" + std::to_string(index) + "]";
        std::vector<double> row;
        const platform::Json& values = platform::json::asArray(array[index], what);
        row.reserve(values.size());
        for (const platform::Json& value : values) row.push_back(platform::json::asDouble(value, what));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

VLMInkComponent VLMInkComponent::fromComponent(const VLM_InkComponent& component) {
    VLMInkComponent record;
    record.inkList = component.inkList.value_or(std::vector<std::string>{});
    record.quad = component.curveArray.value_or(std::vector<std::vector<double>>{});
    if (component.labArray) {
        record.lab.reserve(component.labArray->size());
        for (const CIELab& value : *component.labArray) record.lab.push_back({value.L, value.a, value.b});
    }
    record.notes = component.notes;
    return record;
}

VLMInkComponent VLMInkComponent::fromJson(const platform::Json& json) {
    namespace json_ = platform::json;
    // Called only for its check, so that a value of another kind is rejected before the key
    // lookups.
    json_::asObject(json, "ink component");
    VLMInkComponent component;
    component.ink = json_::getOptional<std::string>(json, "ink");
    component.inkList = json_::getArray<std::string>(json, "inkList");
    component.quad = rowsOfNumbers(json, "quad");
    component.lab = rowsOfNumbers(json, "lab");
    component.notes = json_::getOptional<std::string>(json, "notes");
    return component;
}

VLMInkComponent VLMInkComponent::decodeDocument(std::string_view text) {
    return fromJson(platform::parseJson(text));
}

platform::Json VLMInkComponent::toJson() const {
    platform::Json json = platform::Json::object();
    if (ink) json["ink"] = *ink;
    // Written even when empty, because fromJson requires all three keys.
    json["inkList"] = inkList;
    json["quad"] = quad;
    json["lab"] = lab;
    if (notes) json["notes"] = *notes;
    return json;
}

std::string VLMInkComponent::encodedDocument() const {
    return platform::encodeJson(toJson(), {.style = platform::JsonStyle::compact, .escapeSlashes = true});
}

}  // namespace curvefiles
