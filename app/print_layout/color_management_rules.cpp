/*
 * Holds the rules behind the print panel's colour controls: which entries the colour pop-up lists,
 * what a choice in it means, and how the boxes beside it look for a given layout. Those functions
 * compute values from their arguments and leave the document alone, so the caller applies the
 * result. The functions at the end do edit the sheet, through a SheetCanvas, and take care of
 * undo, change notices and redrawing. The pop-up functions share one convention: entries 0, 1 and
 * 2 are grayscale, printer managed and unmanaged, and profile entries are recognised by their
 * path.
 */
#include "app/print_layout/color_management_rules.h"

#include "app/base/correction_domain.h"

#include <algorithm>
#include <cctype>

using namespace base;
using namespace color;
using namespace jobs;
using namespace sheet;

namespace print_layout {

namespace {

// Spellings as the product has always shown them.
constexpr const char* relativeTip =
    "Mainains in-gamut colors exactly, and clips out of gamut color to nearest printable color.";
constexpr const char* perceptualTip =
    "Compresses all colors to the printable gamut, while keeping the relationships between tones.For images with "
    "saturated colors outside the printer's range.";
constexpr const char* saturationTip = "Prioritizes saturated color over accuracy. Intended for charts and graphics.";
constexpr const char* absoluteTip =
    "Reproduces exact measured color, including the white point, to simulate another paper.";

// The tips from here on belong to the colour pop-up, those above to the rendering intents.
constexpr const char* grayscaleTip =
    "Single-channel grayscale, Gray Gamma 2.2. For black and white printing and digital-negatives.";
constexpr const char* printerManagedTip =
    "Send as tagged RGB and the printer driver does the color matching.Your tonal edits, correction profiles and "
    "overlays are all applied.";
constexpr const char* unmanagedTip =
    "Raw device values with no matchingFor calibration and profiling targets. Tonal edits, ICC profiles, borders, "
    "labels and trim marks are ignored";
constexpr const char* applicationManagedTip =
    "The app converts the page to the chosen profile itself (rendering intent and black point compensation) and "
    "sends printer-ready values with the driver's color management off. This is also the route for a QuadToneRIP "
    "or Advanced Black & White ICC profile: a grayscale image is converted through that profile and printed as "
    "neutral RGB, with the curve chosen in the QuadToneRIP queue's Printer Options or the driver's Advanced B&W "
    "mode.";

// Up to 20 installed profiles are listed in full. From 21 on, the pop-up shows only the suggested
// ones and adds a search entry.
constexpr std::size_t fullListLimit = 21;

ColorPopUpEntry separator() {
    return {ColorPopUpEntry::Kind::separator};
}

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// casts are needed because std::tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The row order defines the indices that intentIndex and intentAt convert, so reordering the rows
// changes what a stored or selected index means.
const std::array<IntentRow, 4>& intentTable() {
    static const std::array<IntentRow, 4> table{{
        {PellorRenderingIntent::relativeColorimetric, "Relative Colorimetric", relativeTip},
        {PellorRenderingIntent::perceptual, "Perceptual", perceptualTip},
        {PellorRenderingIntent::saturation, "Saturation", saturationTip},
        {PellorRenderingIntent::absoluteColorimetric, "Absolute Colorimetric", absoluteTip},
    }};
    return table;
}

// An intent that is not in the table gives 0, the relative colorimetric row.
int intentIndex(PellorRenderingIntent intent) {
    const auto& table = intentTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].intent == intent) return static_cast<int>(i);
    return 0;
}

// The reverse of intentIndex. An index below 0, such as the -1 of an empty selection, or past the
// last row gives no intent.
std::optional<PellorRenderingIntent> intentAt(int index) {
    if (index < 0 || index >= static_cast<int>(intentTable().size())) return std::nullopt;
    return intentTable()[static_cast<std::size_t>(index)].intent;
}

// Looks up the suggestions for the printer only when the list is too long to show whole. The other
// overload makes the same size test and ignores the suggestions for a short list, so an empty
// vector is enough there.
std::vector<ColorPopUpEntry> colorPopUpEntries(const std::vector<ICCProfileInfo>& installed,
                                               const std::string& printerName,
                                               const std::optional<std::string>& layoutProfilePath) {
    const bool listAll = installed.size() < fullListLimit;
    return colorPopUpEntries(installed,
                             listAll ? std::vector<ICCProfileInfo>{}
                                     : ICCProfileInfo::suggestedProfiles(installed, printerName),
                             printerName, layoutProfilePath);
}

