/*
 * Builds the print dialog, draws its page preview and keeps the window responsive while print work
 * runs. runPrintPanel makes a PrintPanelDialog from a request, runs it modally and returns the
 * encoded ticket once accepted. ticket_ holds what the request brought and is not changed by the
 * controls; ticket() lays their current values over a copy, which updatePreview hands to
 * pagePreview to draw through a PainterPageCanvas. The printer and paper boxes share their indexes
 * with printerList_ and paperList_, so a box and its list must be changed together.
 */
#include "platform/qt/print_panel.h"

#include "platform/imaging/band_rendering.h"
#include "platform/printing/printer_papers.h"
#include "platform/qt/qimage_bridge.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFont>
#include <QFormLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <any>
#include <atomic>
#include <cmath>
#include <thread>

using namespace platform;

namespace qt {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

constexpr int kPreviewHeight = 220;
constexpr int kPaneWidth = 410;
constexpr int kPaneHeight = 230;
constexpr int kLabelWidth = 380;
// Longer panes scroll.
constexpr int kLongestPane = 560;

// The pane at its natural height (labels wrapped at their width), scrolled only when it is very long.
QWidget* accessoryPane(const PrintAccessoryPane& pane) {
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setSpacing(6);
    stack->setContentsMargins(14, 12, 14, 12);
    for (const PrintAccessoryParagraph& paragraph : pane.paragraphs) {
        auto* label = new QLabel(qs(paragraph.text), content);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setFixedWidth(kLabelWidth);
        QFont font = label->font();
        font.setPointSizeF(paragraph.heading ? 12 : 11);
        font.setBold(paragraph.heading);
        label->setFont(font);
        label->setAccessibleName(qs(paragraph.text));
        stack->addWidget(label, 0, Qt::AlignLeading);
    }
    stack->addStretch(1);
    // The 28 is the left and right margin of 14 each; 380 + 28 = 408, so the pane width of 410
    // wins at present.
    const int width = std::max(kPaneWidth, kLabelWidth + 28);
    // Wrapped labels grow taller as they get narrower, so the height has to be asked for at this
    // width; a plain size hint would not take it into account.
    const int natural = stack->hasHeightForWidth() ? stack->totalHeightForWidth(width) : stack->sizeHint().height();
    content->setFixedSize(width, std::max(kPaneHeight, natural));

    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(qs(pane.title));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // Room for the vertical scroll bar is added to the width because the horizontal bar is off:
    // without it, a long pane's bar would cover part of the content with no way to scroll
    // sideways.
    scroll->setMinimumSize(width + scroll->verticalScrollBar()->sizeHint().width(),
                           std::min(content->height(), kLongestPane));
    return scroll;
}

}  // namespace

// ---------------------------------------------------------------- canvas

void PainterPageCanvas::drawImage(const imaging::BandSourceRef& image, const printing::PointRect& rect) {
    if (!image || image->width() <= 0 || image->height() <= 0) return;
    const printing::PointRect paper = placement_.toPaper(rect);
    const QRectF target(paper.x * scale_, paper.y * scale_, paper.width * scale_, paper.height * scale_);
    // Written as a negated test so that a NaN size is rejected too, which target.width() <= 0
    // would let through.
    if (!(target.width() > 0) || !(target.height() > 0)) return;
    painter_.save();
    painter_.setRenderHint(QPainter::SmoothPixmapTransform,
                           interpolationQuality() == printing::InterpolationQuality::high);
    // Height on the target of one image row, as a fraction. For 100 rows on a target 50 high it is
    // 0.5, so a band of 16 rows starting at row 32 covers 16 to 24 from the top of the target.
    // Bands therefore meet without rounding between them.
    const double rowHeight = target.height() / image->height();
    const imaging::ColorTag tag = image->colorTag();
    (void)imaging::renderInBands(*image, [&](int y0, const imaging::ImageView& band) {
        // Wrapping avoids a copy but gives a null image when the band's layout or alignment does
        // not suit QImage; toQImage then copies. A wrapped image borrows the band's memory, so it
        // is drawn here and not kept past this callback.
        QImage rows = wrapAsQImage(band, tag);
        if (rows.isNull()) rows = toQImage(band, tag);
        const QRectF piece(target.x(), target.y() + y0 * rowHeight, target.width(), band.height() * rowHeight);
        painter_.drawImage(piece, rows);
        return imaging::success();
    });
    painter_.restore();
}

