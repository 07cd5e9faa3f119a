// The printer part of the print layout window: its controls, the printer pop-up, paper and orientation, the
// print-settings sync (the media presets are in printer_paper_presets.cpp).
#include "app/print_layout_window/printer_paper_controller.h"

#include "app/print_layout_window/print_layout_form.h"
#include "app/print_layout_window/print_layout_part_host.h"
#include "app/print_layout_window/sheet_layout_color_management.h"
#include "app/sheet/sheet_canvas.h"

#include "app/curvefiles/printer_directory.h"
#include "app/print_layout/sheet_layout_vlm_domain.h"
#include "app/print_layout/media_preset_capture.h"
#include "app/print_layout/paper_memory.h"
#include "app/print_layout/ppd_facts.h"
#include "app/print_layout/printer_paper_rules.h"

#include "platform/prompter.h"
#include "platform/qt/action_binding.h"
#include "platform/qt/segmented_control.h"
#include "platform/settings.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

using namespace print_layout;
using namespace sheet;

namespace print_layout_window {

namespace Rules = PrinterPaperRules;

namespace {

// The printer item's detail ("not available"), drawn small and secondary after its name in the list. The item's
// text is the name followed by the detail, so the closed pop-up and its accessible name say it too; the name
// alone is kept for finding the printer.
constexpr int detailRole = Qt::UserRole + 1;
constexpr int nameRole = Qt::UserRole + 2;

// Only items that went through printerMenuTitle() carry the name role; for the others the text
// itself is the name. An item shown as "Studio A  (not available)" yields "Studio A", so lookups
// never have to parse the detail out of the text.
QString printerNameAt(const QComboBox* popUp, int index) {
    const QVariant name = popUp->itemData(index, nameRole);
    return name.isValid() ? name.toString() : popUp->itemText(index);
}

// Paints items with a detail in two fonts and leaves items without one to the standard drawing. It
// affects the opened list only; the closed pop-up shows the item's plain text.
class PrinterItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString detail = index.data(detailRole).toString();
        if (detail.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString name = index.data(nameRole).toString();
        // initStyleOption() has just filled in the combined text. Clearing it lets the style draw
        // background, selection and focus alone; otherwise name and detail would be painted twice,
        // one over the other.
        item.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget).adjusted(2, 0, -2, 0);
        // The painter is shared with the items drawn after this one, so its font and pen are put
        // back by restore().
        painter->save();
        painter->setFont(option.font);
        painter->setPen(
            option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, name);
        QFont small = option.font;
        // Two points smaller, but not below 6: a 9-point font gives 7, a 7-point font gives 6. A
        // font sized in pixels reports -1 points and ends at 6 too.
        small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
        painter->setFont(small);
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        // Measured in the full-size font the name was drawn with; the small font's metrics would
        // place the detail over the end of the name.
        const int offset = QFontMetrics(option.font).horizontalAdvance(name);
        painter->drawText(text.adjusted(offset, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          QStringLiteral("  (") + detail + QLatin1Char(')'));
        painter->restore();
    }
};

// The printer pop-up: reports its menu opening and closing.
class PrinterPopUp final : public QComboBox {
public:
    // willOpen runs before the list appears and didClose after it is hidden, so the controller's
    // open flag covers the whole time the list is visible. Either may be empty.
    std::function<void()> willOpen, didClose;

    void showPopup() override {
        if (willOpen) willOpen();
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        if (didClose) didClose();
    }
};

// The item of the printer with that name; none for no name (separators have empty titles too).
int printerIndex(const QComboBox* popUp, const QString& name) {
    if (name.isEmpty()) return -1;
    // The first match wins. The -1 for a missing printer can go straight to setCurrentIndex(),
    // which then shows no selection.
    for (int index = 0; index < popUp->count(); ++index)
        if (printerNameAt(popUp, index) == name) return index;
    return -1;
}

// Null when the pop-up has been given a model of another class; the model a QComboBox creates for
// itself is a QStandardItemModel.
QStandardItem* itemAt(QComboBox* popUp, int index) {
    auto* model = qobject_cast<QStandardItemModel*>(popUp->model());
    return model ? model->item(index) : nullptr;
}

// Appends to what the pop-up already holds and doesn't select a line; clearing and selecting are
// left to the caller.
void addLines(QComboBox* popUp, const std::vector<Rules::PrinterMenuLine>& lines) {
    for (const Rules::PrinterMenuLine& line : lines) {
        switch (line.kind) {
            case Rules::PrinterMenuLine::Kind::separator:
                popUp->insertSeparator(popUp->count());
                break;
            case Rules::PrinterMenuLine::Kind::header:
                PrinterPaperController::printerMenuHeader(line.title, popUp);
                break;
            case Rules::PrinterMenuLine::Kind::item: {
                popUp->addItem(QString::fromStdString(line.title));
                // addItem() appends, so the new item is the last one. Its index is needed for the
                // tool tip and for the rewritten title.
                const int index = popUp->count() - 1;
                if (!line.toolTip.empty())
                    popUp->setItemData(index, QString::fromStdString(line.toolTip), Qt::ToolTipRole);
                if (!line.detail.empty())
                    PrinterPaperController::printerMenuTitle(popUp, index, line.title, line.detail);
                break;
            }
        }
    }
}

}  // namespace

