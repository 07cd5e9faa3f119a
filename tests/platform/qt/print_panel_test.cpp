// The toolkit's side of printing: the print panel driven with keys and clicks (the returned ticket checked),
// its preview drawn through the painter canvas, and the progress panel shown while a page is sent.
#include "platform/qt/print_panel.h"
#include "platform/qt/qt_prompter.h"
#include "support/modal_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cups/cups.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using printing::PointRect;

using testing_support::whenModal;

// A page whose top half is a black band and bottom half is left white.
class HalfBlackView : public printing::PrintView {
public:
    HalfBlackView() : PrintView({0, 0, 100, 100}) {}
    void draw(const PointRect&, printing::PageCanvas& canvas) override {
        auto image = imaging::Image::create(10, 10, imaging::PixelFormat::gray8());
        canvas.drawImage(std::make_shared<const imaging::Image>(std::move(*image)), {0, 50, 100, 50});
        ++draws;
    }
    int draws = 0;
};

printing::PrintTicket benchTicket() {
    printing::PrintTicket ticket;
    // A printer no server lists: it stays on offer, and its papers are the common ones.
    ticket.printer = {"bench-printer", "Bench Printer", "Bench"};
    ticket.paper = {"Letter", "US Letter", 612, 792, {0, 0, 612, 792}};
    ticket.centeredHorizontally = ticket.centeredVertically = true;
    return ticket;
}

platform::PrintPanelRequest request(std::shared_ptr<printing::PrintView> view) {
    platform::PrintPanelRequest r;
    r.ticket = benchTicket().encoded();
    r.jobTitle = "Target";
    r.defaultButtonTitle = "Print Target";
    r.showsPaperSize = r.showsOrientation = r.showsPreview = true;
    r.accessories.push_back({"Guide \u00b7 Calibration Chart",
                             {{"No Color Management", true}, {"\u2022  Color Mode: Off"}},
                             {{"Color", "None"}, {"Driver color", "Off"}}});
    r.pagePreview = printing::PagePreview{std::move(view)};
    return r;
}

int comboIndex(QComboBox* combo, const QString& text) {
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) == text) return i;
    return -1;
}

TEST(PrintPanel, KeysAndClicksSetTheTicketThatComesBack) {
    auto view = std::make_shared<HalfBlackView>();
    qt::QtPrompter prompter;
    bool checked = false;
    whenModal([&](QWidget* modal) {
        auto* panel = qobject_cast<qt::PrintPanelDialog*>(modal);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->windowTitle(), QString::fromUtf8("Print \u201cTarget\u201d"));
        EXPECT_EQ(panel->printerPopUp()->currentText(), "Bench Printer");
        EXPECT_EQ(panel->paperPopUp()->currentText(), "US Letter");
        // The accessory's pane and the summary follow the printer tab.
        QTabWidget* tabs = panel->tabs();
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->tabText(1), QString::fromUtf8("Guide \u00b7 Calibration Chart"));
        EXPECT_EQ(tabs->tabText(2), "Summary");
        const auto labels = tabs->widget(1)->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 2);
        EXPECT_TRUE(labels[0]->font().bold());
        EXPECT_FALSE(labels[1]->font().bold());
        EXPECT_EQ(qobject_cast<QTreeWidget*>(tabs->widget(2))->topLevelItemCount(), 2);
        // The preview shows the page: its top half dark.
        const QPixmap preview = panel->preview()->pixmap();
        ASSERT_FALSE(preview.isNull());
        const QImage shown = preview.toImage();
        EXPECT_LT(qGray(shown.pixel(shown.width() / 2, shown.height() / 2 - 10)), 64);
        EXPECT_GT(qGray(shown.pixel(shown.width() / 2, shown.height() / 2 + 10)), 200);
        EXPECT_GT(view->draws, 0);

        // Three more copies with the keyboard, A4 and landscape from the pop-ups, then the default button.
        panel->copiesField()->setFocus();
        for (int i = 0; i < 3; ++i) QTest::keyClick(panel->copiesField(), Qt::Key_Up);
        const int a4 = comboIndex(panel->paperPopUp(), "A4");
        ASSERT_GE(a4, 0);
        panel->paperPopUp()->setCurrentIndex(a4);
        panel->orientationPopUp()->setFocus();
        QTest::keyClick(panel->orientationPopUp(), Qt::Key_Down);
        EXPECT_EQ(panel->orientationPopUp()->currentText(), "Landscape");
        // The preview follows the paper: landscape is wider than high.
        EXPECT_GT(panel->preview()->pixmap().width(), panel->preview()->pixmap().height());
        EXPECT_EQ(panel->defaultButton()->text(), "Print Target");
        checked = true;
        QTest::mouseClick(panel->defaultButton(), Qt::LeftButton);
    });
    const platform::PrintPanelResponse response = prompter.printPanel(request(view));
    EXPECT_TRUE(checked);
    ASSERT_TRUE(response.confirmed);
    ASSERT_TRUE(response.ticket);
    const auto ticket = printing::PrintTicket::decode(*response.ticket);
    ASSERT_TRUE(ticket);
    printing::PrintTicket expected = benchTicket();
    expected.copies = 4;
    expected.paper = {"A4", "A4", 595, 842, {0, 0, 595, 842}};
    expected.orientation = printing::PageOrientation::landscape;
    EXPECT_EQ(*ticket, expected);

    // Escape cancels, and nothing comes back.
    whenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    const platform::PrintPanelResponse cancelled = prompter.printPanel(request(view));
    EXPECT_FALSE(cancelled.confirmed);
    EXPECT_FALSE(cancelled.ticket);
}

