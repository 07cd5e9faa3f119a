// The print layout window's printer, paper, orientation and media-preset controls, the print-settings sync, the
// mirror switch and the claim of the application's Print item. The decisions are PrinterPaperRules'; this file
// shows them and writes the window's print settings and sheet.
#include "app/layout/sheet_layout_view_controller.h"

#include "app/curvefiles/printer_directory.h"
#include "app/curvefiles/sheet_layout_vlm_domain.h"
#include "app/jobs/media_preset_store.h"
#include "app/jobs/pellor_store.h"
#include "app/layout/media_preset_capture.h"
#include "app/layout/paper_memory.h"
#include "app/layout/ppd_facts.h"
#include "app/layout/printer_paper_rules.h"
#include "app/shell/menu_lookup.h"

#include "platform/prompter.h"
#include "platform/qt/action_binding.h"
#include "platform/qt/segmented_control.h"
#include "platform/settings.h"
#include "platform/text.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace layout {

namespace Rules = PrinterPaperRules;

namespace {

// The printer item's detail ("not available"), drawn small and secondary after its name.
constexpr int detailRole = Qt::UserRole + 1;
// Marks the Print item with the controller that claimed it.
constexpr const char* claimOwnerProperty = "pellorPrintMenuClaim";
constexpr const char* printSelector = "print:";

// Rows without a detail are painted the stock way. For the others the style draws the background
// and selection with the text removed, then the name and the smaller detail are drawn by hand on
// top. The item's text stays the bare name, so looking a printer up by text still works for a row
// that shows a detail.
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
        // initStyleOption has just filled in the display text. It is kept here before being
        // cleared, so that the style does not draw the name a second time under the hand-drawn
        // one.
        const QString name = item.text;
        item.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget).adjusted(2, 0, -2, 0);
        // The font and pen changes below are undone by the matching restore, because the view goes
        // on using the same painter for its other rows.
        painter->save();
        painter->setFont(option.font);
        painter->setPen(
            option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, name);
        QFont small = option.font;
        // Two points smaller, but not below 6: a 13 point font gives 11, a 7 point font gives 6. A
        // font sized in pixels reports -1 as its point size and so ends at 6 too.
        small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
        painter->setFont(small);
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        // Measured in the full-size font, because the name was drawn in it. The detail then starts
        // exactly where the name ends, and its two leading spaces make the gap.
        const int offset = QFontMetrics(option.font).horizontalAdvance(name);
        painter->drawText(text.adjusted(offset, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          QStringLiteral("  (") + detail + QLatin1Char(')'));
        painter->restore();
    }
};

// The printer pop-up: reports its menu opening and closing.
class PrinterPopUp final : public QComboBox {
public:
    // Both hooks are optional. willOpen runs before the list appears and didClose after it has
    // been hidden, so code acting on them sees the menu as open for the whole time it is visible.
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
    // A name that is not listed gives -1 as well. Passed to setCurrentIndex, that leaves the
    // pop-up without a selection; syncPageControls takes it as the sign that the list has to be
    // rebuilt.
    return name.isEmpty() ? -1 : popUp->findText(name, Qt::MatchExactly);
}

// The standard item behind a row, needed for flags and fonts that QComboBox itself does not
// expose. Null if the combo box has been given another kind of model or the row does not exist.
QStandardItem* itemAt(QComboBox* popUp, int index) {
    auto* model = qobject_cast<QStandardItemModel*>(popUp->model());
    return model ? model->item(index) : nullptr;
}

// Appends the lines in their given order and clears nothing, so a caller that wants a fresh list
// empties the pop-up first. Each item is addressed as count() - 1 right after it was added, which
// holds only while nothing else is inserted in between.
void addLines(QComboBox* popUp, const std::vector<Rules::PrinterMenuLine>& lines) {
    for (const Rules::PrinterMenuLine& line : lines) {
        switch (line.kind) {
            case Rules::PrinterMenuLine::Kind::separator:
                popUp->insertSeparator(popUp->count());
                break;
            case Rules::PrinterMenuLine::Kind::header:
                SheetLayoutViewController::printerMenuHeader(line.title, popUp);
                break;
            case Rules::PrinterMenuLine::Kind::item: {
                popUp->addItem(QString::fromStdString(line.title));
                const int index = popUp->count() - 1;
                if (!line.toolTip.empty())
                    popUp->setItemData(index, QString::fromStdString(line.toolTip), Qt::ToolTipRole);
                if (!line.detail.empty())
                    SheetLayoutViewController::printerMenuTitle(popUp, index, line.title, line.detail);
                break;
            }
        }
    }
}