PrinterPaperController::~PrinterPaperController() = default;

const PrintLayoutForm& PrinterPaperController::form() const {
    return host_.form();
}

// A reference to the host's own ticket, not a copy. The handlers below write into it and then call
// syncPageFromPrintInfo(), without which the sheet and the controls would keep the old values.
printing::PrintTicket& PrinterPaperController::printInfo() {
    return host_.printInfo();
}

platform::AlertResponse PrinterPaperController::ask(const Rules::Question& question, platform::AlertStyle style) {
    return platform::showAlert(question.message, question.informative, question.buttons, style);
}

// ---- the controls

void PrinterPaperController::placeControls() {
    // The group heads the inspector column; a form without that column (the canvas alone) has no printer
    // controls, and every routine here skips them.
    QWidget* extras = form().extrasStackView;
    auto* column =
        extras && extras->parentWidget() ? qobject_cast<QBoxLayout*>(extras->parentWidget()->layout()) : nullptr;
    if (!column) return;
    auto* group = new QGroupBox("Printer");
    auto* grid = new QFormLayout(group);
    // Labels above the pop-ups: printer and paper names need the column's whole width.
    grid->setRowWrapPolicy(QFormLayout::WrapAllRows);

    auto* printers = new PrinterPopUp;
    printers->setAccessibleName("Printer");
    printers->setItemDelegate(new PrinterItemDelegate(printers));
    // With this policy the width follows the minimum length of 12 characters instead of the
    // longest printer name, which could otherwise force the inspector column wider.
    printers->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    printers->setMinimumContentsLength(12);
    // The callbacks below hold a bare this pointer and can fire after the window's parts are gone.
    // Each one checks this token first and does nothing once it has expired.
    const std::weak_ptr<const void> alive = host_.lifetime();
    printers->willOpen = [alive, this] {
        if (alive.lock()) menuWillOpen();
    };
    // The pop-up is the timer's context object, so a call still pending when the pop-up is
    // destroyed is dropped.
    printers->didClose = [alive, this, printers] {
        // After the pop-up has delivered the chosen item: a rebuild must not change the list under it.
        QTimer::singleShot(0, printers, [alive, this] {
            if (alive.lock()) menuDidClose();
        });
    };
    grid->addRow("Printer", printers);

    auto* paper = new QComboBox;
    paper->setAccessibleName("Paper");
    paper->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    paper->setMinimumContentsLength(12);
    grid->addRow("Paper", paper);

    auto* orientation = new qt::SegmentedControl({"Portrait", "Landscape"});
    orientation->setAccessibleName("Orientation");
    grid->addRow("Orientation", orientation);

    auto* presets = new QPushButton(QString::fromUtf8(Rules::presetPlaceholder));
    presets->setAccessibleName("Media Preset");
    presets->setMenu(new QMenu(presets));
    grid->addRow("Preset", presets);

    column->insertWidget(0, group);
    printerPopUp_ = printers;
    paperSizePopUp_ = paper;
    orientationControl_ = orientation;
    mediaPresetPopUp_ = presets;

    // Actions go through the host's performAction() with the control as sender instead of calling
    // the handlers here directly. The selector is captured as a bare pointer, so pass string
    // literals or other text that outlives the control.
    const auto bind = [alive, this](QObject* control, const char* selector) {
        qt::bindAction(control, selector, nullptr, [alive, this, control, selector] {
            if (alive.lock()) host_.performAction(QString::fromLatin1(selector), control);
        });
    };
    bind(printers, "printerChanged:");
    bind(paper, "paperSizeChanged:");
    bind(orientation, "orientationChanged:");
}