TEST(PrintPanel, WithoutOptionsOnlyThePrinterAndCopiesAreShown) {
    platform::PrintPanelRequest plain;
    plain.ticket = benchTicket().encoded();
    qt::PrintPanelDialog panel(plain);
    EXPECT_EQ(panel.paperPopUp(), nullptr);
    EXPECT_EQ(panel.orientationPopUp(), nullptr);
    EXPECT_EQ(panel.preview(), nullptr);
    EXPECT_EQ(panel.tabs()->count(), 1);
    EXPECT_EQ(panel.defaultButton()->text(), "Print");
    EXPECT_FALSE(panel.printerPopUp()->accessibleName().isEmpty());
    EXPECT_FALSE(panel.copiesField()->accessibleName().isEmpty());
    EXPECT_EQ(panel.ticket(), benchTicket());
}

TEST(PainterPageCanvas, DrawsBandsWhereThePlacementPutsThem) {
    // A 4 × 4 image: rows 0-1 black, rows 2-3 white, drawn as two bands into the lower half of a 100 × 100
    // point view placed on a 200 × 200 pixel pixmap (2 pixels a point).
    auto image = imaging::Image::create(4, 4, imaging::PixelFormat::gray8());
    for (int y = 2; y < 4; ++y) std::memset(image->row(y), 255, 4);
    QPixmap pixmap(200, 200);
    pixmap.fill(Qt::red);
    {
        QPainter painter(&pixmap);
        qt::PainterPageCanvas canvas(painter, {{0, 0, 100, 100}, {0, 0, 100, 100}}, 2.0);
        canvas.setInterpolationQuality(printing::InterpolationQuality::none);
        canvas.drawImage(std::make_shared<const imaging::Image>(std::move(*image)), {0, 0, 100, 50});
    }
    const QImage shown = pixmap.toImage();
    EXPECT_EQ(shown.pixelColor(100, 50), QColor(Qt::red)) << "the upper half is not drawn";
    EXPECT_EQ(qGray(shown.pixel(100, 110)), 0);
    EXPECT_EQ(qGray(shown.pixel(100, 190)), 255);
}

// Draws slowly, until the progress panel has been seen (or a second has passed), and notes its thread.
class SlowView : public printing::PrintView {
public:
    SlowView(std::atomic<bool>& seen, std::thread::id& on) : PrintView({0, 0, 10, 10}), seen_(seen), on_(on) {}
    void draw(const PointRect&, printing::PageCanvas&) override {
        on_ = std::this_thread::get_id();
        for (int i = 0; i < 200 && !seen_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

private:
    std::atomic<bool>& seen_;
    std::thread::id& on_;
};

TEST(PrintProgressPanel, ThePageIsBuiltOnAWorkerWhileThePanelIsUp) {
    qt::installPrintProgressPanel();
    std::atomic<bool> sawPanel{false};
    std::thread::id drawnOn;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) sawPanel = true;
    });
    poll.start(5);
    // The page is built (drawn) before it is sent to a server that is not there.
    printing::PrintTicket ticket = benchTicket();
    cupsSetServer("127.0.0.1:9");
    printing::PrintOperation operation(std::make_shared<SlowView>(sawPanel, drawnOn), ticket);
    operation.showsPrintPanel = false;
    operation.jobTitle = "progress";
    const auto result = operation.run();
    cupsSetServer(nullptr);
    poll.stop();
    qt::removePrintProgressPanel();
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(sawPanel) << "the progress panel was up while the page was drawn";
    EXPECT_NE(drawnOn, std::this_thread::get_id());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