QPixmap pagePreview(printing::PrintView& view, const printing::PrintTicket& ticket, int height) {
    const printing::PaperSize paper = printing::orientedPaperSize(ticket);
    if (!(paper.width > 0) || !(paper.height > 0) || height <= 0) return {};
    const auto placement = printing::PrintOperation::placement(ticket, view.rectForPage(1));
    if (!placement) return {};
    // Pixels per point, taken from the height alone; the width follows from it. A paper of 595 by
    // 842 points at a height of 220 gives a scale of about 0.261 and a width of 155 pixels. The
    // width is at least 1, so very narrow paper still gives a valid pixmap.
    const double scale = height / paper.height;
    QPixmap pixmap(std::max(1, static_cast<int>(std::lround(paper.width * scale))), height);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    const printing::PointRect area = printing::PrintOperation::printableArea(ticket);
    // The clip is in paper coordinates scaled to pixels, the same system the canvas uses after
    // toPaper, so whatever the view draws outside the printable area is cut off as it would be on
    // paper.
    painter.setClipRect(QRectF(area.x * scale, area.y * scale, area.width * scale, area.height * scale));
    PainterPageCanvas canvas(painter, *placement, scale);
    view.draw(view.rectForPage(1), canvas);
    // The paper's edge, so a white page stands out from the panel.
    painter.setClipping(false);
    painter.setPen(QColor(150, 150, 150));
    // drawRect with a thin pen reaches one pixel past the rectangle's width and height, so both
    // are reduced by 1 to keep the right and bottom lines inside the pixmap.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    // The painter would otherwise still be active on the pixmap while it is being returned.
    painter.end();
    return pixmap;
}

// ---------------------------------------------------------------- panel