// ---- the printer pop-up

void PrinterPaperController::printerMenuTitle(QComboBox* popUp, int index, const std::string& name,
                                              const std::string& detail) {
    // An index outside the list is ignored, so a caller working with a stale index changes
    // nothing.
    if (!popUp || index < 0 || index >= popUp->count()) return;
    const QString shownName = QString::fromStdString(name);
    popUp->setItemText(index, detail.empty() ? shownName
                                             : shownName + QStringLiteral("  (") + QString::fromStdString(detail) +
                                                   QLatin1Char(')'));
    // Both roles are written even when the detail is empty. The empty detail replaces an earlier
    // one, so an item that becomes available again returns to the delegate's standard drawing.
    popUp->setItemData(index, shownName, nameRole);
    popUp->setItemData(index, QString::fromStdString(detail), detailRole);
}

void PrinterPaperController::printerMenuHeader(const std::string& title, QComboBox* popUp) {
    if (!popUp) return;
    popUp->addItem(QString::fromStdString(title));
    const int index = popUp->count() - 1;
    if (QStandardItem* item = itemAt(popUp, index)) {
        // Without these two flags the header can be neither clicked nor reached with the keyboard,
        // so it cannot become the current printer.
        item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        QFont font = popUp->font();
        font.setPointSizeF(std::max(6.0, font.pointSizeF() - 2));
        font.setWeight(QFont::DemiBold);
        item->setFont(font);
        item->setForeground(popUp->palette().color(QPalette::PlaceholderText));
    }
}

void PrinterPaperController::appendPrinterItems(const std::vector<curvefiles::PrinterEntry>& printers,
                                                QComboBox* popUp) {
    if (popUp) addLines(popUp, Rules::printerItems(printers));
}

void PrinterPaperController::rebuildPrinterMenu() {
    QComboBox* popUp = printerPopUp_;
    if (!popUp) return;
    // A cache set on the controller takes precedence over the shared one, for the snapshot and for
    // the refresh below alike.
    printing::PrinterStatusCache& cache =
        printerStatusCache ? *printerStatusCache : printing::PrinterStatusCache::shared();
    // When the system gives no printer list, the menu is built as if there were no queues.
    const std::vector<printing::SystemPrinter> queues =
        printing::systemPrinters().value_or(std::vector<printing::SystemPrinter>{});
    // The snapshot is what the cache knows at this moment. The menu appears without waiting for
    // printers to answer, and the refresh at the end corrects it if needed.
    const std::vector<curvefiles::PrinterEntry> printers =
        curvefiles::PrinterDirectory::printers(false, queues, cache.snapshot());
    const std::string current = print_layout::SheetLayoutVLMDomain::printerName(printInfo());

    // Clearing, filling and selecting all move the current index. With signals blocked, nobody
    // listening to the pop-up mistakes the rebuild for a choice by the user.
    const QSignalBlocker quiet(popUp);
    popUp->clear();
    addLines(popUp, Rules::printerMenu(printers, current));
    popUp->setCurrentIndex(printerIndex(popUp, QString::fromStdString(current)));

    // The cache answers only when the set of offline printers changed, so this rebuild asks once more at most.
    cache.refresh([alive = host_.lifetime(), this] {
        if (!alive.lock() || !host_.isViewLoaded()) return;
        // Replacing the items under an open list would change what the user is about to click, so
        // the rebuild is left to menuDidClose().
        if (isPrinterMenuOpen)
            printerMenuNeedsRebuild = true;
        else
            rebuildPrinterMenu();
    });
}

void PrinterPaperController::menuWillOpen() {
    isPrinterMenuOpen = true;
}

void PrinterPaperController::menuDidClose() {
    // Both flags are reset before the rebuild, because rebuildPrinterMenu() starts another cache
    // refresh whose callback reads the first and may set the second. Resetting them afterwards
    // could lose that request.
    isPrinterMenuOpen = false;
    if (!printerMenuNeedsRebuild) return;
    printerMenuNeedsRebuild = false;
    rebuildPrinterMenu();
}

