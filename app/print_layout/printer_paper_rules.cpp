/*
 * Turns printer lists, print tickets and sheet layouts into the menu lines, titles, questions and
 * colour settings that the print layout controls show. The functions keep no state between calls,
 * and applyColorChoice is the one that changes an argument, the layout it is given. The printer
 * menu is built in two layers: printerMenu splits the list into online and offline printers and
 * has printerItems group each part by driver kind. Paper texts start from the ticket's portrait
 * sizes, which are turned for landscape before they are formatted in inches. colorChoice and
 * applyColorChoice are the two directions of one text form, so a change to either needs the
 * matching change in the other.
 */
#include "app/print_layout/printer_paper_rules.h"

#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

using namespace sheet;

namespace print_layout::PrinterPaperRules {

namespace {

using curvefiles::PrinterDriverKind;
using curvefiles::PrinterEntry;

// printf's "%.4g" in the C locale.
std::string precision4(double value) {
    // Four significant digits with a sign and an exponent fit easily in 64 characters, so the
    // conversion cannot run out of room.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 4);
    // to_chars writes no terminating zero, so the string is built from the end pointer it returns.
    return std::string(buffer, result.ptr);
}

// Sizes are in points, 72 to the inch: 612 by 792 gives 8.5 and 11, and a width of 595 gives
// 8.264.
std::string inches(const PageSize& size) {
    return precision4(size.width / 72) + " \u00D7 " + precision4(size.height / 72) + " in";
}

// The returned number is both the group and its place in the menu, since printerItems walks 0, 1,
// 2 in that order. A new group also needs a higher loop limit there, or its printers would not be
// listed.
int group(const PrinterEntry& entry) {
    switch (entry.kind.kind) {
        case PrinterDriverKind::Case::quadToneRIP:
        case PrinterDriverKind::Case::piezography:
            return 0;
        case PrinterDriverKind::Case::pellorRIP:
            return 1;
        case PrinterDriverKind::Case::standard:
            break;
    }
    return 2;
}

PrinterMenuLine separator() {
    return {PrinterMenuLine::Kind::separator, {}, {}, {}, false};
}

PrinterMenuLine header(const std::string& title) {
    return {PrinterMenuLine::Kind::header, title, {}, {}, false};
}

}  // namespace

// Goes through the whole list once per group, which keeps the list order inside each group without
// sorting.
std::vector<PrinterMenuLine> printerItems(const std::vector<PrinterEntry>& printers) {
    std::vector<PrinterMenuLine> lines;
    bool groupAdded = false;
    for (int kind = 0; kind < 3; ++kind) {
        bool started = false;
        for (const PrinterEntry& entry : printers) {
            if (group(entry) != kind) continue;
            // The separator waits for the first printer of a later group, so an empty group leaves
            // no trace. With printers in groups 0 and 2 only, one separator stands between them,
            // and none comes first or last.
            if (!started && groupAdded) lines.push_back(separator());
            started = true;
            lines.push_back({PrinterMenuLine::Kind::item, entry.displayName, {}, entry.driverDescription, true});
        }
        groupAdded = groupAdded || started;
    }
    return lines;
}

std::vector<PrinterMenuLine> printerMenu(const std::vector<PrinterEntry>& printers, const std::string& currentPrinter) {
    std::vector<PrinterMenuLine> lines;
    const bool listed = std::any_of(printers.begin(), printers.end(),
                                    [&](const PrinterEntry& entry) { return entry.displayName == currentPrinter; });
    // An empty name means that no printer is chosen, and then no line is added for it.
    if (!currentPrinter.empty() && !listed) {
        lines.push_back({PrinterMenuLine::Kind::item, currentPrinter, notAvailable, {}, true});
        lines.push_back(separator());
    }
    // Grouping runs separately on the two halves, so the same driver group can appear once among
    // the online printers and again under the offline header.
    std::vector<PrinterEntry> online, offline;
    for (const PrinterEntry& entry : printers) (entry.isOnline ? online : offline).push_back(entry);
    const std::vector<PrinterMenuLine> onlineLines = printerItems(online);
    lines.insert(lines.end(), onlineLines.begin(), onlineLines.end());
    if (!offline.empty()) {
        // Without online printers there is nothing to divide, and a line for an unlisted current
        // printer has already brought its own separator.
        if (!online.empty()) lines.push_back(separator());
        lines.push_back(header(offlineHeader));
        const std::vector<PrinterMenuLine> offlineLines = printerItems(offline);
        lines.insert(lines.end(), offlineLines.begin(), offlineLines.end());
    }
    if (printers.empty()) lines.push_back(header(noPrintersHeader));
    return lines;
}

PageSize orientedPaperSize(const printing::PrintTicket& ticket) {
    if (ticket.orientation == printing::PageOrientation::landscape) return {ticket.paper.height, ticket.paper.width};
    return {ticket.paper.width, ticket.paper.height};
}

// Gives the printable area in the same turned coordinates as orientedPaperSize, so the two must be
// used together.
PageRect orientedImageableBounds(const printing::PrintTicket& ticket) {
    const printing::TicketPaper& paper = ticket.paper;
    PageRect imageable{paper.imageable.x, paper.imageable.y, paper.imageable.width, paper.imageable.height};
    // The negated comparisons also catch a width or height that is not a number, which a plain "<=
    // 0" test would let through.
    if (!(imageable.width() > 0) || !(imageable.height() > 0)) imageable = PageRect{0, 0, paper.width, paper.height};
    if (ticket.orientation != printing::PageOrientation::landscape) return imageable;
    // The distance from the right edge becomes the new y, and the old y becomes the new x. On 612
    // by 792 paper an area at 10, 36 of 580 by 720 has its right edge at 590, so it becomes 36, 22
    // with size 720 by 580.
    return PageRect{imageable.minY(), paper.width - imageable.maxX(), imageable.height(), imageable.width()};
}

// A landscape ticket with 612 by 792 paper named Letter reads "Letter · 11 × 8.5 in".
std::string paperTitle(const printing::PrintTicket& ticket) {
    const std::string name = ticket.paper.localizedName.empty() ? std::string("Custom") : ticket.paper.localizedName;
    return name + " \u00B7 " + inches(orientedPaperSize(ticket));
}

std::optional<Question> rememberedPaperOffer(const PaperMemory::Entry& entry, const printing::PrintTicket& ticket,
                                             const std::string& printerName) {
    if (entry.matches(ticket)) return std::nullopt;
    const std::string remembered = entry.displayName();
    // Paper without a name is described by its oriented size, so neither the sentence nor the
    // "Keep" button ends in a blank.
    const std::string current =
        ticket.paper.localizedName.empty() ? inches(orientedPaperSize(ticket)) : ticket.paper.localizedName;
    return Question{"Use the last paper for this printer?",
                    "The last sheet printed on \u201C" + printerName + "\u201D was " + remembered +
                        ". The current sheet is " + current + ".",
                    {"Use " + remembered, "Keep " + current}};
}

std::optional<Question> genericDriverWarning(const std::string& printerName, const std::string& printerType) {
    // Only the search uses the lowercase copy; the message shows the type as it was given.
    const std::string folded = platform::lowercased(printerType);
    if (folded.find("airprint") == std::string::npos && folded.find("ipp everywhere") == std::string::npos)
        return std::nullopt;
    return Question{"This queue uses the generic driverless (AirPrint / IPP Everywhere) driver",
                    "\u201C" + printerName + "\u201D (" + printerType +
                        ") exposes almost no media or quality controls and can double-profile color-managed "
                        "output.\n\nFor accurate prints, install the manufacturer's Linux driver from their website, "
                        "then add the printer again choosing that driver instead of the driverless one.",
                    {"OK"}};
}

PresetChoice presetChoice(const std::optional<std::string>& title) {
    if (!title || *title == presetPlaceholder) return PresetChoice::nothing;
    if (*title == savePresetTitle) return PresetChoice::save;
    return PresetChoice::apply;
}

// The two modes without a profile file are recorded as fixed words in the profile field, and gray
// as no profile at all. applyColorChoice relies on these exact words.
ColorChoice colorChoice(const SheetLayout& layout) {
    switch (layout.pixelColorMode) {
        case PixelColorMode::printerManagedRGB:
            return {printerManaged, std::nullopt};
        case PixelColorMode::appManagedRGB:
            return {layout.colorProfilePath, std::string(rawValue(layout.colorIntent))};
        case PixelColorMode::unmanagedDeviceRGB:
            return {noColorManagement, std::nullopt};
        case PixelColorMode::grayGamma22:
            break;
    }
    return {};
}

AppliedColor applyColorChoice(SheetLayout& layout, const std::optional<std::string>& profile,
                              const std::optional<std::string>& intent) {
    if (!profile) {
        // Only the mode changes here; the layout's profile path and intent keep their values.
        layout.pixelColorMode = PixelColorMode::grayGamma22;
        return {};
    }
    // The fixed words are tested before the file system is asked, because otherwise they would be
    // looked up as paths and reported as missing files.
    if (*profile == printerManaged || *profile == noColorManagement) {
        layout.pixelColorMode =
            *profile == printerManaged ? PixelColorMode::printerManagedRGB : PixelColorMode::unmanagedDeviceRGB;
        layout.colorProfilePath.reset();
        return {};
    }
    // With an error code the check does not throw on a file system error; it answers false, and
    // the profile is treated as missing.
    std::error_code error;
    // A folder, or anything else that is not a profile file, counts as missing.
    if (std::filesystem::is_regular_file(*profile, error)) {
        layout.pixelColorMode = PixelColorMode::appManagedRGB;
        layout.colorProfilePath = *profile;
        // An absent or unknown intent leaves the layout's present intent in force instead of
        // rejecting the profile.
        if (intent)
            if (const auto known = pellorRenderingIntentFromRawValue(*intent)) layout.colorIntent = *known;
        return {};
    }
    layout.pixelColorMode = PixelColorMode::printerManagedRGB;
    layout.colorProfilePath.reset();
    // Only the last part of the path is returned, so "/profiles/Matte.icc" is reported as
    // "Matte.icc".
    return {std::filesystem::path(*profile).filename().string()};
}

// A media name that is present but empty is passed over just like an absent one.
std::string suggestedPresetName(const std::optional<std::string>& mediaName, const printing::PrintTicket& ticket) {
    if (mediaName && !mediaName->empty()) return *mediaName;
    if (!ticket.paper.localizedName.empty()) return ticket.paper.localizedName;
    return "New Preset";
}

Question saveQuestion() {
    return {"Save Media Preset",
            "Captures the current printer, paper, and driver settings (media type, quality, and the full driver "
            "ticket) as one named preset.",
            {"Save", "Cancel"}};
}

Question replaceQuestion(const std::string& name) {
    return {"Replace \u201C" + name + "\u201D?",
            "A preset with this name already exists; saving replaces its settings.",
            {"Replace", "Cancel"}};
}

Question driftQuestion(const std::string& name, const std::vector<std::string>& lines) {
    std::string text = "\u201C" + name + "\u201D:\n\n";
    // The line break goes before each bullet except the first, so the list ends without a blank
    // line of its own.
    for (std::size_t index = 0; index < lines.size(); ++index) text += (index ? "\n\u2022 " : "\u2022 ") + lines[index];
    text += "\n\nApplying it may print with the wrong settings.";
    // Cancel comes first and is therefore the default, while the save, replace and delete
    // questions put the action first.
    return {"Preset no longer matches its saved record", text, {"Cancel", "Apply Anyway"}};
}

Question deleteQuestion(const std::string& name) {
    return {"Delete preset \u201C" + name + "\u201D?",
            "This does not change the current print settings.",
            {"Delete", "Cancel"}};
}

std::string unreadableTicketText(const std::string& name) {
    return "\u201C" + name +
           "\u201D has no readable driver ticket (it may have been saved by a newer version). Delete it and save the "
           "preset again.";
}

std::string missingProfileText(const std::string& fileName) {
    return "\u201C" + fileName +
           "\u201D is no longer installed \u2014 falling back to Printer Manages Colors. Reinstall the profile to "
           "restore app-managed color.";
}

}  // namespace print_layout::PrinterPaperRules
