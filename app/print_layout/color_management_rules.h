// The decisions behind the print layout window's colour group, without its toolkit: what the colour pop-up
// lists, which item it shows for a layout, which colour and calibration boxes are enabled, checked, shown and
// what they explain, the rendering-intent table, the texts of the Calibration Mode alerts and status remarks,
// and the edits of the placed images' correction domain, process and profile. The window's widgets only show
// what these answer. Main thread.
#pragma once

#include "app/color/icc_profile_info.h"
#include "app/jobs/ticket_services.h"
#include "app/sheet/sheet_canvas.h"
#include "app/sheet/sheet_document.h"
#include "app/sheet/sheet_enumerations.h"
#include "app/sheet/source_image_cache.h"
#include "app/sheet/tile_profile.h"
#include "app/sheet/uuid.h"

#include "platform/prompter.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace print_layout {

// ---- rendering intents

struct IntentRow {
    sheet::PellorRenderingIntent intent;
    const char* title;
    const char* toolTip;
};
// The intent pop-up's rows in their order (relative colorimetric, perceptual, saturation, absolute).
const std::array<IntentRow, 4>& intentTable();
// The pop-up index of an intent.
int intentIndex(sheet::PellorRenderingIntent intent);
// The intent at a pop-up index; none below 0 or past the table.
std::optional<sheet::PellorRenderingIntent> intentAt(int index);

// ---- the colour-mode pop-up

inline constexpr int searchAllProfilesTag = 9001;

struct ColorPopUpEntry {
    enum class Kind { item, separator, header };
    Kind kind = Kind::item;
    std::string title{};
    std::optional<std::string> path{};  // a profile item's file
    int tag = 0;
    int indentation = 0;
    std::string toolTip{};

    bool operator==(const ColorPopUpEntry&) const = default;
};

// Whether the entry at `index` is a colour path a digital negative cannot take: printer-managed colour, a
// printer profile or the search for one. A negative is a single-channel gray image, so on a negative-film sheet
// these are shown disabled (the sheet keeps the choice for its positives).
bool isColorOnlyEntry(const std::vector<ColorPopUpEntry>& entries, std::size_t index);
inline constexpr const char* negativesPrintInGrayscaleTip =
    "Digital negatives print in Grayscale: a negative is a single-channel gray image. Switch Output to Positive "
    "to print in color; the color path chosen there is kept for it.";

namespace ColorPopUpTexts {
inline constexpr const char* grayscale = "Grayscale";
inline constexpr const char* printerManaged = "Color — Printer Manages Color (normal)";
inline constexpr const char* unmanaged = "Off — No Color Management (targets only)";
inline constexpr const char* applicationManaged = "Color — Application Managed";
}  // namespace ColorPopUpTexts

// The pop-up's entries: the three fixed modes, then the listed profiles (all installed ones below 21, else the
// ones suggested for the printer, under a header naming it), an entry for a layout profile that is not listed,
// and the search item when not every profile is listed.
std::vector<ColorPopUpEntry> colorPopUpEntries(const std::vector<color::ICCProfileInfo>& installed,
                                               const std::string& printerName,
                                               const std::optional<std::string>& layoutProfilePath);
// The same with the printer's suggested profiles already known (ICCProfileInfo::suggestedProfiles).
std::vector<ColorPopUpEntry> colorPopUpEntries(const std::vector<color::ICCProfileInfo>& installed,
                                               const std::vector<color::ICCProfileInfo>& suggested,
                                               const std::string& printerName,
                                               const std::optional<std::string>& layoutProfilePath);
// The entry the pop-up shows for the layout (indices into `entries`).
int colorModeSelectionIndex(const std::vector<ColorPopUpEntry>& entries, const sheet::SheetLayout& layout);
// What choosing the entry at `index` sets; none for the search item (and for an index outside the list).
struct ColorModeChoice {
    sheet::PixelColorMode mode;
    std::optional<std::string> profilePath;  // only for a profile item
    bool operator==(const ColorModeChoice&) const = default;
};
std::optional<ColorModeChoice> colorModeChoice(const std::vector<ColorPopUpEntry>& entries, int index);

// ---- the boxes

struct BoxState {
    bool enabled = false;
    bool checked = false;
    bool hidden = false;
    std::string toolTip{};
    bool operator==(const BoxState&) const = default;
};