PrintPanelDialog::PrintPanelDialog(const PrintPanelRequest& request, QWidget* parent) : QDialog(parent) {
    // A ticket that cannot be decoded leaves ticket_ at its defaults, and the panel still opens.
    if (auto decoded = printing::PrintTicket::decode(request.ticket)) ticket_ = std::move(*decoded);
    // The pointer form of any_cast gives null instead of throwing when the request holds no
    // preview or something of another type; previewView_ then stays null and no preview is built.
    if (const auto* preview = std::any_cast<printing::PagePreview>(&request.pagePreview)) previewView_ = preview->view;
    setWindowTitle(request.jobTitle.empty() ? tr("Print") : tr("Print \u201c%1\u201d").arg(qs(request.jobTitle)));
    setAccessibleName(tr("Print"));

    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setAccessibleName(tr("Print settings"));
    tabs_->setUsesScrollButtons(false);
    layout->addWidget(tabs_);

    auto* printerTab = new QWidget;
    printerTab->setAccessibleName(tr("Printer"));
    auto* row = new QHBoxLayout(printerTab);
    auto* form = new QFormLayout;
    row->addLayout(form, 1);

    printers_ = new QComboBox(printerTab);
    printers_->setAccessibleName(tr("Printer"));
    std::string serverError;
    // A failed listing leaves the list empty; the ticket's own printer can still be added to it
    // below.
    if (auto listed = printing::systemPrinters(std::chrono::milliseconds(3000), &serverError)) printerList_ = *listed;
    const auto listedIndex = [&](const std::string& queue) {
        for (std::size_t i = 0; i < printerList_.size(); ++i)
            if (printerList_[i].queueName == queue) return static_cast<int>(i);
        return -1;
    };
    // A ticket's printer that the system does not list is put first, so the panel opens on it
    // instead of silently switching to another one. Its type and names come from the ticket, with
    // the queue name standing in for an empty display name.
    if (!ticket_.printer.queue.empty() && listedIndex(ticket_.printer.queue) < 0) {
        printing::SystemPrinter kept;
        kept.queueName = ticket_.printer.queue;
        kept.displayName = ticket_.printer.displayName.empty() ? ticket_.printer.queue : ticket_.printer.displayName;
        kept.type = ticket_.printer.type;
        printerList_.insert(printerList_.begin(), kept);
    }
    for (const auto& printer : printerList_) printers_->addItem(qs(printer.displayName));
    printers_->setPlaceholderText(tr("No printer found"));
    // Selects the ticket's printer, or the first one when the ticket names none. -1 leaves the box
    // without a choice, which is when the placeholder text shows.
    printers_->setCurrentIndex(printerList_.empty() ? -1 : std::max(0, listedIndex(ticket_.printer.queue)));
    form->addRow(tr("Printer:"), printers_);

    copies_ = new QSpinBox(printerTab);
    copies_->setRange(1, 999);
    // A count below 1 becomes 1, and the spin box limits larger ones to 999.
    copies_->setValue(std::max(1, ticket_.copies));
    copies_->setAccessibleName(tr("Copies"));
    form->addRow(tr("Copies:"), copies_);

    if (request.showsPaperSize) {
        papers_ = new QComboBox(printerTab);
        papers_->setAccessibleName(tr("Paper Size"));
        form->addRow(tr("Paper Size:"), papers_);
    }
    if (request.showsOrientation) {
        orientation_ = new QComboBox(printerTab);
        orientation_->addItem(tr("Portrait"));
        orientation_->addItem(tr("Landscape"));
        orientation_->setCurrentIndex(ticket_.orientation == printing::PageOrientation::landscape ? 1 : 0);
        orientation_->setAccessibleName(tr("Orientation"));
        form->addRow(tr("Orientation:"), orientation_);
    }
    if (request.showsPreview && previewView_) {
        preview_ = new QLabel(printerTab);
        preview_->setAccessibleName(tr("Preview"));
        preview_->setAlignment(Qt::AlignCenter);
        preview_->setMinimumSize(kPreviewHeight * 3 / 4, kPreviewHeight);
        row->addWidget(preview_);
    }
    tabs_->addTab(printerTab, tr("Printer"));

    // The summary lines of the panes are gathered in pane order into one table; the tab is left
    // out when there are none.
    std::vector<PrintSummaryItem> summary;
    for (const PrintAccessoryPane& pane : request.accessories) {
        tabs_->addTab(accessoryPane(pane), qs(pane.title));
        summary.insert(summary.end(), pane.summaryItems.begin(), pane.summaryItems.end());
    }
    if (!summary.empty()) {
        auto* table = new QTreeWidget;
        table->setAccessibleName(tr("Summary"));
        table->setColumnCount(2);
        table->setHeaderLabels({tr("Setting"), tr("Value")});
        table->setRootIsDecorated(false);
        table->setWordWrap(true);
        for (const PrintSummaryItem& item : summary)
            table->addTopLevelItem(new QTreeWidgetItem({qs(item.name), qs(item.description)}));
        table->resizeColumnToContents(0);
        tabs_->addTab(table, tr("Summary"));
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setAccessibleName(tr("Cancel"));
    default_ =
        buttons->addButton(qs(request.defaultButtonTitle.empty() ? std::string("Print") : request.defaultButtonTitle),
                           QDialogButtonBox::AcceptRole);
    default_->setDefault(true);
    default_->setAccessibleName(default_->text());
    // Without a printer there is nothing to print to.
    default_->setEnabled(!printerList_.empty());
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The papers are filled in before the signals are connected, and the first preview is drawn by
    // hand after that, so building the panel renders the page once and not for each box being set
    // up.
    reloadPapers();
    // reloadPapers silences the paper box, so the preview has to be refreshed explicitly here,
    // after the new papers are in place.
    connect(printers_, &QComboBox::currentIndexChanged, this, [this] {
        reloadPapers();
        updatePreview();
    });
    if (papers_) connect(papers_, &QComboBox::currentIndexChanged, this, [this] { updatePreview(); });
    if (orientation_) connect(orientation_, &QComboBox::currentIndexChanged, this, [this] { updatePreview(); });
    updatePreview();
}

void PrintPanelDialog::reloadPapers() {
    // Without a paper box there is nothing to fill, and ticket() keeps the paper the request
    // brought.
    if (!papers_) return;
    const int index = printers_->currentIndex();
    // With no printer chosen the list is empty, and so it may be for a queue that reports no
    // papers; both cases fall back to the standard papers.
    paperList_ = index >= 0 && index < static_cast<int>(printerList_.size())
                     ? printing::queuePapers(printerList_[static_cast<std::size_t>(index)].queueName)
                     : std::vector<printing::TicketPaper>{};
    if (paperList_.empty()) paperList_ = printing::standardPapers();
    // The ticket's own paper stays on offer, chosen, when the printer lists it by another name or not at all.
    int chosen = -1;
    // The comparison is with the request's paper and not with the present choice, so changing the
    // printer returns the box to the ticket's paper.
    for (std::size_t i = 0; i < paperList_.size(); ++i)
        if (paperList_[i].keyword == ticket_.paper.keyword) chosen = static_cast<int>(i);
    if (chosen < 0 && ticket_.paper.width > 0 && ticket_.paper.height > 0) {
        paperList_.insert(paperList_.begin(), ticket_.paper);
        chosen = 0;
    }
    // Clearing and refilling the box changes its current index several times; unblocked, each
    // change would redraw the preview from a half-filled box.
    const QSignalBlocker block(papers_);
    papers_->clear();
    for (const auto& paper : paperList_)
        papers_->addItem(qs(paper.localizedName.empty() ? paper.keyword : paper.localizedName));
    // Without a match, and with no usable size in the ticket to insert, the first paper is chosen.
    papers_->setCurrentIndex(std::max(0, chosen));
}

printing::PrintTicket PrintPanelDialog::ticket() const {
    // Starting from the request's ticket keeps the settings that have no control in this panel,
    // among them paper and orientation when their boxes were not asked for.
    printing::PrintTicket edited = ticket_;
    const int printer = printers_->currentIndex();
    if (printer >= 0 && printer < static_cast<int>(printerList_.size())) {
        const auto& chosen = printerList_[static_cast<std::size_t>(printer)];
        edited.printer = {chosen.queueName, chosen.displayName, chosen.type};
    }
    edited.copies = copies_->value();
    if (papers_) {
        const int paper = papers_->currentIndex();
        if (paper >= 0 && paper < static_cast<int>(paperList_.size()))
            edited.paper = paperList_[static_cast<std::size_t>(paper)];
    }
    if (orientation_)
        edited.orientation = orientation_->currentIndex() == 1 ? printing::PageOrientation::landscape
                                                               : printing::PageOrientation::portrait;
    return edited;
}

void PrintPanelDialog::updatePreview() {
    // Both are needed: the label exists only when the request wanted a preview and brought a view
    // to draw.
    if (!preview_ || !previewView_) return;
    preview_->setPixmap(pagePreview(*previewView_, ticket(), kPreviewHeight));
}

PrintPanelResponse runPrintPanel(const PrintPanelRequest& request, QWidget* parent) {
    PrintPanelDialog dialog(request, parent);
    // Window modality blocks the parent's window, so it needs one; without a parent the whole
    // application is blocked.
    dialog.setWindowModality(request.windowModal && parent ? Qt::WindowModal : Qt::ApplicationModal);
    PrintPanelResponse response;
    // On cancel the response goes back as constructed, with no ticket filled in.
    if (dialog.exec() != QDialog::Accepted) return response;
    response.confirmed = true;
    response.ticket = dialog.ticket().encoded();
    return response;
}

// ---------------------------------------------------------------- progress

void installPrintProgressPanel() {
    // The presenter must not return before the work is done, so both paths below join their worker
    // thread.
    printing::PrintOperation::setProgressPresenter(
        [](const std::string& title, printing::PrintModality modality, const std::function<void()>& work) {
            auto* app = QCoreApplication::instance();
            // Widgets need a QApplication and its thread; a plain QCoreApplication is not enough.
            // Otherwise the work still runs on a thread of its own, and the caller simply waits
            // for it.
            if (!app || QThread::currentThread() != app->thread() || !qobject_cast<QApplication*>(app)) {
                std::thread worker(work);
                worker.join();
                return;
            }
            // A minimum and maximum of 0 make the bar a busy indicator, as the work reports no
            // progress.
            QProgressDialog dialog(qs(title), QString(), 0, 0, QApplication::activeWindow());
            dialog.setWindowTitle(qs(title));
            dialog.setAccessibleName(qs(title));
            dialog.setCancelButton(nullptr);
            dialog.setMinimumDuration(0);
            dialog.setWindowModality(modality == printing::PrintModality::window && dialog.parentWidget()
                                         ? Qt::WindowModal
                                         : Qt::ApplicationModal);
            QEventLoop loop;
            std::thread worker([&] {
                work();
                // The quit is queued to the thread that owns the loop. Should the work finish
                // before exec() starts, the event waits and ends the loop as soon as it runs; a
                // direct quit() at that moment would be lost and the dialog would stay up.
                QMetaObject::invokeMethod(
                    &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
            });
            dialog.show();
            loop.exec();
            // The worker refers to loop and work on this stack frame, so it has to be finished
            // before they go.
            worker.join();
        });
}

void removePrintProgressPanel() {
    printing::PrintOperation::setProgressPresenter(nullptr);
}

}  // namespace qt