// Builds the pop-up from top to bottom: the three fixed modes, the profiles under their header,
// the layout's own profile if it is not among them, and the search entry. The fixed modes must
// stay first and in this order, because isColorOnlyEntry, colorModeSelectionIndex and
// colorModeChoice go by their positions.
std::vector<ColorPopUpEntry> colorPopUpEntries(const std::vector<ICCProfileInfo>& installed,
                                               const std::vector<ICCProfileInfo>& suggested,
                                               const std::string& printerName,
                                               const std::optional<std::string>& layoutProfilePath) {
    using Kind = ColorPopUpEntry::Kind;
    std::vector<ColorPopUpEntry> entries{
        {Kind::item, ColorPopUpTexts::grayscale, std::nullopt, 0, 0, grayscaleTip},
        {Kind::item, ColorPopUpTexts::printerManaged, std::nullopt, 0, 0, printerManagedTip},
        {Kind::item, ColorPopUpTexts::unmanaged, std::nullopt, 0, 0, unmanagedTip},
    };
    const bool listAll = installed.size() < fullListLimit;
    const std::vector<ICCProfileInfo>& shown = listAll ? installed : suggested;
    if (!shown.empty()) {
        entries.push_back(separator());
        entries.push_back({Kind::header, ColorPopUpTexts::applicationManaged, std::nullopt, 0, 0,
                           applicationManagedTip});
        // The printer's name is a heading only when the list is a selection. With 30 installed and
        // 4 suggested, the 4 stand under the printer; with 5 installed, all follow the
        // application-managed header directly.
        const bool underPrinter = shown.size() != installed.size();
        if (underPrinter) entries.push_back({Kind::header, printerName, std::nullopt, 0, 1, {}});
        for (const ICCProfileInfo& profile : shown)
            entries.push_back({Kind::item, profile.name, profile.path, 0, underPrinter ? 2 : 1, {}});
    }
    // Keeps the layout's current profile selectable when it is not suggested or no longer
    // installed. Without this entry colorModeSelectionIndex would find no match for its path and
    // fall back to printer managed.
    if (layoutProfilePath) {
        const bool listed = std::any_of(shown.begin(), shown.end(),
                                        [&](const ICCProfileInfo& p) { return p.path == *layoutProfilePath; });
        if (!listed) {
            auto known = std::find_if(installed.begin(), installed.end(),
                                      [&](const ICCProfileInfo& p) { return p.path == *layoutProfilePath; });
            // An installed profile shows its own name. For any other path the file name has to do,
            // so "x/Matte.icc" becomes "Matte".
            const std::string title = known != installed.end()
                                          ? known->name
                                          : std::filesystem::path(*layoutProfilePath).stem().string();
            entries.push_back(separator());
            entries.push_back({Kind::item, title, *layoutProfilePath, 0, 1, {}});
        }
    }
    // The number in the title counts all installed profiles, not just those left out above. The
    // entry has no path and is known by its tag alone.
    if (shown.size() < installed.size()) {
        entries.push_back(separator());
        entries.push_back({Kind::item, "Search All Profiles… (" + std::to_string(installed.size()) + ")",
                           std::nullopt, searchAllProfilesTag, 0, {}});
    }
    return entries;
}

// True for printer managed, for each profile and for the search entry; false for grayscale,
// unmanaged, headers, separators and an index past the end.
bool isColorOnlyEntry(const std::vector<ColorPopUpEntry>& entries, std::size_t index) {
    if (index >= entries.size() || entries[index].kind != ColorPopUpEntry::Kind::item) return false;
    const ColorPopUpEntry& entry = entries[index];
    return index == 1 || entry.path.has_value() || entry.tag == searchAllProfilesTag;
}

