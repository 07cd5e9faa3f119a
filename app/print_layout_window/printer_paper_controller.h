// The print layout window's printer part: the printer, paper, orientation and media-preset controls it makes at
// the head of the inspector column and the sync of the window's print settings into the sheet. The decisions are
// PrinterPaperRules'; this part shows them and writes the window's print settings and sheet. Every routine skips a
// control the form has no room for (a form without an inspector column has none). Main thread only.
#pragma once

#include "platform/printing/print_ticket.h"
#include "platform/printing/printer_status.h"
#include "platform/qt/segmented_control.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace documents {
class PellorDatabase;
}
class QObject;

namespace curvefiles {
struct PrinterEntry;
}  // namespace curvefiles

namespace platform {
enum class AlertStyle;
struct AlertResponse;
}  // namespace platform

namespace qt {
class SegmentedControl;
}  // namespace qt

namespace print_layout::PrinterPaperRules {
struct Question;
}  // namespace print_layout::PrinterPaperRules

namespace print_layout_window {

class PrintLayoutPartHost;
class SheetLayoutColorManagement;
struct PrintLayoutForm;

class PrinterPaperController {
public:
    // The colour group's pop-ups and controls follow the printer and its colour model.
    PrinterPaperController(PrintLayoutPartHost& host, SheetLayoutColorManagement& color) : host_(host), color_(color) {}
    ~PrinterPaperController();
    PrinterPaperController(const PrinterPaperController&) = delete;
    PrinterPaperController& operator=(const PrinterPaperController&) = delete;

    // Makes the group at the head of the inspector column (nothing in a form without that column).
    void placeControls();

    // The printer pop-up: every queue (online ones first, grouped by driver kind, the offline ones under
    // "Offline"), the current printer first as "not available" when it is gone. It asks the printer status
    // cache for a refresh whose answer rebuilds the pop-up again (once the menu closed, when it is open).
    void rebuildPrinterMenu();
    // The media-preset pop-up from the store: "Media Preset…", the names, "Save Current Settings as Preset…",
    // "Delete Preset" with the names; "Media Preset…" shown.
    void reloadMediaPresetPopUp();
    // The print settings into the sheet (paper, printable area, orientation; the canvas tells its observers the
    // page changed), then the page controls, the paper memory, the ticket's colour model, the sheet's colour
    // flags, the colour controls and the canvas's summary.
    void syncPageFromPrintInfo();
    // The same sync, for the print action and its completion once the window's print settings changed.
    void syncPrintInfo() { syncPageFromPrintInfo(); }
    // The paper pop-up, the orientation switch and the printer selection, from the print settings.
    void syncPageControls();
    // "Use the last paper for this printer?" when the printer's remembered paper differs from the current one.
    void offerRememberedPaper(const std::string& printerName);
    // The warning for a queue on the generic AirPrint / IPP Everywhere driver (each time it is chosen).
    void warnAboutGenericDriver();
    // The media-preset flows.
    void saveMediaPreset();
    void applyMediaPreset(const std::string& name);
    void applyPresetColorManagement(const std::optional<std::string>& profile,
                                    const std::optional<std::string>& intent);
    // The printer pop-up's menu opened and closed: a refresh that arrives while it is open waits for the close.
    void menuWillOpen();
    void menuDidClose();
    bool isPrinterMenuOpen = false;
    bool printerMenuNeedsRebuild = false;
    // The database of the media presets; empty: the shared store's (null while it is not open).
    std::function<documents::PellorDatabase*()> presetDatabase;
    // The cache asked for the offline printers; none: the shared one.
    std::shared_ptr<printing::PrinterStatusCache> printerStatusCache;
    // Builders of the printer pop-up: the printers in their driver groups, a section header, and an item's title
    // with a detail shown small after it ("  (not available)").
    static void appendPrinterItems(const std::vector<curvefiles::PrinterEntry>& printers, QComboBox* popUp);
    static void printerMenuHeader(const std::string& title, QComboBox* popUp);
    static void printerMenuTitle(QComboBox* popUp, int index, const std::string& name, const std::string& detail);
    // The controls (none before the view loads, or in a form without an inspector column).
    QComboBox* printerPopUp() const { return printerPopUp_.data(); }
    QComboBox* paperSizePopUp() const { return paperSizePopUp_.data(); }
    qt::SegmentedControl* orientationControl() const { return orientationControl_.data(); }
    QPushButton* mediaPresetPopUp() const { return mediaPresetPopUp_.data(); }

    // Actions.
    void printerChanged(QObject* sender);
    void paperSizeChanged(QObject* sender);
    void orientationChanged(QObject* sender);
    void runPageLayout(QObject* sender);
    void mediaPresetSelected(QObject* sender);
    void deleteMediaPresetItem(QObject* sender);

private:
    void selectMediaPreset(const QString& title);
    // A question of the rules as an alert with its buttons.
    static platform::AlertResponse ask(const print_layout::PrinterPaperRules::Question& question,
                                       platform::AlertStyle style);

    const PrintLayoutForm& form() const;
    printing::PrintTicket& printInfo();

    PrintLayoutPartHost& host_;
    SheetLayoutColorManagement& color_;
    QPointer<QComboBox> printerPopUp_, paperSizePopUp_;
    QPointer<qt::SegmentedControl> orientationControl_;
    QPointer<QPushButton> mediaPresetPopUp_;
};

}  // namespace print_layout_window