// The first item named "print:" of the menu bar, depth first: an item's submenu before its next sibling.
QAction* findPrintItem(const QList<QAction*>& items) {
    // An item that has a submenu is only searched through, not matched itself, even if it carries
    // the name. Null means that no item was found at this level or below it.
    for (QAction* item : items) {
        if (QMenu* submenu = item->menu()) {
            if (QAction* found = findPrintItem(submenu->actions())) return found;
        } else if (item->objectName() == QLatin1String(printSelector)) {
            return item;
        }
    }
    return nullptr;
}

constexpr const char* storeClosedTitle = "Presets unavailable";
constexpr const char* storeClosedText = "The shared Pellor store is not open.";

// The answer's buttonIndex counts along question.buttons, so a caller must know the order of its
// question's buttons. Most callers here go ahead on 0; the drift question in applyMediaPreset goes
// ahead on 1.
platform::AlertResponse ask(const Rules::Question& question, platform::AlertStyle style) {
    return platform::showAlert(question.message, question.informative, question.buttons, style);
}

}  // namespace

// ---- the controls

void SheetLayoutViewController::placePrinterControls() {
    // The group heads the inspector column; a form without that column (the canvas alone) has no printer
    // controls, and every routine here skips them.
    QWidget* extras = form_.extrasStackView;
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
    // With this policy the width hint comes from the minimum of 12 characters and not from the
    // longest item, so a long printer name does not widen the inspector column.
    printers->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    printers->setMinimumContentsLength(12);
    // The callbacks hold this weak handle instead of the controller. Once the controller's own
    // handle is gone the lock fails and a late callback does nothing.
    const std::weak_ptr<SheetLayoutViewController*> alive = alive_;
    printers->willOpen = [alive] {
        if (const auto owner = alive.lock()) (*owner)->menuWillOpen();
    };
    // The controller therefore counts the menu as open until the next turn of the event loop. The
    // pop-up is the timer's context object, so the pending call is dropped if the pop-up is
    // destroyed first.
    printers->didClose = [alive, printers] {
        // After the pop-up has delivered the chosen item: a rebuild must not change the list under it.
        QTimer::singleShot(0, printers, [alive] {
            if (const auto owner = alive.lock()) (*owner)->menuDidClose();
        });
    };
    grid->addRow("Printer", printers);

    auto* paper = new QComboBox;
    paper->setAccessibleName("Paper");
    paper->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    paper->setMinimumContentsLength(12);
    grid->addRow("Paper", paper);

    // The order of the segments matters: syncPageControls and orientationChanged both take segment
    // 0 as portrait and segment 1 as landscape.
    auto* orientation = new platform::SegmentedControl({"Portrait", "Landscape"});
    orientation->setAccessibleName("Orientation");
    grid->addRow("Orientation", orientation);

    // A button with a menu rather than a combo box: its title is set separately through
    // selectMediaPreset, and the menu can hold a submenu for deleting. The menu starts empty.
    // reloadMediaPresetPopUp fills it and binds each item itself, which is why this control is
    // missing from the bind calls below.
    auto* presets = new QPushButton(QString::fromUtf8(Rules::presetPlaceholder));
    presets->setAccessibleName("Media Preset");
    presets->setMenu(new QMenu(presets));
    grid->addRow("Preset", presets);

    column->insertWidget(0, group);
    printerPopUp_ = printers;
    paperSizePopUp_ = paper;
    orientationControl_ = orientation;
    mediaPresetPopUp_ = presets;

    // Ties a control to a selector name. When the control fires, the name goes to performAction
    // with the control as sender, so the handlers are reached by name and not called directly from
    // here.
    const auto bind = [alive](QObject* control, const char* selector) {
        platform::bindAction(control, selector, nullptr, [alive, control, selector] {
            if (const auto owner = alive.lock()) (*owner)->performAction(QString::fromLatin1(selector), control);
        });
    };
    bind(printers, "printerChanged:");
    bind(paper, "paperSizeChanged:");
    bind(orientation, "orientationChanged:");
}

QComboBox* SheetLayoutViewController::printerPopUp() const {
    return printerPopUp_.data();
}
QComboBox* SheetLayoutViewController::paperSizePopUp() const {
    return paperSizePopUp_.data();
}
platform::SegmentedControl* SheetLayoutViewController::orientationControl() const {
    return orientationControl_.data();
}
QPushButton* SheetLayoutViewController::mediaPresetPopUp() const {
    return mediaPresetPopUp_.data();
}

// ---- the printer pop-up

void SheetLayoutViewController::printerMenuTitle(QComboBox* popUp, int index, const std::string& name,
                                                 const std::string& detail) {
    // The detail is stored under its own role instead of being added to the text. printerIndex and
    // printerChanged rely on that, since both take the item's text as the printer's name.
    if (!popUp || index < 0 || index >= popUp->count()) return;
    popUp->setItemText(index, QString::fromStdString(name));
    popUp->setItemData(index, QString::fromStdString(detail), detailRole);
}