void PrinterPaperController::printerChanged(QObject*) {
    QComboBox* popUp = printerPopUp_;
    if (!popUp || popUp->currentIndex() < 0) return;
    // The bare name, not the item's text: a lookup with the detail still attached would find no
    // printer.
    const std::string name = printerNameAt(popUp, popUp->currentIndex()).toStdString();
    if (name.empty()) return;
    // A queue listed as not available (or gone since) has no printer: nothing changes.
    const std::optional<printing::SystemPrinter> printer = printing::printerNamed(name);
    if (!printer) return;
    printInfo().printer = printing::TicketPrinter{printer->queueName, printer->displayName, printer->type};
    // Must come before the sync, which remembers the ticket's paper as this printer's. In the
    // other order the remembered paper would be overwritten before it could be offered. It also
    // means that an accepted paper reaches the sheet in the same sync as the new printer.
    offerRememberedPaper(name);
    syncPageFromPrintInfo();
    color_.rebuildColorPopUps();
    warnAboutGenericDriver();
}

void PrinterPaperController::offerRememberedPaper(const std::string& printerName) {
    const std::optional<PaperMemory::Entry> entry = PaperMemory::entryForPrinter(printerName);
    if (!entry) return;
    const std::optional<Rules::Question> offer = Rules::rememberedPaperOffer(*entry, printInfo(), printerName);
    if (!offer) return;
    // Index 0, the question's first button, accepts. Any other answer leaves the ticket's paper
    // alone, and the sync that follows in printerChanged() then remembers that paper instead.
    if (ask(*offer, platform::AlertStyle::informational).buttonIndex == 0)
        PaperMemory::apply(*entry, printInfo(), false);
}

void PrinterPaperController::warnAboutGenericDriver() {
    // Takes name and type from the ticket, so it has to run after the new printer was stored
    // there. The alert only informs; the choice of printer stands.
    const std::optional<Rules::Question> warning = Rules::genericDriverWarning(
        print_layout::SheetLayoutVLMDomain::printerName(printInfo()), printInfo().printer.type);
    if (warning) host_.showAlert(warning->message, warning->informative);
}

// ---- paper, orientation, page set-up

void PrinterPaperController::syncPageControls() {
    // The list is rebuilt as three entries: the current paper at 0, a separator at 1 and the page
    // set-up command at 2. paperSizeChanged() relies on the command being last.
    if (QComboBox* paper = paperSizePopUp_) {
        const QSignalBlocker quiet(paper);
        paper->clear();
        paper->addItem(QString::fromStdString(Rules::paperTitle(printInfo())));
        paper->insertSeparator(paper->count());
        paper->addItem(QString::fromUtf8(Rules::pageSetupTitle));
        paper->setCurrentIndex(0);
    }
    if (orientationControl_)
        orientationControl_->setSelectedSegment(printInfo().orientation == printing::PageOrientation::landscape ? 1
                                                                                                                : 0);
    if (QComboBox* printers = printerPopUp_) {
        const QSignalBlocker quiet(printers);
        const QString current = QString::fromStdString(print_layout::SheetLayoutVLMDomain::printerName(printInfo()));
        // An empty printer name also gives -1 but skips the rebuild, and the pop-up simply shows
        // no selection. The rebuild does not call back into this method, so the two cannot loop.
        const int index = printerIndex(printers, current);
        // A printer the pop-up does not list yet (settings from a preset): the rebuild shows it, as not
        // available when it is gone, rather than an empty pop-up.
        if (index < 0 && !current.isEmpty())
            rebuildPrinterMenu();
        else
            printers->setCurrentIndex(index);
    }
}

void PrinterPaperController::paperSizeChanged(QObject*) {
    QComboBox* paper = paperSizePopUp_;
    // With the three entries from syncPageControls(), index 2 opens the page set-up. Index 0 only
    // restores the controls, since the current paper was picked again.
    if (paper && paper->count() > 0 && paper->currentIndex() == paper->count() - 1)
        runPageLayout(paper);
    else
        syncPageControls();
}

void PrinterPaperController::runPageLayout(QObject*) {
    // The print panel in its paper-and-orientation form, over a copy of the window's settings.
    platform::PrintPanelRequest request;
    // The panel works on an encoded copy, so cancelling leaves the window's ticket untouched.
    request.ticket = printInfo().encoded();
    request.jobTitle = "Page Setup";
    request.defaultButtonTitle = "OK";
    request.showsPaperSize = true;
    request.showsOrientation = true;
    request.windowModal = true;
    const platform::PrintPanelResponse response = platform::Prompter::current().printPanel(request);
    std::optional<printing::PrintTicket> chosen;
    // A confirmed panel that returns no ticket keeps the current settings. A returned ticket that
    // cannot be decoded leaves chosen empty and is treated like a cancel.
    if (response.confirmed) chosen = response.ticket ? printing::PrintTicket::decode(*response.ticket) : printInfo();
    if (!chosen) {
        // The pop-up still stands on the page set-up command; this puts it back on the current
        // paper.
        syncPageControls();
        return;
    }
    // The whole ticket is replaced, printer included, which is why the full sync follows and not
    // just a refresh of the paper pop-up.
    printInfo() = std::move(*chosen);
    syncPageFromPrintInfo();
}