int colorModeSelectionIndex(const std::vector<ColorPopUpEntry>& entries, const SheetLayout& layout) {
    // The pop-up shows the path the page takes: Grayscale for a negative, whatever is kept for positives.
    switch (layout.printedPixelColorMode()) {
    case PixelColorMode::grayGamma22: return 0;
    case PixelColorMode::printerManagedRGB: return 1;
    case PixelColorMode::unmanagedDeviceRGB: return 2;
    case PixelColorMode::appManagedRGB: break;
    }
    // Only the application-managed mode gets here, where the path tells the entries apart. The
    // index counts headers and separators too, so it fits the whole entry list.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ColorPopUpEntry& entry = entries[i];
        if (entry.kind != ColorPopUpEntry::Kind::item) continue;
        if (entry.path == layout.colorProfilePath) return static_cast<int>(i);
    }
    // No entry carries the layout's path, so printer managed is shown.
    return 1;
}

// Translates a chosen entry into the colour mode and profile path to store. No result means there
// is nothing to store: the index is out of range or the search entry was picked.
std::optional<ColorModeChoice> colorModeChoice(const std::vector<ColorPopUpEntry>& entries, int index) {
    if (index < 0 || index >= static_cast<int>(entries.size())) return std::nullopt;
    const ColorPopUpEntry& entry = entries[static_cast<std::size_t>(index)];
    // Must come before the position tests, since the search entry has no path and would otherwise
    // end up as grayscale.
    if (entry.tag == searchAllProfilesTag) return std::nullopt;
    if (entry.path) return ColorModeChoice{PixelColorMode::appManagedRGB, entry.path};
    if (index == 1) return ColorModeChoice{PixelColorMode::printerManagedRGB, std::nullopt};
    if (index == 2) return ColorModeChoice{PixelColorMode::unmanagedDeviceRGB, std::nullopt};
    return ColorModeChoice{PixelColorMode::grayGamma22, std::nullopt};
}

// Works out how the colour controls look, without changing the layout. A box can therefore show
// unchecked while the layout keeps its stored value, which shows again once the mode allows it.
ColorControlsState colorControlsState(const SheetLayout& layout, const PPDColorModes& ppd) {
    ColorControlsState state;
    // Uses the path the page really takes, so a negative with a profile kept for positives has the
    // intent and gamut warning disabled.
    const bool appManaged = layout.printedPixelColorMode() == PixelColorMode::appManagedRGB;
    const bool unmanaged = layout.pixelColorMode == PixelColorMode::unmanagedDeviceRGB;
    state.intentEnabled = appManaged;
    state.gamutWarningEnabled = appManaged;
    state.bitDepth.enabled = !unmanaged;
    // With 16-bit output stored as on, the box is still clear in unmanaged mode and ticked in the
    // others.
    state.bitDepth.checked = !unmanaged && layout.use16BitOutput;

    // Without a black-and-white mode in the driver's description the box is disabled and clear,
    // and its tip says why.
    const bool hasBlackAndWhite = ppd.blackAndWhite.has_value();
    state.advancedBlackAndWhite.enabled = hasBlackAndWhite && !unmanaged;
    state.advancedBlackAndWhite.checked = hasBlackAndWhite && !unmanaged && layout.advancedBlackAndWhite;
    state.advancedBlackAndWhite.toolTip =
        hasBlackAndWhite
            ? "Print through the driver's Advanced B&W Photo mode (its black-and-white Color Model, sent with the "
              "job). With an ABW ICC profile "
              "chosen under Application Managed, the image is converted through the profile first, then handed to "
              "the driver's own mode."
            : "This printer's driver has no Advanced B&W mode.";

    state.intentIndex = intentIndex(layout.colorIntent);
    BoxState& bpc = state.blackPointCompensation;
    // The user's stored setting counts only for relative colorimetric. Absolute always shows the
    // box clear, and perceptual and saturation always show it ticked, whatever the layout holds.
    // Those three leave the enabled flag at BoxState's default.
    switch (layout.colorIntent) {
    case PellorRenderingIntent::relativeColorimetric:
        bpc.enabled = appManaged;
        bpc.checked = layout.blackPointCompensation;
        bpc.toolTip =
            "Scales the image's black to the paper's black instead of clipping everything darker than it. Leave it "
            "on unless you have a reason not to — off is how shadows block up.";
        break;
    case PellorRenderingIntent::absoluteColorimetric:
        bpc.checked = false;
        bpc.toolTip =
            "Not available with Absolute Colorimetric: that intent reproduces measured values including the media "
            "black, so black point compensation would contradict it.";
        break;
    case PellorRenderingIntent::perceptual:
    case PellorRenderingIntent::saturation:
        bpc.checked = true;
        // The title comes from the intent table, so the tip names the same intent as the pop-up,
        // for example "Built into this intent: Perceptual already scales black…".
        bpc.toolTip = std::string("Built into this intent: ") + intentTable()[std::size_t(state.intentIndex)].title +
                      " already scales black to the destination in the profile's own " +
                      "tables, so there is nothing to switch here.";
        break;
    }
    return state;
}