// Appends a caption row. It is disabled and not selectable, so the user cannot pick it as if it
// were a printer. Its font is two points smaller than the pop-up's, with the same floor of 6 as
// the details.
void SheetLayoutViewController::printerMenuHeader(const std::string& title, QComboBox* popUp) {
    if (!popUp) return;
    popUp->addItem(QString::fromStdString(title));
    const int index = popUp->count() - 1;
    if (QStandardItem* item = itemAt(popUp, index)) {
        item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        QFont font = popUp->font();
        font.setPointSizeF(std::max(6.0, font.pointSizeF() - 2));
        font.setWeight(QFont::DemiBold);
        item->setFont(font);
        item->setForeground(popUp->palette().color(QPalette::PlaceholderText));
    }
}

// Only appends: unlike rebuildPrinterMenu it neither clears the pop-up nor chooses a current item.
// A null pop-up is ignored.
void SheetLayoutViewController::appendPrinterItems(const std::vector<curvefiles::PrinterEntry>& printers,
                                                   QComboBox* popUp) {
    if (popUp) addLines(popUp, Rules::printerItems(printers));
}

// Builds the list from the system's queues, the cached printer status and the printer named in the
// print settings, then asks the cache for fresh status. The pop-up is thus filled at once from
// what is known and is corrected later if the answer differs. A cache set on the controller takes
// the place of the shared one.
void SheetLayoutViewController::rebuildPrinterMenu() {
    QComboBox* popUp = printerPopUp_;
    if (!popUp) return;
    printing::PrinterStatusCache& cache =
        printerStatusCache ? *printerStatusCache : printing::PrinterStatusCache::shared();
    // If the system gives no list, it is treated as an empty one and the menu is still built, with
    // the current printer passed in by name.
    const std::vector<printing::SystemPrinter> queues =
        printing::systemPrinters().value_or(std::vector<printing::SystemPrinter>{});
    const std::vector<curvefiles::PrinterEntry> printers =
        curvefiles::PrinterDirectory::printers(false, queues, cache.snapshot());
    const std::string current = curvefiles::SheetLayoutVLMDomain::printerName(printInfo_);

    // Clearing, filling and selecting would otherwise send the combo box's change signals, and a
    // rebuild could pass for a choice made by the user.
    const QSignalBlocker quiet(popUp);
    popUp->clear();
    addLines(popUp, Rules::printerMenu(printers, current));
    popUp->setCurrentIndex(printerIndex(popUp, QString::fromStdString(current)));

    // The cache answers only when the set of offline printers changed, so this rebuild asks once more at most.
    cache.refresh([alive = std::weak_ptr(alive_)] {
        // The answer may come after the window has gone or before its view is loaded; both cases
        // are dropped. While the menu is open the rebuild is only noted, and menuDidClose carries
        // it out.
        const auto owner = alive.lock();
        if (!owner || !(*owner)->viewLoaded_) return;
        SheetLayoutViewController& controller = **owner;
        if (controller.isPrinterMenuOpen)
            controller.printerMenuNeedsRebuild = true;
        else
            controller.rebuildPrinterMenu();
    });
}

void SheetLayoutViewController::menuWillOpen() {
    isPrinterMenuOpen = true;
}

// Both flags are settled before the rebuild starts. The rebuild asks the cache again, and its
// callback reads isPrinterMenuOpen and may set printerMenuNeedsRebuild; clearing that mark
// afterwards could lose a new request.
void SheetLayoutViewController::menuDidClose() {
    isPrinterMenuOpen = false;
    if (!printerMenuNeedsRebuild) return;
    printerMenuNeedsRebuild = false;
    rebuildPrinterMenu();
}

// Takes the chosen printer into the print settings and then brings the sheet and the controls into
// line. The item's text is the lookup key, which works because details are kept out of it.
void SheetLayoutViewController::printerChanged(QObject*) {
    QComboBox* popUp = printerPopUp_;
    if (!popUp || popUp->currentIndex() < 0) return;
    const std::string name = popUp->currentText().toStdString();
    if (name.empty()) return;
    // A queue listed as not available (or gone since) has no printer: nothing changes.
    const std::optional<printing::SystemPrinter> printer = printing::printerNamed(name);
    if (!printer) return;
    // Only the printer is replaced; the paper stays until the next call. The remembered paper must
    // be offered before syncPageFromPrintInfo, because that sync records the current paper as this
    // printer's and would overwrite the entry the offer is made from.
    printInfo_.printer = printing::TicketPrinter{printer->queueName, printer->displayName, printer->type};
    offerRememberedPaper(name);
    syncPageFromPrintInfo();
    rebuildColorPopUps();
    warnAboutGenericDriver();
}