struct ColorControlsState {
    bool intentEnabled = false;
    bool gamutWarningEnabled = false;
    BoxState bitDepth{};
    BoxState advancedBlackAndWhite{};
    BoxState blackPointCompensation{};
    int intentIndex = 0;
};
ColorControlsState colorControlsState(const sheet::SheetLayout& layout, const jobs::PPDColorModes& ppd);

struct CalibrationControlsState {
    BoxState calibrationMode{};
    bool advancedBlackAndWhiteHidden = false;
    bool switchCalibrationOff = false;  // a grayscale image is on the sheet while Calibration Mode is on
};
CalibrationControlsState calibrationControlsState(const sheet::SheetLayout& layout, bool ripPrinter, bool popUpHidden,
                                                  bool sheetHasGrayscaleImage);

// ---- the sheet's images as the cache decoded them

using EntryLookup = std::function<std::optional<sheet::SourceImageCache::Entry>(const std::filesystem::path&)>;
// A lookup that reads the cache's stored entries without decoding (none without a cache).
EntryLookup storedEntries(const std::shared_ptr<sheet::SourceImageCache>& cache);
// Any image whose decoded colour model is "Gray" (any case) or that decoded as neutral.
bool sheetHasGrayscaleImage(const sheet::SheetDocument& document, const EntryLookup& lookup);
// "a.tif (Wide RGB)" for every placed image carrying an embedded profile, in sheet order.
std::vector<std::string> embeddedProfileNames(const sheet::SheetDocument& document, const EntryLookup& lookup);
// The same for added files (the files as given, in order).
std::vector<std::string> embeddedProfileNames(const std::vector<std::filesystem::path>& urls,
                                              const EntryLookup& lookup);

// ---- alerts and status remarks

inline constexpr const char* suppressCalibrationModeWarningKey = "SuppressCalibrationModeWarning";
inline constexpr const char* suppressCalibrationTaggedImageWarningKey = "SuppressCalibrationTaggedImageWarning";

platform::AlertRequest calibrationModeAlert(const std::vector<std::string>& embeddedNames);
// None without a line.
std::optional<platform::AlertRequest> taggedCalibrationImagesAlert(const std::vector<std::string>& lines);
std::string testChartStatus(const std::filesystem::path& chart);
std::string inkSeparationTargetStatus(const std::filesystem::path& target);

// ---- undoable edits of the placed images

inline constexpr const char* changeCorrectionDomainActionName = "Change Correction Domain";
inline constexpr const char* changeProcessActionName = "Change Process";

// The selected images' profiles (one undo step), else the sheet's default profile (no step), get the domain;
// each file whose domain is set is remembered, before the change. Segment 0 is positive, any other negative.
void changeCorrectionDomain(sheet::SheetCanvas& canvas, int segment);
// Index 1 is positive, anything else negative. Selected images with a profile change as one step; without
// any, the document's default kind and its default profile's kind change, with no step.
void changeProcessKind(sheet::SheetCanvas& canvas, int index);
// The selection holding `imageID`, else that image alone, gets the profile (none removes the image's own) as
// one step named "Assign Profile" or "Assign Profiles". False when nothing was done.
bool assignProfileToSelection(sheet::SheetCanvas& canvas, const std::optional<sheet::TileProfile>& profile,
                              const std::optional<sheet::UUID>& imageID);

// ---- the image editor's link back to the sheet

// One per opened editor: the sheet as it was when the editor opened, and whether the opened editor has
// registered its undo step yet. Every change is written into the sheet at once; the first that leaves the
// image list different registers one "Edit Image" step back to the opening state, later ones register none.
class ImageEditorLink {
public:
    static constexpr const char* actionName = "Edit Image";

    ImageEditorLink(sheet::UUID imageID, const sheet::SheetCanvas& canvas);

    // Writes the edits into the image, when it is still on the sheet; false when it is gone.
    bool commit(sheet::SheetCanvas& canvas, const sheet::ImageEdits& edits);
    const sheet::UUID& imageID() const { return imageID_; }
    bool undoRegistered() const { return undoRegistered_; }

private:
    sheet::UUID imageID_;
    sheet::SheetCanvas::UndoSnapshot opening_;
    bool committed_ = false;
    bool undoRegistered_ = false;
};

}  // namespace print_layout