// Decides whether the calibration box is offered and how it looks. When a grayscale image is on
// the sheet, the box is disabled and clear.
CalibrationControlsState calibrationControlsState(const SheetLayout& layout, bool ripPrinter, bool popUpHidden,
                                                  bool gray) {
    CalibrationControlsState state;
    const bool unmanaged = layout.pixelColorMode == PixelColorMode::unmanagedDeviceRGB;
    // All three conditions must hold: a RIP printer, a colour pop-up that is either hidden or set
    // to unmanaged, and an output mode other than negative film.
    const bool offered =
        ripPrinter && (popUpHidden || unmanaged) && layout.outputMode != SheetOutputMode::negativeFilm;
    // A request to the caller, since the layout is const here. The box is already computed as if
    // the mode were off, so the caller has to carry the request out for the two to agree.
    state.switchCalibrationOff = gray && layout.ripCalibration;
    const bool calibrationOn = layout.ripCalibration && !state.switchCalibrationOff;
    BoxState& box = state.calibrationMode;
    box.hidden = !offered;
    box.enabled = offered && !gray;
    box.checked = offered && !gray && calibrationOn;
    box.toolTip = gray ? "Not for a grayscale image: calibration mode prints each channel of an ink-separation "
                         "target straight to an ink. Print a grayscale image through the curve instead."
                       : "Print an ink-separation or encoded-quad target in the RIP's calibration mode — raw channel "
                         "data, no curve, no color management.";
    state.advancedBlackAndWhiteHidden = ripPrinter;
    return state;
}

// The returned function holds its own share of the cache, which keeps the cache alive as long as
// the lookup exists. With a null cache each lookup finds nothing.
EntryLookup storedEntries(const std::shared_ptr<SourceImageCache>& cache) {
    return [cache](const std::filesystem::path& url) -> std::optional<SourceImageCache::Entry> {
        if (!cache) return std::nullopt;
        return cache->peek(url);
    };
}

// One grayscale image is enough. An image counts when its entry is marked neutral or its colour
// model is "Gray" in any letter case. An image the lookup has no entry for does not count, so the
// answer can change once its entry exists.
bool sheetHasGrayscaleImage(const SheetDocument& document, const EntryLookup& lookup) {
    return std::any_of(document.images.begin(), document.images.end(), [&](const PlacedImage& image) {
        const std::optional<SourceImageCache::Entry> entry = lookup(image.sourceURL.path());
        if (!entry) return false;
        return entry->isNeutral || (entry->colorModel && equalsIgnoringCase(*entry->colorModel, "Gray"));
    });
}

// Returns one text per file with an embedded profile, such as "step.tif (sRGB)", in the order of
// the files. Files without an entry or a profile are left out.
std::vector<std::string> embeddedProfileNames(const std::vector<std::filesystem::path>& urls,
                                              const EntryLookup& lookup) {
    std::vector<std::string> names;
    for (const std::filesystem::path& url : urls) {
        const std::optional<SourceImageCache::Entry> entry = lookup(url);
        if (!entry || !entry->embeddedProfileName) continue;
        names.push_back(url.filename().string() + " (" + *entry->embeddedProfileName + ")");
    }
    return names;
}

// Goes by placed images, so a file placed twice is named twice.
std::vector<std::string> embeddedProfileNames(const SheetDocument& document, const EntryLookup& lookup) {
    std::vector<std::filesystem::path> urls;
    urls.reserve(document.images.size());
    for (const PlacedImage& image : document.images) urls.push_back(image.sourceURL.path());
    return embeddedProfileNames(urls, lookup);
}