// Changes the print settings only if the user presses the first button. Without an entry for the
// printer, or when the rules see nothing to offer, no question is asked. The sheet is not touched
// here; the caller's sync passes the paper on.
void SheetLayoutViewController::offerRememberedPaper(const std::string& printerName) {
    const std::optional<PaperMemory::Entry> entry = PaperMemory::entryForPrinter(printerName);
    if (!entry) return;
    const std::optional<Rules::Question> offer = Rules::rememberedPaperOffer(*entry, printInfo_, printerName);
    if (!offer) return;
    if (ask(*offer, platform::AlertStyle::informational).buttonIndex == 0)
        PaperMemory::apply(*entry, printInfo_, false);
}

// Reads the printer's name and type from the print settings, so the new printer must have been
// stored there first.
void SheetLayoutViewController::warnAboutGenericDriver() {
    const std::optional<Rules::Question> warning =
        Rules::genericDriverWarning(curvefiles::SheetLayoutVLMDomain::printerName(printInfo_), printInfo_.printer.type);
    if (warning) showAlert(warning->message, warning->informative);
}

// ---- paper, orientation, page set-up

void SheetLayoutViewController::syncPageControls() {
    // Shows the print settings in the controls and changes no setting. The paper pop-up gets three
    // rows: the current paper at 0, a separator at 1 and the page set-up command at 2. Row 0 is
    // selected again each time, so the command does not stay on display as if it were a paper.
    if (QComboBox* paper = paperSizePopUp_) {
        const QSignalBlocker quiet(paper);
        paper->clear();
        paper->addItem(QString::fromStdString(Rules::paperTitle(printInfo_)));
        paper->insertSeparator(paper->count());
        paper->addItem(QString::fromUtf8(Rules::pageSetupTitle));
        paper->setCurrentIndex(0);
    }
    if (orientationControl_)
        orientationControl_->setSelectedSegment(printInfo_.orientation == printing::PageOrientation::landscape ? 1 : 0);
    if (QComboBox* printers = printerPopUp_) {
        // Selecting the current printer here must not count as the user choosing one, so the
        // pop-up's signals are held back.
        const QSignalBlocker quiet(printers);
        const QString current = QString::fromStdString(curvefiles::SheetLayoutVLMDomain::printerName(printInfo_));
        const int index = printerIndex(printers, current);
        // A printer the pop-up does not list yet (settings from a preset): the rebuild shows it, as not
        // available when it is gone, rather than an empty pop-up.
        if (index < 0 && !current.isEmpty())
            rebuildPrinterMenu();
        else
            printers->setCurrentIndex(index);
    }
}

// The last row is the page set-up command: with three rows, index 2 opens the panel. Choosing the
// paper's own row changes nothing and only refreshes the controls.
void SheetLayoutViewController::paperSizeChanged(QObject*) {
    QComboBox* paper = paperSizePopUp_;
    if (paper && paper->count() > 0 && paper->currentIndex() == paper->count() - 1)
        runPageLayout(paper);
    else
        syncPageControls();
}

void SheetLayoutViewController::runPageLayout(QObject*) {
    // The print panel in its paper-and-orientation form, over a copy of the window's settings.
    platform::PrintPanelRequest request;
    // The panel gets an encoded copy, so whatever the user does there leaves the window's settings
    // alone until the result is taken over below.
    request.ticket = printInfo_.encoded();
    request.jobTitle = "Page Setup";
    request.defaultButtonTitle = "OK";
    request.showsPaperSize = true;
    request.showsOrientation = true;
    request.windowModal = true;
    const platform::PrintPanelResponse response = platform::Prompter::current().printPanel(request);
    std::optional<printing::PrintTicket> chosen;
    // A confirmed panel that returns no ticket means the current settings are kept, and the sync
    // still runs. If chosen is empty, as after a cancel, only the controls are refreshed, because
    // the paper pop-up is still standing on its page set-up row.
    if (response.confirmed) chosen = response.ticket ? printing::PrintTicket::decode(*response.ticket) : printInfo_;
    if (!chosen) {
        syncPageControls();
        return;
    }
    printInfo_ = std::move(*chosen);
    syncPageFromPrintInfo();
}

void SheetLayoutViewController::orientationChanged(QObject*) {
    if (!orientationControl_) return;
    // Segment 1 is landscape; any other value, including no selection, counts as portrait.
    printInfo_.orientation = orientationControl_->selectedSegment() == 1 ? printing::PageOrientation::landscape
                                                                         : printing::PageOrientation::portrait;
    syncPageFromPrintInfo();
}

