// Correction-profile files in the print layout window: chrome profiles (.pcp), ink components (.vlmc), process
// files (.pdx) and 1-D curve files (.cube and any other text). A correction curve becomes the profile of one
// placed image or the sheet's default profile; quad curves are installed for the current printer. Files opened
// from outside the application reach the window through SheetLayoutFileOpening.
//
// The JSON documents are decoded strictly: a key of the wrong type fails the file (one alert, nothing changed),
// and files larger than maximumFileSize are refused without being read.
//
// Main thread only: the questions and the open panel are modal and go through the process's Prompter; alerts go
// through the window controller's showAlert.
#pragma once

#include "app/print_layout/sheet_layout_vlm_domain.h"
#include "app/curvefiles/vlm_ink_component.h"

#include "app/base/correction_domain.h"
#include "app/base/external_file_opening.h"
#include "app/base/sheet_layout_services.h"
#include "app/sheet/tile_profile.h"
#include "app/sheet/uuid.h"
#include "shared/documents/chrome_profile.h"
#include "shared/documents/process_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace print_layout {

namespace CorrectionProfileFiles {

// Larger profile files are refused unread: the real ones are a few hundred kilobytes at most.
inline constexpr std::uintmax_t maximumFileSize = std::uintmax_t{64} << 20;

inline constexpr const char* unreadableTitle = "Can't read profile";
inline constexpr const char* unreadableChromeText = "Could not read a PellorChrome profile from that file.";
inline constexpr const char* unreadableInkComponentText = "Could not read a quad curve from that .vlmc file.";
inline constexpr const char* unreadableCurveText = "Could not read a correction curve from that file.";
inline constexpr const char* unusableTitle = "Can't use profile";
inline constexpr const char* noCorrectionCurveText = "This PellorChrome profile has no correction curve.";
inline constexpr const char* whereToApplyTitle = "Apply Correction Profile";
inline constexpr const char* thisImageButton = "This Image";
inline constexpr const char* wholeSheetButton = "Whole Sheet";
inline constexpr const char* cancelButton = "Cancel";
inline constexpr const char* directionTitle = "Which way was this curve built?";
inline constexpr const char* appliedToNegativeButton = "Applied to the Negative";
inline constexpr const char* appliedToPositiveButton = "Applied to the Positive";
inline constexpr const char* choosePanelTitle = "Choose a profile (.pcp, .cube, .pdx, .vlmc)";

// The correction-profile extensions, lower case.
const std::set<std::string>& profileFileExtensions();

// Each document strictly decoded from the whole file; none on any failure.
std::optional<documents::PellorChromeProfile> readChromeProfile(const std::filesystem::path& file);
std::optional<curvefiles::VLMInkComponent> readInkComponent(const std::filesystem::path& file);
std::optional<documents::PDXProcessFile> readProcessFile(const std::filesystem::path& file);

// `positive` when the type lower-cased is "positive", else `negative` (also when absent).
sheet::ProcessKind processKind(const std::optional<std::string>& correctionCurveType);
// The profiles the three kinds of correction file give; the name is the file name without its extension.
sheet::TileProfile chromeCorrectionProfile(const documents::PellorChromeProfile& profile,
                                           const std::filesystem::path& file);
sheet::TileProfile processFileProfile(const documents::PDXProcessFile& process, const std::filesystem::path& file);
sheet::TileProfile curveFileProfile(const std::vector<double>& curve, base::CorrectionDomain direction,
                                    const std::filesystem::path& file);
// The target ramp of an ink component: its Lab rows with at least three values, in order.
std::vector<documents::CIELab> inkComponentTarget(const curvefiles::VLMInkComponent& component);

// The questions' informative texts.
std::string whereToApplyText(const std::filesystem::path& file);
std::string directionText(const std::filesystem::path& file);

// Applies a profile file to one image (none: no particular image) of the domain's window, by its extension.
void applyCorrectionProfile(SheetLayoutVLMDomain& domain, const std::filesystem::path& file,
                            const std::optional<sheet::UUID>& imageID);
// A correction chrome profile for the image, or as the sheet's default (none).
void applyChromeCorrection(SheetLayoutVLMDomain& domain, const documents::PellorChromeProfile& profile,
                           const std::filesystem::path& file, const std::optional<sheet::UUID>& imageID);
// The correction profile of a process file or curve file; none when it gives no curve. Asks for the direction
// of a curve file that neither declares nor has it remembered.
std::optional<sheet::TileProfile> readCorrectionCurveFile(const std::filesystem::path& file);
// The declared direction, else the remembered one, else the user's answer (then remembered for the file).
base::CorrectionDomain resolveCurveDirection(const std::filesystem::path& file,
                                             std::optional<base::CorrectionDomain> marker);
// Selects the image, asks for a profile file (starting in the profile library) and applies it to the image.
void chooseProfileFile(SheetLayoutVLMDomain& domain, const sheet::UUID& imageID);

}  // namespace CorrectionProfileFiles

// The print layout window's side of files from outside: the window delegates its file-open operations here.
// The domain is the window's own (asked through the shell's view of the window, once).
class SheetLayoutFileOpening : public base::VLMExternalFileOpening {
public:
    explicit SheetLayoutFileOpening(base::SheetLayoutShellInterface& window) : window_(window) {}

    // The window's image extensions and the four correction-profile extensions, lower case; built once.
    static const std::set<std::string>& handledFileExtensions();

    const std::set<std::string>& acceptedFileExtensions() const override { return handledFileExtensions(); }
    // An image is added to the sheet at the default place; any other file is applied as a correction profile to
    // the canvas's anchor image. Always true.
    bool openExternalFile(const std::filesystem::path& url) override;
    // Applies a profile file through the window's domain; nothing without one. The profile library applies its
    // files here with no image.
    void applyCorrectionProfileFile(const std::filesystem::path& url, const std::optional<sheet::UUID>& imageID);

private:
    SheetLayoutVLMDomain* domain() const;

    base::SheetLayoutShellInterface& window_;
};

}  // namespace print_layout
