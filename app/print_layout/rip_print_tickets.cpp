// Which RIP stands behind the window's printer, the RIP keys of print tickets, and the unmanaged print of a
// rendered calibration sheet.
#include "app/print_layout/sheet_layout_vlm_domain.h"

#include "app/curvefiles/quad_data_file.h"

#include "platform/numbers.h"
#include "platform/printing/print_server.h"

#include <cstdio>
#include <iostream>
#include <system_error>

using namespace curvefiles;
using namespace sheet;

namespace print_layout {

namespace {

// Translates the driver's name for a resolution into the queue's own choice value; the first match
// wins. No name or an unknown one gives nothing, and applyRIPPrintSettings then leaves
// "Resolution" as it is.
std::optional<std::string> matchedResolutionChoice(const PellorRIPQueue& queue,
                                                   const std::optional<std::string>& driverName) {
    if (!driverName) return std::nullopt;
    for (const auto& entry : queue.resolutions)
        if (entry.driverName == *driverName) return entry.choice;
    return std::nullopt;
}

std::string colorSpaceDescription(const imaging::BandSource& image) {
    const imaging::PixelFormat format = image.format();
    std::string space;
    switch (image.colorTag().kind()) {
        case imaging::ColorTag::Kind::sRGB:
            space = "sRGB";
            break;
        case imaging::ColorTag::Kind::linearSRGB:
            space = "linear sRGB";
            break;
        case imaging::ColorTag::Kind::grayGamma22:
            space = "Gray Gamma 2.2";
            break;
        case imaging::ColorTag::Kind::rommRGB:
            space = "ROMM RGB";
            break;
        case imaging::ColorTag::Kind::device:
            space = "device";
            break;
        case imaging::ColorTag::Kind::icc:
            // For an embedded profile only its size is reported, which keeps the log to one line.
            space = "ICC profile (" +
                    platform::formatInteger(static_cast<long long>(image.colorTag().iccBytes().size())) + " bytes)";
            break;
    }
    return space + ", " + imaging::describe(format);
}

}  // namespace

std::string SheetLayoutVLMDomain::printerName(const printing::PrintTicket& ticket) {
    // The queue name stands in for a missing display name, so lookups and messages still have a
    // name to use.
    return ticket.printer.displayName.empty() ? ticket.printer.queue : ticket.printer.displayName;
}

std::optional<std::filesystem::path> SheetLayoutVLMDomain::quadToneRIPFolder(std::string_view printer) {
    // The printer's name becomes a folder name: only one plain component may pass.
    if (!printing::isSafeQueueName(printer)) return std::nullopt;
    const std::filesystem::path folder = QuadToneRIPLocations::current().curveFolders / std::string(printer);
    // The error code keeps a missing or unreadable folder from throwing; either one simply means
    // that this is no QuadToneRIP printer.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
    return folder;
}

// PellorRIP is asked first, so a printer that matches both tests is treated as a PellorRIP queue.
std::optional<SheetLayoutVLMDomain::RIPTarget> SheetLayoutVLMDomain::ripTarget(std::string_view printerName) {
    if (auto queue = PellorRIPQueue::queueForPrinterNamed(printerName)) return RIPTarget::pellorRIP(std::move(*queue));
    if (auto folder = quadToneRIPFolder(printerName)) return RIPTarget::quadToneRIP(std::move(*folder));
    return std::nullopt;
}

// Writes the RIP's keys into a ticket, but only for a sheet in the qtrPositive mode; otherwise the
// ticket is left untouched. restoreSettingsBeforeRIP undoes the changes.
void SheetLayoutVLMDomain::applyRIPPrintSettings(printing::PrintTicket& printInfo) const {
    SheetView* view = canvas();
    if (!view) return;
    const SheetLayout& layout = view->document().layout;
    if (layout.outputMode != SheetOutputMode::qtrPositive) return;
    const bool sixteenBit = layout.use16BitOutput;
    auto& settings = printInfo.printSettings;
    // The earlier values are saved once and kept until they are restored. Saving on each call
    // would record the RIP's own values on the second one and lose the originals. Keys of both
    // RIPs are saved, so the restore also works if the printer changes between two calls.
    if (!settingsBeforeRIP_) {
        settingsBeforeRIP_.emplace();
        for (const char* key : {"PellorCurveSet", "ColorModel", "Resolution", "ripCurve1", "stpDither"}) {
            // A key that was absent is saved as an empty optional, which tells the restore to
            // erase it rather than set it to an empty string.
            const auto found = settings.find(key);
            (*settingsBeforeRIP_)[key] =
                found == settings.end() ? std::nullopt : std::optional<std::string>(found->second);
        }
    }

    if (const auto queue = PellorRIPQueue::queueForPrinterNamed(printerName(printInfo))) {
        // Without a chosen curve the key keeps whatever value the ticket already has.
        if (!qtrProfileName.empty()) settings["PellorCurveSet"] = qtrProfileName;
        settings["ColorModel"] = sixteenBit ? "PellorGray16" : "PellorGray8";
        if (const auto choice = matchedResolutionChoice(*queue, pellorProfileResolution))
            settings["Resolution"] = *choice;
        return;
    }
    // QuadToneRIP or any other printer: no folder test is made here.
    if (!qtrProfileName.empty()) settings["ripCurve1"] = qtrProfileName;
    settings["ColorModel"] = sixteenBit ? "QTRIP16" : "QTRIP";
    settings["stpDither"] = "Ordered";
    settings["Resolution"] = "2880";
}

void SheetLayoutVLMDomain::restoreSettingsBeforeRIP(printing::PrintTicket& printInfo) {
    if (!settingsBeforeRIP_) return;
    for (const auto& [key, value] : *settingsBeforeRIP_) {
        if (value)
            printInfo.printSettings[key] = *value;
        else
            printInfo.printSettings.erase(key);
    }
    // Marks the saved values as used up, so that the next applyRIPPrintSettings saves afresh and a
    // second restore does nothing.
    settingsBeforeRIP_.reset();
}

void SheetLayoutVLMDomain::setCalibrationPrinter(std::shared_ptr<CalibrationPrinter> printer) {
    // Passing null brings back the panel printer, so the pointer is never null after this call;
    // printCalibrationSheet uses it unchecked.
    calibrationPrinter_ = printer ? std::move(printer) : std::make_shared<PanelCalibrationPrinter>();
}

void SheetLayoutVLMDomain::printCalibrationSheet(const imaging::BandSourceRef& image) {
    // A window closed while the sheet rendered prints nothing.
    if (!controller_.hasWindow()) return;
    // A null image is how a failed rendering arrives here.
    if (!image) {
        controller_.showAlert("Print failed", "Could not render the calibration sheet.");
        return;
    }
    std::cout << "[Calibration] page " << image->width() << "×" << image->height()
              << ", colorSpace=" << colorSpaceDescription(*image) << std::endl;

    // The window's own print settings: the changes stay for later prints.
    printing::PrintTicket& printInfo = controller_.printInfo();
    // No margins, no scaling and clipped pagination keep the sheet at its size on a single page;
    // fitting it to the page would resize the patches.
    printInfo.margins = {0, 0, 0, 0};
    printInfo.scaling = 1.0;
    printInfo.centeredHorizontally = true;
    printInfo.centeredVertically = true;
    printInfo.horizontalPagination = printing::Pagination::clip;
    printInfo.verticalPagination = printing::Pagination::clip;

    // Both branches switch the curves off, since a calibration sheet has to show the printer's
    // uncorrected output. For a printer without a RIP the driver settings stay as they are.
    if (const auto target = ripTarget(printerName(printInfo))) {
        auto& settings = printInfo.printSettings;
        if (target->kind == RIPTarget::Case::pellorRIP) {
            settings["PellorCurveSet"] = "None";
            settings["ColorModel"] = "PellorCalibrate";
        } else {
            settings["ripCurve1"] = "-";
            settings["ripCurve2"] = "-";
            settings["ripCurve3"] = "-";
            settings["ColorModel"] = "QTCAL";
            settings["stpDither"] = "Ordered";
            settings["Resolution"] = "2880";
        }
    }
    controller_.applyColorMatchingMode(printInfo, true, false);

    // A cancelled print also returns nothing, so the alert appears only for real failures.
    if (const auto failure = calibrationPrinter_->printUnmanaged(image, printInfo))
        controller_.showAlert("Print failed", *failure);
}

}  // namespace print_layout