// ---- the print-settings sync

void SheetLayoutViewController::syncPageFromPrintInfo() {
    // Carries the print settings over to the sheet, the controls and the paper memory. Callers
    // change printInfo_ first and then call this. Without a loaded view or a canvas it stops at
    // once, and the changed settings simply stay in printInfo_. Step 7 runs the other way: there
    // the sheet's colour mode decides what is written into the ticket.
    SheetCanvas* sheet = canvas();
    if (!viewLoaded_ || !sheet) return;
    SheetLayout& layout = sheet->document().layout;
    // 1. Paper, printable area, orientation. Settings without a paper (no printer known yet) leave the sheet's.
    if (printInfo_.paper.width > 0 && printInfo_.paper.height > 0) {
        // Size, printable area and orientation are all derived from the same print settings, so a
        // change of orientation has to update the three together.
        layout.paperSize = Rules::orientedPaperSize(printInfo_);
        sheet->documentDidChange();
        layout.imageableBounds = Rules::orientedImageableBounds(printInfo_);
        sheet->documentDidChange();
        layout.orientation = printInfo_.orientation == printing::PageOrientation::landscape
                                 ? PaperOrientation::landscape
                                 : PaperOrientation::portrait;
        sheet->documentDidChange();
    }
    // 2. The canvas fits the new page.
    sheet->updateFrameForZoom();
    form_.sheetView->setNeedsDisplay();
    // 3. Controls and read-outs.
    syncPageControls();
    updateInspectorFields();
    updateStatusLine();
    // 4. Remembered as the last paper, and as this printer's.
    PaperMemory::remember(printInfo_);
    // 5.–6. The ticket's colour model, and the sheet's flags that follow it.
    const std::string printer = curvefiles::SheetLayoutVLMDomain::printerName(printInfo_);
    // Runs before the lookup below, so that the sheet's flags follow the colour model as this call
    // leaves it and not the one the ticket came in with.
    MediaPresetCapture::sanitizeColorModel(printInfo_, printer);
    const PPDColorModes modes = MediaPresetCapture::ppdColorModes(printer);
    const auto found = printInfo_.printSettings.find("ColorModel");
    const std::optional<std::string> colorModel =
        found == printInfo_.printSettings.end() ? std::nullopt : std::optional(found->second);
    // The flag is set when the ticket's colour model equals the printer's black-and-white mode,
    // and cleared when it differs or is absent. A printer without such a mode leaves the sheet's
    // flag as it was.
    if (modes.blackAndWhite) {
        layout.advancedBlackAndWhite = colorModel == modes.blackAndWhite;
        sheet->documentDidChange();
    }
    // The same comparison for the calibration mode, but only while domain() is null; otherwise the
    // sheet's calibration flag is left alone.
    if (!domain() && modes.calibration) {
        layout.ripCalibration = colorModel == modes.calibration;
        sheet->documentDidChange();
    }
    // 7. The driver's colour matching.
    const bool unmanaged = layout.pixelColorMode == PixelColorMode::unmanagedDeviceRGB;
    MediaPresetCapture::applyColorMatchingMode(printInfo_,
                                               layout.pixelColorMode == PixelColorMode::appManagedRGB || unmanaged,
                                               layout.advancedBlackAndWhite && !unmanaged);
    // 8.–9.
    syncColorManagementControls();
    colorManagement().updatePrintConditions();
}

// ---- mirroring

void SheetLayoutViewController::toggleMirrorImages(QObject* sender) {
    // Positive and negative output each have their own mirror flag and their own stored setting.
    // The sheet's current output type picks the pair, so switching the box for one leaves the
    // other as it was. A sender that is not a button is ignored.
    SheetCanvas* sheet = canvas();
    auto* box = qobject_cast<QAbstractButton*>(sender);
    if (!sheet || !box) return;
    const bool on = box->isChecked();
    SheetLayout& layout = sheet->document().layout;
    const bool positive = layout.isPositiveOutput();
    platform::Settings::standard().set(positive ? "SheetLayoutMirrorPositives" : "SheetLayoutMirrorNegatives", on);
    (positive ? layout.mirrorPositive : layout.mirrorDefault) = on;
    sheet->documentDidChange();
    // The cached previews are dropped before the redraw is requested, so that the view is not
    // repainted from images made with the old mirroring.
    sheet->invalidatePreviewCaches();
    form_.sheetView->setNeedsDisplay();
    syncMirrorCheckbox();
    updateStatusLine();
}

// ---- the Print item

QAction* SheetLayoutViewController::claimedPrintMenuItem() const {
    return claimedPrintMenuItem_.data();
}

