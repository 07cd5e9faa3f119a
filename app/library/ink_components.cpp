/*
 * Turns ink-component records into JSON and back, and saves the linearization screen's component
 * as a file. Reading goes from the list to its components to their curve rows, and a JsonError
 * from a lower level passes up through the fromJson functions. Only fromArchive and componentJSON
 * catch it and answer with none instead. A save runs in a fixed order, component, componentJSON,
 * runSavePanel and finishSave, and each step hands its result to the next.
 */
#include "app/library/ink_components.h"

#include "shared/documents/ink_codes.h"

#include "platform/files.h"
#include "platform/prompter.h"

#include <array>
#include <utility>

using namespace curvefiles;
using namespace documents;

namespace library {

namespace {

namespace json_ = platform::json;

// Both directions of the conversion search this table, so a new role needs a row here: without
// one, rawValue gives "notUsed" for it and its text does not decode.
constexpr std::array<std::pair<KCMYInkType, std::string_view>, 5> inkTypeTexts{{
    {KCMYInkType::gray, "gray"},
    {KCMYInkType::cyan, "cyan"},
    {KCMYInkType::magenta, "magenta"},
    {KCMYInkType::yellow, "yellow"},
    {KCMYInkType::notUsed, "notUsed"},
}};

// The paper surfaces a component's black ink is made for: gloss, matte, gravure, DTP gravure.
constexpr std::int64_t lastBlackInkType = 3;

// Rows may differ in length, since nothing here compares them: [[0, 0.5], [1]] gives one row of
// two numbers and one of a single number. Each row is read under its own element path, so an error
// can point to the row.
std::vector<std::vector<double>> curvesFromJson(const platform::Json& value, const std::string& path) {
    std::vector<std::vector<double>> curves;
    const platform::Json& array = json_::asArray(value, path);
    curves.reserve(array.size());
    for (std::size_t index = 0; index < array.size(); ++index)
        curves.push_back(json_::numbers(array[index], json_::elementPath(path, index)));
    return curves;
}

// The row is a position in the shared table, not a number of inks: 4, 6, 7, 8 and 10 inks are rows
// 0 to 4, and the Pro10 list is row 5. Reordering that table would change what the inkListfor
// functions return.
const std::vector<std::string>& channelList(std::size_t row) {
    return InkCodes::quadToneRIPChannelLists().at(row);
}

}  // namespace

std::string_view rawValue(KCMYInkType type) {
    for (const auto& [value, text] : inkTypeTexts)
        if (value == type) return text;
    // Reached only by a value without a table row, such as a number cast to the enum.
    return "notUsed";
}

std::optional<KCMYInkType> kcmyInkType(std::string_view raw) {
    for (const auto& [value, text] : inkTypeTexts)
        if (text == raw) return value;
    return std::nullopt;
}

platform::Json BlendSetting::toJson() const {
    platform::Json json = platform::Json::object();
    // An unset member leaves its key out, while a set but empty one is still written, so reading
    // back can tell the two apart.
    if (componentName) json["componentName"] = *componentName;
    if (componentPercentages) json["componentPercentages"] = *componentPercentages;
    return json;
}

BlendSetting BlendSetting::fromJson(const platform::Json& json) {
    json_::asObject(json, "blend setting");
    BlendSetting setting;
    setting.componentName = json_::getOptional<std::string>(json, "componentName");
    if (const platform::Json* percentages = json_::optional(json, "componentPercentages"))
        setting.componentPercentages = json_::numbers(*percentages, "componentPercentages");
    return setting;
}

platform::Json InkComponent::toJson() const {
    platform::Json json = platform::Json::object();
    json["name"] = name;
    // The qualifier is needed: inside this member function a plain toJson would find the member,
    // which takes no argument.
    json["labArray"] = documents::toJson(labArray);
    json["curveArray"] = curveArray;
    json["blackInkType"] = blackInkType;
    return json;
}

InkComponent InkComponent::fromJson(const platform::Json& json) {
    json_::asObject(json, "ink component");
    InkComponent component;
    component.name = json_::get<std::string>(json, "name");
    component.labArray = cielabListFromJson(json_::required(json, "labArray"));
    component.curveArray = curvesFromJson(json_::required(json, "curveArray"), "curveArray");
    component.blackInkType = json_::get<long long>(json, "blackInkType");
    // Both ends are checked because the number is signed: 0 to 3 pass, -1 and 4 throw.
    if (component.blackInkType < 0 || component.blackInkType > lastBlackInkType)
        throw platform::JsonError("blackInkType: " + std::to_string(component.blackInkType) +
                                  " is no paper surface of a black ink");
    return component;
}

platform::Json InkComponents::toJson() const {
    platform::Json list = platform::Json::array();
    for (const InkComponent& component : profiles) list.push_back(component.toJson());
    return platform::Json{{"profiles", std::move(list)}};
}

InkComponents InkComponents::fromJson(const platform::Json& json) {
    json_::asObject(json, "ink components");
    InkComponents components;
    for (const platform::Json& item : json_::asArray(json_::required(json, "profiles"), "profiles"))
        components.profiles.push_back(InkComponent::fromJson(item));
    return components;
}

platform::Json InkComponents::archive() const {
    platform::Json list = platform::Json::array();
    for (const InkComponent& component : profiles) list.push_back(component.toJson());
    return platform::Json{{archiveKey, std::move(list)}};
}

// All or nothing: if the third of three components has blackInkType 4, the two already read are
// dropped and the result is none.
std::optional<InkComponents> InkComponents::fromArchive(const platform::Json& archive) {
    try {
        json_::asObject(archive, "archive");
        InkComponents components;
        for (const platform::Json& item : json_::asArray(json_::required(archive, archiveKey), archiveKey))
            components.profiles.push_back(InkComponent::fromJson(item));
        return components;
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

const std::vector<std::string>& VLM_Profile::inkListfor4Ink() {
    return channelList(0);
}
const std::vector<std::string>& VLM_Profile::inkListfor6Ink() {
    return channelList(1);
}
const std::vector<std::string>& VLM_Profile::inkListfor7Ink() {
    return channelList(2);
}
const std::vector<std::string>& VLM_Profile::inkListfor8Ink() {
    return channelList(3);
}
const std::vector<std::string>& VLM_Profile::inkListfor10Ink() {
    return channelList(4);
}
const std::vector<std::string>& VLM_Profile::inkListforPro10Ink() {
    return channelList(5);
}

VLM_InkComponent VLMInkComponentSaveManager::component() const {
    VLM_InkComponent component;
    component.name = quadData().fileName;
    component.inkList = quadData().inkList;
    component.labArray = lab();
    component.curveArray = quadData().outputQuadCurveArray;
    component.notes = quadData().quadNotes;
    return component;
}

// The text is encoded before the panel opens, so the user is never asked to choose a file for a
// component that cannot be encoded.
void VLMInkComponentSaveManager::saveComponent() {
    const auto json = componentJSON(VLMInkComponent::fromComponent(component()));
    if (!json) return;
    runSavePanel(*json);
}

std::optional<std::string> VLMInkComponentSaveManager::componentJSON(const VLMInkComponent& record) {
    try {
        return record.encodedDocument();
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

void VLMInkComponentSaveManager::runSavePanel(const std::string& json) {
    platform::SavePanelRequest panel;
    panel.title = "Save Ink Component (.vlmc)";
    panel.allowedExtensions = {"vlmc"};
    finishSave(platform::Prompter::current().savePanel(panel), json);
}

void VLMInkComponentSaveManager::finishSave(const std::optional<std::filesystem::path>& chosen,
                                            const std::string& json) {
    // No path means there is nothing to write, so this ends without an alert.
    if (!chosen) return;
    try {
        platform::writeFileAtomically(*chosen, json);
    } catch (const platform::FileError& error) {
        // The alert is the only sign of a failed write: the function returns nothing, so its
        // caller cannot tell a failure from a finished or abandoned save.
        platform::showAlert("Could not save file", error.what(), {}, platform::AlertStyle::warning);
    }
}

std::unique_ptr<curvefiles::InkComponentSaveManager> VLMInkComponentSaveManager::make(curvefiles::QuadDataFile quadData,
                                                                                      std::vector<CIELab> lab) {
    return std::make_unique<VLMInkComponentSaveManager>(std::move(quadData), std::move(lab));
}

}  // namespace library