void PrinterPaperController::orientationChanged(QObject*) {
    if (!orientationControl_) return;
    // Segment 1 is landscape; any other value, including no selection, means portrait.
    printInfo().orientation = orientationControl_->selectedSegment() == 1 ? printing::PageOrientation::landscape
                                                                          : printing::PageOrientation::portrait;
    syncPageFromPrintInfo();
}

// ---- the print-settings sync

void PrinterPaperController::syncPageFromPrintInfo() {
    // The ticket is the source and the sheet follows, so callers change the ticket first. Without
    // a loaded view or a canvas nothing happens at all: the paper is not remembered and the
    // ticket's colour settings stay as they are.
    SheetCanvas* sheet = host_.canvas();
    if (!host_.isViewLoaded() || !sheet) return;
    SheetLayout& layout = sheet->document().layout;
    // 1. Paper, printable area, orientation. Settings without a paper (no printer known yet) leave the sheet's.
    if (printInfo().paper.width > 0 && printInfo().paper.height > 0) {
        layout.paperSize = Rules::orientedPaperSize(printInfo());
        // The canvas is notified after each field. At this first call the layout has the new paper
        // size but still the old printable area and orientation, so code reacting to it must cope
        // with a half-updated page.
        sheet->documentDidChange();
        layout.imageableBounds = Rules::orientedImageableBounds(printInfo());
        sheet->documentDidChange();
        layout.orientation = printInfo().orientation == printing::PageOrientation::landscape
                                 ? PaperOrientation::landscape
                                 : PaperOrientation::portrait;
        sheet->documentDidChange();
    }
    // 2. The canvas fits the new page.
    sheet->updateFrameForZoom();
    form().sheetView->setNeedsDisplay();
    // 3. Controls, then the read-outs of the sheet's observers (the inspector, the status line).
    syncPageControls();
    sheet->pageDidChange();
    // 4. Remembered as the last paper, and as this printer's.
    PaperMemory::remember(printInfo());
    // 5.–6. The ticket's colour model, and the sheet's flags that follow it.
    const std::string printer = print_layout::SheetLayoutVLMDomain::printerName(printInfo());
    // Comes before the lookup below because it may change the ticket's colour model; the sheet's
    // flags have to follow the cleaned value.
    MediaPresetCapture::sanitizeColorModel(printInfo(), printer);
    const jobs::PPDColorModes modes = PPDFacts::ppdColorModes(printer);
    const auto found = printInfo().printSettings.find("ColorModel");
    const std::optional<std::string> colorModel =
        found == printInfo().printSettings.end() ? std::nullopt : std::optional(found->second);
    // A printer without such a mode leaves the sheet's flag as it was. With one, a ticket that has
    // no "ColorModel" compares unequal and turns the flag off.
    if (modes.blackAndWhite) {
        layout.advancedBlackAndWhite = colorModel == modes.blackAndWhite;
        sheet->documentDidChange();
    }
    // With a VLM domain on the host, the calibration flag is not derived from the ticket and keeps
    // its value.
    if (!host_.vlmDomain() && modes.calibration) {
        layout.ripCalibration = colorModel == modes.calibration;
        sheet->documentDidChange();
    }
    // 7. The driver's colour matching.
    const PixelColorMode printed = layout.printedPixelColorMode();
    const bool unmanaged = printed == PixelColorMode::unmanagedDeviceRGB;
    // The first flag is true for app-managed and for unmanaged RGB, the second only for advanced
    // black and white that is not unmanaged. With advanced black and white on, app-managed RGB
    // passes true and true, while unmanaged RGB passes true and false.
    MediaPresetCapture::applyColorMatchingMode(printInfo(), printed == PixelColorMode::appManagedRGB || unmanaged,
                                               layout.advancedBlackAndWhite && !unmanaged);
    // 8.–9.
    color_.syncColorManagementControls();
    // Runs last, when ticket, layout flags and colour controls have all taken the new settings;
    // run earlier, it would work from the previous printer's or paper's state.
    color_.updatePrintConditions();
}

}  // namespace print_layout_window
