// The ink-component records of the profile library besides the .vlmc file record (app/curvefiles): the colour
// role of an ink, a blend setting, a multi-component profile, the archivable component list, and the manager
// that saves a component from the linearization screen as a .vlmc file. Main thread only.
#pragma once

#include "app/curvefiles/ink_component_save_manager.h"
#include "app/curvefiles/vlm_ink_component.h"

#include "shared/documents/cielab.h"

#include "platform/json.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace library {

// The colour role of an ink, coded as its text: exactly "gray", "cyan", "magenta", "yellow" or "notUsed".
enum class KCMYInkType { gray, cyan, magenta, yellow, notUsed };

std::string_view rawValue(KCMYInkType type);
// None for any other text, other capitalisations included.
std::optional<KCMYInkType> kcmyInkType(std::string_view raw);

// How much of a component a blend takes. Both keys optional; unknown keys ignored.
struct BlendSetting {
    std::optional<std::string> componentName{};
    std::optional<std::vector<double>> componentPercentages{};

    platform::Json toJson() const;
    static BlendSetting fromJson(const platform::Json& json);  // throws platform::JsonError
    bool operator==(const BlendSetting&) const = default;
};

// One archived component: "name", "labArray" (Lab objects), "curveArray" and "blackInkType", all four written
// and required. The black ink type is the paper surface's number (gloss 0, matte 1, gravure 2, DTP gravure 3);
// another number does not decode.
struct InkComponent {
    std::string name{};
    std::vector<documents::CIELab> labArray{};
    std::vector<std::vector<double>> curveArray{};
    std::int64_t blackInkType = 0;

    platform::Json toJson() const;
    static InkComponent fromJson(const platform::Json& json);  // throws platform::JsonError
    bool operator==(const InkComponent&) const = default;
};

// A list of components: {"profiles": [...]} as a record, {"inkComponents": [...]} as an archive.
struct InkComponents {
    static constexpr const char* archiveKey = "inkComponents";

    std::vector<InkComponent> profiles{};

    platform::Json toJson() const;
    static InkComponents fromJson(const platform::Json& json);  // throws platform::JsonError
    // The archive form; reading it gives none when the key is missing or holds anything but a list of
    // components.
    platform::Json archive() const;
    static std::optional<InkComponents> fromArchive(const platform::Json& archive);
    bool operator==(const InkComponents&) const = default;
};

// A profile blended from several ink components. Nothing reads or writes it yet; it carries the ink lists of
// the printer families it was made for.
struct VLM_Profile {
    std::optional<std::string> profileName{};
    std::optional<std::vector<std::string>> inkList{};
    std::int64_t componentCount = 0;
    std::vector<curvefiles::VLM_InkComponent> inkComponents{};
    std::optional<std::map<std::string, std::vector<BlendSetting>>> presets{};
    std::optional<std::int64_t> printerModelCode{};
    std::optional<std::vector<std::vector<double>>> encodedQuad{};
    std::map<std::string, KCMYInkType> inkTypeDict{};

    static const std::vector<std::string>& inkListfor4Ink();
    static const std::vector<std::string>& inkListfor6Ink();
    static const std::vector<std::string>& inkListfor7Ink();
    static const std::vector<std::string>& inkListfor8Ink();
    static const std::vector<std::string>& inkListforPro10Ink();
    static const std::vector<std::string>& inkListfor10Ink();
};

// Saves the screen's curves as a .vlmc file: the component is built from the curve file (name, ink list, output
// curves, notes) and the Lab ramp, encoded, and offered in a save panel of type "vlmc". A curve or Lab value
// that is not a finite number ends the save silently; a failed write is told in a "Could not save file" alert
// and leaves a file it would have replaced whole.
class VLMInkComponentSaveManager : public curvefiles::InkComponentSaveManager {
public:
    using InkComponentSaveManager::InkComponentSaveManager;

    void saveComponent() override;

    // The in-memory component of the curve file and the ramp.
    curvefiles::VLM_InkComponent component() const;
    // The file's text; none when a number is not finite.
    static std::optional<std::string> componentJSON(const curvefiles::VLMInkComponent& record);
    // The save panel (any folder, type "vlmc", no title, message or name), then finishSave with its answer.
    static void runSavePanel(const std::string& json);
    // Writes the text to the chosen file, replacing it; nothing without a file.
    static void finishSave(const std::optional<std::filesystem::path>& chosen, const std::string& json);

    // The factory start-up installs.
    static std::unique_ptr<curvefiles::InkComponentSaveManager> make(curvefiles::QuadDataFile quadData,
                                                                     std::vector<documents::CIELab> lab);
};

}  // namespace library