// Builds the warning shown for calibration mode. The list of tagged files is added only if there
// are names, so an empty list leaves no dangling sentence.
platform::AlertRequest calibrationModeAlert(const std::vector<std::string>& embeddedNames) {
    platform::AlertRequest request;
    request.title = "Calibration Mode prints raw ink data.";
    request.message =
        "The image on the sheet must be an UNMANAGED ink-separation target: no embedded profile, no correction, no "
        "curve. The RIP's calibration mode sends each channel straight to an ink — an ordinary photograph printed "
        "this way is wasted paper.";
    if (!embeddedNames.empty()) {
        request.message += "\n\nOn the sheet now with an embedded profile: ";
        // The comma goes before every name but the first: two names give "a.tif (P), b.tif (Q)".
        for (std::size_t i = 0; i < embeddedNames.size(); ++i)
            request.message += (i ? ", " : "") + embeddedNames[i];
    }
    request.buttons = {"Turn On Calibration Mode", "Cancel"};
    request.style = platform::AlertStyle::warning;
    request.suppressionText = "Don't show this again";
    return request;
}

// No lines means no alert, so the caller can pass on whatever it has collected. The title is
// singular for exactly one line.
std::optional<platform::AlertRequest> taggedCalibrationImagesAlert(const std::vector<std::string>& lines) {
    if (lines.empty()) return std::nullopt;
    platform::AlertRequest request;
    request.title = lines.size() == 1 ? "This image carries an embedded profile."
                                      : "These images carry embedded profiles.";
    request.message =
        "Calibration Mode is on, and a calibration target should be untagged. An embedded profile suggests this is "
        "not a raw ink-separation target, or that it was re-saved through a color-managed app. Check the file "
        "before printing.\n";
    // The message above ends in a line break and each line starts with one, which leaves a blank
    // line before the list.
    for (const std::string& line : lines) request.message += "\n" + line;
    request.buttons = {"OK"};
    request.style = platform::AlertStyle::warning;
    request.suppressionText = "Don't show this again";
    return request;
}

std::string testChartStatus(const std::filesystem::path& chart) {
    return "“" + chart.stem().string() + "” is a test chart — " +
           "Color Management set to Off (No Color Management) so it prints raw device values";
}

// enterCalibrationModeForInkSeparationTargets builds the same sentence itself, so a change of
// wording belongs in both places.
std::string inkSeparationTargetStatus(const std::filesystem::path& target) {
    return "“" + target.stem().string() + "” is an ink-separation target — " +
           "Calibration Mode on (unmanaged; prints in the RIP's calibration mode with no curve)";
}

namespace {

// Takes the images together with the selection and its anchor, so that undoing brings back what
// was selected as well as what was on the sheet.
SheetCanvas::UndoSnapshot snapshotOf(const SheetCanvas& canvas, std::string name) {
    return {std::move(name), canvas.document().images, canvas.selectedIDs(), canvas.anchorID()};
}

// Selected images in document order.
std::vector<std::size_t> selectedIndices(const SheetCanvas& canvas) {
    std::vector<std::size_t> indices;
    const auto& images = canvas.document().images;
    for (std::size_t i = 0; i < images.size(); ++i)
        if (canvas.selectedIDs().count(images[i].id)) indices.push_back(i);
    return indices;
}

// Records the choice under the profile's source file. A profile without a source file has no key
// to record it under and is skipped.
void rememberDomain(CorrectionDomain domain, const TileProfile& profile) {
    if (profile.sourceURL) CorrectionDomainMemory::remember(domain, profile.sourceURL->path());
}

}  // namespace

