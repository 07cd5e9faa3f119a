// The print panel and the other parts of printing that need the toolkit: a canvas that draws print views with
// a QPainter (the panel's preview), the dialog QtPrompter shows for a print panel request, and the progress
// panel shown while a page is built and sent.
#pragma once

#include "platform/printing/print_operation.h"
#include "platform/printing/print_server.h"
#include "platform/prompter.h"

#include <QDialog>
#include <QPainter>

class QComboBox;
class QLabel;
class QSpinBox;
class QTabWidget;

namespace qt {

// Draws a print view's page into a painter: the page placed on the paper as the ticket says, the paper shown
// `pixelsPerPoint` pixels per point from the painter's origin. Images are drawn band by band, smoothly when
// the canvas's quality is high.
class PainterPageCanvas : public printing::PageCanvas {
public:
    PainterPageCanvas(QPainter& painter, printing::PagePlacement placement, double pixelsPerPoint)
        : painter_(painter), placement_(placement), scale_(pixelsPerPoint) {}
    void drawImage(const imaging::BandSourceRef& image, const printing::PointRect& rect) override;

private:
    QPainter& painter_;
    printing::PagePlacement placement_;
    double scale_;
};

// Page 1 of the view on the ticket's paper (white, the view clipped to the printable area), `height` pixels
// high. A null pixmap for a page or paper without area.
QPixmap pagePreview(printing::PrintView& view, const printing::PrintTicket& ticket, int height);

// The print panel: a "Printer" tab (printer, copies and, as asked, paper size, orientation and a preview), a
// tab per accessory pane and a "Summary" tab with the accessories' summary lines.
class PrintPanelDialog : public QDialog {
    Q_OBJECT
public:
    explicit PrintPanelDialog(const platform::PrintPanelRequest& request, QWidget* parent = nullptr);

    // The ticket as the controls set it.
    printing::PrintTicket ticket() const;

    QComboBox* printerPopUp() const { return printers_; }
    QSpinBox* copiesField() const { return copies_; }
    QComboBox* paperPopUp() const { return papers_; }
    QComboBox* orientationPopUp() const { return orientation_; }
    QLabel* preview() const { return preview_; }
    QTabWidget* tabs() const { return tabs_; }
    QPushButton* defaultButton() const { return default_; }

private:
    void reloadPapers();
    void updatePreview();

    printing::PrintTicket ticket_;
    std::vector<printing::SystemPrinter> printerList_;
    std::vector<printing::TicketPaper> paperList_;
    std::shared_ptr<printing::PrintView> previewView_;
    QTabWidget* tabs_ = nullptr;
    QComboBox* printers_ = nullptr;
    QSpinBox* copies_ = nullptr;
    QComboBox* papers_ = nullptr;
    QComboBox* orientation_ = nullptr;
    QLabel* preview_ = nullptr;
    QPushButton* default_ = nullptr;
};

// Shows the print panel for a request (modal) and answers it.
platform::PrintPanelResponse runPrintPanel(const platform::PrintPanelRequest& request, QWidget* parent);

// Makes print operations show a busy progress panel while their page is built and sent (on the GUI thread;
// elsewhere the work runs without one). Undone by removePrintProgressPanel().
void installPrintProgressPanel();
void removePrintProgressPanel();

}  // namespace qt