void SheetLayoutViewController::observeKeyWindow() {
    if (!form_.root) return;
    // The window that has the keyboard focus is the key window: the claim follows it.
    connections_.push_back(QObject::connect(
        qApp, &QGuiApplication::focusWindowChanged, form_.root, [alive = std::weak_ptr(alive_)](QWindow* focus) {
            const auto owner = alive.lock();
            if (!owner) return;
            SheetLayoutViewController& controller = **owner;
            // The claim needs a root that sits inside a window; a root that is its own top-level
            // window does not claim. Focus on another window, or on none when the application
            // loses it, releases the item. Opening a separate dialog window thus gives the item
            // back, and returning here claims it again.
            QWidget* window = controller.form_.root ? controller.form_.root->window() : nullptr;
            if (window && window != controller.form_.root.data() && focus && window->windowHandle() == focus)
                controller.claimPrintMenuItem();
            else
                controller.releasePrintMenuItem();
        }));
}

void SheetLayoutViewController::claimPrintMenuItem() {
    // Focus can come back while the item is still held; claiming twice would connect the handlers
    // twice.
    if (claimedPrintMenuItem_) return;
    QMenuBar* mainMenu = ShellMenus::applicationMainMenu();
    QAction* item = mainMenu ? findPrintItem(mainMenu->actions()) : nullptr;
    if (!item) return;
    // The item's own handler sends print: along the chain of the window it hangs in; while claimed it runs
    // this window's printSheet: instead.
    QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
    // The mark names the latest claimant. releasePrintMenuItem compares it with its own controller
    // before handing the item back.
    item->setProperty(claimOwnerProperty, QVariant::fromValue(static_cast<void*>(this)));
    // The root is the context object, so Qt drops this connection when the root is destroyed.
    // claimedPrintAction, if set, takes the place of the usual printSheet: action.
    QObject::connect(item, &QAction::triggered, form_.root, [alive = std::weak_ptr(alive_), item] {
        const auto owner = alive.lock();
        if (!owner) return;
        SheetLayoutViewController& controller = **owner;
        if (controller.claimedPrintAction)
            controller.claimedPrintAction(item);
        else
            controller.performAction(QStringLiteral("printSheet:"), item);
    });
    // The router disables the item when its menu opens (no one along the main window's chain prints); while
    // claimed it is enabled as this window validates printSheet:.
    if (auto* menu = qobject_cast<QMenu*>(item->parent()))
        QObject::connect(menu, &QMenu::aboutToShow, form_.root, [alive = std::weak_ptr(alive_), item] {
            // The check against the claimed item keeps a leftover connection from changing the
            // item's state once this window has let go of it.
            const auto owner = alive.lock();
            if (owner && (*owner)->claimedPrintMenuItem_ == item)
                item->setEnabled((*owner)->validateAction(QStringLiteral("printSheet:"), item));
        });
    // Needed before any menu is opened: the shortcut of a disabled action does not fire, so
    // waiting for aboutToShow would leave the keyboard command dead.
    item->setEnabled(validateAction(QStringLiteral("printSheet:"), item));
    claimedPrintMenuItem_ = item;
}

// Undoes the claim and may be called when nothing is claimed, as happens on focus changes between
// other windows. This window's own menu connection goes in any case; the item itself is restored
// only if the mark still names this controller.
void SheetLayoutViewController::releasePrintMenuItem() {
    QAction* item = claimedPrintMenuItem_.data();
    claimedPrintMenuItem_.clear();
    if (!item) return;
    if (auto* menu = qobject_cast<QMenu*>(item->parent()); menu && form_.root)
        QObject::disconnect(menu, nullptr, form_.root.data(), nullptr);
    // Another print layout window may have claimed the item since: then it is that window's to give back.
    if (item->property(claimOwnerProperty).value<void*>() != static_cast<void*>(this)) return;
    item->setProperty(claimOwnerProperty, QVariant());
    QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
    // The item is its own context here, so the restored handler does not depend on this window and
    // goes on working after it has closed.
    QObject::connect(item, &QAction::triggered, item,
                     [item] { platform::ActionRouter::send(QString::fromLatin1(printSelector), item); });
    // The enabled state was last set from this window's printSheet:, so it is worked out again
    // through the router.
    platform::ActionRouter::validate(item);
}

// ---- media presets

namespace {
// Opens the preset store on the database the given source returns, or on the shared one if no
// source is set. An empty result means that there is no open database; the callers decide whether
// to report that.
std::optional<MediaPresetStore> presetStore(const std::function<PellorDatabase*()>& source) {
    if (PellorDatabase* database = source ? source() : PellorStore::shared().database())
        return MediaPresetStore(*database);
    return std::nullopt;
}
}  // namespace