// Segment 0 is positive and any other value negative. With a selection, its images are changed as
// one undoable action and those without a profile are skipped; the default profile is then left
// alone even if no selected image has one. Without a selection only the default profile changes,
// outside the undoable action.
void changeCorrectionDomain(SheetCanvas& canvas, int segment) {
    const CorrectionDomain domain = segment == 0 ? CorrectionDomain::positive : CorrectionDomain::negative;
    if (!canvas.selectedIDs().empty()) {
        canvas.performUndoableChange(changeCorrectionDomainActionName, [&] {
            for (std::size_t index : selectedIndices(canvas)) {
                std::optional<TileProfile>& profile = canvas.document().images[index].profile;
                if (!profile) continue;
                rememberDomain(domain, *profile);
                profile->curveDomain = domain;
                canvas.documentDidChange();
            }
        });
    } else if (std::optional<TileProfile>& profile = canvas.document().defaultProfile) {
        rememberDomain(domain, *profile);
        profile->curveDomain = domain;
        canvas.documentDidChange();
    }
    canvas.setNeedsDisplay();
}

// Index 1 is positive and any other value negative. Unlike changeCorrectionDomain, this falls back
// to the sheet's defaults also when images are selected but none of them has a profile.
void changeProcessKind(SheetCanvas& canvas, int index) {
    const ProcessKind kind = index == 1 ? ProcessKind::positive : ProcessKind::negative;
    std::vector<std::size_t> targets;
    for (std::size_t i : selectedIndices(canvas))
        if (canvas.document().images[i].profile) targets.push_back(i);
    if (!targets.empty()) {
        canvas.performUndoableChange(changeProcessActionName, [&] {
            // The profile can be dereferenced unchecked because targets holds only images that
            // have one.
            for (std::size_t i : targets) canvas.document().images[i].profile->processKind = kind;
            canvas.documentDidChange();
        });
    } else {
        SheetDocument& document = canvas.document();
        // Set even without a default profile, so the choice is kept on the sheet itself.
        document.defaultProcessKind = kind;
        if (document.defaultProfile) document.defaultProfile->processKind = kind;
        canvas.documentDidChange();
    }
    canvas.setNeedsDisplay();
}

// Gives the profile to the image with this id, or to the whole selection if that image is part of
// it. With A and B selected, a call for A changes both, while a call for C changes C alone. An
// empty profile removes the assignment. Returns false, with no undo step, when the id is missing
// or not on the sheet.
bool assignProfileToSelection(SheetCanvas& canvas, const std::optional<TileProfile>& profile,
                              const std::optional<UUID>& imageID) {
    if (!imageID) return false;
    const auto& images = canvas.document().images;
    if (std::none_of(images.begin(), images.end(), [&](const PlacedImage& i) { return i.id == *imageID; }))
        return false;
    std::vector<std::size_t> targets;
    if (canvas.selectedIDs().count(*imageID)) {
        targets = selectedIndices(canvas);
    } else {
        for (std::size_t i = 0; i < images.size(); ++i)
            if (images[i].id == *imageID) targets.push_back(i);
    }
    canvas.performUndoableChange(targets.size() < 2 ? "Assign Profile" : "Assign Profiles", [&] {
        for (std::size_t i : targets) {
            canvas.document().images[i].profile = profile;
            canvas.documentDidChange();
        }
    });
    return true;
}

// The snapshot is taken when the link is created, before any edit, because commit compares against
// it and hands it to undo.
ImageEditorLink::ImageEditorLink(UUID imageID, const SheetCanvas& canvas)
    : imageID_(imageID), opening_(snapshotOf(canvas, actionName)) {}

// Writes the edits into the image and can be called many times while the editor is open. Only the
// first successful call may register undo, with the opening snapshot, so a series of commits does
// not fill the undo list. Returns false if the image has since left the sheet.
bool ImageEditorLink::commit(SheetCanvas& canvas, const ImageEdits& edits) {
    auto& images = canvas.document().images;
    // Searched by id on each call, since the image's position may have changed since the last one.
    auto image = std::find_if(images.begin(), images.end(), [&](const PlacedImage& i) { return i.id == imageID_; });
    if (image == images.end()) return false;
    image->edits = edits;
    canvas.documentDidChange();
    if (!committed_) {
        committed_ = true;
        // Needs an undo manager and a real difference from the opening state, so opening and
        // closing the editor unchanged adds no undo step.
        if (canvas.undoManager() && images != opening_.images) {
            canvas.registerUndoSnapshot(opening_);
            undoRegistered_ = true;
        }
    }
    canvas.setNeedsDisplay();
    return true;
}

}  // namespace print_layout