// Changes only the button's title; it applies nothing and calls no handler.
void SheetLayoutViewController::selectMediaPreset(const QString& title) {
    if (mediaPresetPopUp_) mediaPresetPopUp_->setText(ShellMenus::itemText(title));
}

void SheetLayoutViewController::reloadMediaPresetPopUp() {
    QPushButton* popUp = mediaPresetPopUp_;
    if (!popUp || !popUp->menu()) return;
    std::vector<std::string> names;
    if (std::optional<MediaPresetStore> store = presetStore(presetDatabase)) {
        try {
            for (const MediaPreset& preset : store->allPresets()) names.push_back(preset.name);
        } catch (const PellorDatabaseError&) {
            // A failed read shows no presets at all rather than the part that was read before the
            // error. The menu is still built, with its placeholder and save items.
            names.clear();
        }
    }
    QMenu* menu = popUp->menu();
    // The menu is rebuilt from its own items' actions (save, delete): the old items go once those have returned.
    for (QAction* item : menu->actions()) {
        // Taking the item out at once keeps old and new rows from mixing, while its deletion waits
        // for the event loop. A submenu's action belongs to the submenu and goes with it, so only
        // actions whose parent is this menu are deleted directly.
        menu->removeAction(item);
        if (QMenu* submenu = item->menu()) submenu->deleteLater();
        if (item->parent() == menu) item->deleteLater();
    }
    const std::weak_ptr<SheetLayoutViewController*> alive = alive_;
    // Adds an item whose handler gets the item itself as sender. The handlers read the preset's
    // name back from the item's text through visibleTitle, the counterpart of itemText.
    const auto add = [&](QMenu* into, const std::string& title, const char* selector) {
        QAction* item = into->addAction(ShellMenus::itemText(title));
        platform::bindAction(item, selector, nullptr, [alive, item, selector] {
            if (const auto owner = alive.lock()) (*owner)->performAction(QString::fromLatin1(selector), item);
        });
    };
    add(menu, Rules::presetPlaceholder, "mediaPresetSelected:");
    // With presets A and B the menu reads placeholder, separator, A, B, separator, save, and a
    // delete submenu with A and B. Without presets it is placeholder, separator and save.
    if (!names.empty()) {
        menu->addSeparator();
        for (const std::string& name : names) add(menu, name, "mediaPresetSelected:");
    }
    menu->addSeparator();
    add(menu, Rules::savePresetTitle, "mediaPresetSelected:");
    if (!names.empty()) {
        QMenu* deleting = menu->addMenu(QString::fromUtf8(Rules::deletePresetTitle));
        for (const std::string& name : names) add(deleting, name, "deleteMediaPresetItem:");
    }
    // A reload always ends on the placeholder, so a caller that wants a preset's name shown must
    // select it afterwards, as saveMediaPreset does.
    selectMediaPreset(QString::fromUtf8(Rules::presetPlaceholder));
}

void SheetLayoutViewController::mediaPresetSelected(QObject* sender) {
    auto* item = qobject_cast<QAction*>(sender);
    // The save command, the placeholder and the presets share this one handler, and the title
    // alone tells them apart.
    const std::optional<std::string> title =
        item ? std::optional(ShellMenus::visibleTitle(item->text()).toStdString()) : std::nullopt;
    switch (Rules::presetChoice(title)) {
        case Rules::PresetChoice::nothing:
            selectMediaPreset(QString::fromUtf8(Rules::presetPlaceholder));
            return;
        case Rules::PresetChoice::save:
            // Reset before the dialog opens, so that a cancelled save leaves the placeholder on
            // the button.
            selectMediaPreset(QString::fromUtf8(Rules::presetPlaceholder));
            saveMediaPreset();
            return;
        case Rules::PresetChoice::apply:
            selectMediaPreset(QString::fromStdString(*title));
            applyMediaPreset(*title);
            return;
    }
}

// Stores the current print settings and the sheet's colour choice under a name typed by the user.
// The store is checked first, so nobody is asked for a name that could not be saved.
void SheetLayoutViewController::saveMediaPreset() {
    std::optional<MediaPresetStore> store = presetStore(presetDatabase);
    if (!store) {
        showAlert(storeClosedTitle, storeClosedText);
        return;
    }
    const Rules::Question question = Rules::saveQuestion();
    platform::AlertRequest request;
    request.title = question.message;
    request.message = question.informative;
    request.buttons = question.buttons;
    request.textFields = {
        {"", "", Rules::suggestedPresetName(MediaPresetCapture::ticketSummary(printInfo_).mediaName, printInfo_)}};
    const platform::AlertResponse answer = platform::Prompter::current().alert(request);
    if (answer.buttonIndex != 0) return;
    // Spaces and line breaks around the name are cut off: "  Matte A2 " is saved as "Matte A2". A
    // name of nothing but blanks ends the save quietly, like a cancel.
    const std::string name = platform::trimWhitespaceAndNewlines(answer.texts.empty() ? "" : answer.texts.front());
    if (name.empty()) return;
    try {
        // An existing preset is replaced only after the first button is pressed. The lookup stands
        // inside the try block because it can fail with a database error just as the save can.
        if (store->preset(name) &&
            ask(Rules::replaceQuestion(name), platform::AlertStyle::informational).buttonIndex != 0)
            return;
        const SheetCanvas* sheet = canvas();
        // Without a canvas there is no sheet to read, and the preset is saved with a default
        // colour choice.
        const Rules::ColorChoice color = sheet ? Rules::colorChoice(sheet->document().layout) : Rules::ColorChoice{};
        store->save(MediaPresetCapture::capturePreset(name, printInfo_, color.profile, color.intent));
    } catch (const PellorDatabaseError& error) {
        showAlert("Preset not saved", error.description());
        return;
    }
    reloadMediaPresetPopUp();
    selectMediaPreset(QString::fromStdString(name));
}

// The store, the preset, its ticket and the drift question are dealt with first, and only then is
// anything changed. Leaving at one of those points keeps the window's print settings and sheet as
// they were.
void SheetLayoutViewController::applyMediaPreset(const std::string& name) {
    std::optional<MediaPresetStore> store = presetStore(presetDatabase);
    if (!store) {
        showAlert(storeClosedTitle, storeClosedText);
        return;
    }
    std::optional<MediaPreset> preset;
    try {
        preset = store->preset(name);
    } catch (const PellorDatabaseError& error) {
        showAlert("Preset failed", error.description());
        return;
    }
    if (!preset) {
        // Deleted elsewhere.
        reloadMediaPresetPopUp();
        return;
    }
    const std::optional<printing::PrintTicket> ticket = MediaPresetCapture::restorePrintInfo(*preset);
    if (!ticket) {
        showAlert("Preset ticket unreadable", Rules::unreadableTicketText(name));
        selectMediaPreset(QString::fromUtf8(Rules::presetPlaceholder));
        return;
    }
    const std::vector<std::string> drift = MediaPresetCapture::ticketDriftReport(*preset, *ticket);
    // The question appears only if the report has lines, and here the second button, index 1, is
    // the one that goes ahead. Any other answer puts the placeholder back.
    if (!drift.empty() && ask(Rules::driftQuestion(name, drift), platform::AlertStyle::warning).buttonIndex != 1) {
        selectMediaPreset(QString::fromUtf8(Rules::presetPlaceholder));
        return;
    }
    // The colour choice goes into the sheet before the sync, because the sync reads the sheet's
    // colour mode when it sets the driver's colour matching in the ticket.
    MediaPresetCapture::copyTicket(*ticket, printInfo_);
    applyPresetColorManagement(preset->profile, preset->intent);
    syncPageFromPrintInfo();
}

void SheetLayoutViewController::applyPresetColorManagement(const std::optional<std::string>& profile,
                                                           const std::optional<std::string>& intent) {
    SheetCanvas* sheet = canvas();
    if (!sheet) return;
    // Writes the preset's profile and intent into the sheet's layout and reports a profile file
    // that was not found. A missing profile brings an alert but does not stop the rest of the
    // preset from being applied.
    const Rules::AppliedColor applied = Rules::applyColorChoice(sheet->document().layout, profile, intent);
    sheet->documentDidChange();
    if (applied.missingProfileFileName)
        showAlert("Color profile not found", Rules::missingProfileText(*applied.missingProfileFileName));
    syncColorManagementControls();
    form_.sheetView->setNeedsDisplay();
}

// Deletes by the name shown on the item, after the first button is pressed. The print settings and
// the sheet are not changed, even if they came from that preset.
void SheetLayoutViewController::deleteMediaPresetItem(QObject* sender) {
    auto* item = qobject_cast<QAction*>(sender);
    if (!item) return;
    const std::string name = ShellMenus::visibleTitle(item->text()).toStdString();
    if (ask(Rules::deleteQuestion(name), platform::AlertStyle::warning).buttonIndex != 0) return;
    if (std::optional<MediaPresetStore> store = presetStore(presetDatabase)) {
        try {
            store->deletePreset(name);
        } catch (const PellorDatabaseError& error) {
            showAlert("Delete failed", error.description());
        }
    }
    // Runs after a failed delete as well, so the menu is built again from what the store really
    // holds.
    reloadMediaPresetPopUp();
}

}  // namespace layout
