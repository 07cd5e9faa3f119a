// The print-queue window's controller: a table of the queued, printing and failed jobs in queue order with a
// thumbnail of each sheet, the status of the print-queue worker, and buttons to start or pause the queue, move
// a queued job to the front, retry a failed job and take a job out of the queue. The controller is the
// worker's delegate: every state change of the worker reloads the list and the controls. What a cell says and
// which button is enabled are the plain rules of PrintQueuePresentation; this class only shows them.
// Main thread only.
#pragma once

#include "app/jobs/print_job_store.h"
#include "app/jobs/print_queue_worker.h"
#include "app/shell/view_controllers.h"

#include <QAbstractTableModel>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace documents {
class PellorDatabase;
}
class QAbstractButton;
class QLabel;
class QPushButton;
class QTableView;

namespace print_layout_window {

// Where the window finds the store and the worker: the application's shared ones unless replaced (tests).
struct PrintQueueWindowServices {
    std::function<documents::PellorDatabase*()> database;
    // None while the application has not configured its worker.
    std::function<std::shared_ptr<jobs::PrintQueueWorker>()> worker;

    static PrintQueueWindowServices standard();
    static PrintQueueWindowServices& current();
};

// Installs services for the lifetime of this object, then restores the previous ones.
class ScopedPrintQueueWindowServices {
public:
    explicit ScopedPrintQueueWindowServices(PrintQueueWindowServices services);
    ~ScopedPrintQueueWindowServices();
    ScopedPrintQueueWindowServices(const ScopedPrintQueueWindowServices&) = delete;
    ScopedPrintQueueWindowServices& operator=(const ScopedPrintQueueWindowServices&) = delete;

private:
    PrintQueueWindowServices previous_;
};

// The table's rows: one job each. Columns carry their identifiers ("thumbnail", "pos", "job", …) in the
// header's identifierRole; a column of another identifier shows what its position picks.
class PrintQueueTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int identifierRole = Qt::UserRole + 1;
    // The thumbnail cell: sheets are scaled down into it (never up), keeping their proportions.
    static constexpr int thumbnailWidth = 56;
    static constexpr int thumbnailHeight = 40;

    explicit PrintQueueTableModel(QObject* parent = nullptr);

    // The default columns: thumbnail, pos, job, client, media, paper, status.
    static std::vector<std::string> defaultColumnIdentifiers();
    void setColumnIdentifiers(std::vector<std::string> identifiers);
    const std::vector<std::string>& columnIdentifiers() const { return identifiers_; }

    // Replaces the rows; decoded thumbnails are forgotten.
    void setJobs(std::vector<jobs::PrintJobRecord> jobs);
    const std::vector<jobs::PrintJobRecord>& jobs() const { return jobs_; }

    // The job's sheet thumbnail, decoded on first use and kept until the rows are replaced; a null image when
    // the job has none or its bytes do not decode.
    QImage sheetThumbnail(const jobs::PrintJobRecord& job) const;
    // How many thumbnails were decoded since the rows were last replaced.
    int decodedThumbnailCount() const { return static_cast<int>(thumbnails_.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Thumbnail {
        QImage image;
        QPixmap cell;  // scaled into the cell on first draw
    };
    Thumbnail& thumbnailOf(const jobs::PrintJobRecord& job) const;

    std::vector<std::string> identifiers_;
    std::vector<jobs::PrintJobRecord> jobs_;
    mutable std::unordered_map<std::int64_t, Thumbnail> thumbnails_;
};

class PrintQueueViewController : public QObject, public shell::ViewControllerBase {
    Q_OBJECT

public:
    static constexpr const char* storyboardName = "PrintQueueScene";
    static constexpr const char* controllerIdentifier = "PrintQueueViewController";
    static constexpr const char* windowTitle = "Print Queue";
    static constexpr const char* frameAutosaveName = "PellorPrintQueueWindow";
    static constexpr int contentWidth = 880;
    static constexpr int contentHeight = 420;

    explicit PrintQueueViewController(QObject* parent = nullptr);
    ~PrintQueueViewController() override;

    std::string title() const override { return windowTitle; }
    // Built on first use; then the controller becomes the worker's delegate and the list is read.
    QWidget* view() override;

    // ---- outlets (null until the view is built) ----
    QTableView* queueTableView() const;
    QLabel* statusLabel() const;
    QLabel* sheetThumbnailView() const;
    QPushButton* startPauseButton() const;
    QAbstractButton* moveToFrontButton() const;
    QPushButton* retryButton() const;
    QPushButton* removeButton() const;
    PrintQueueTableModel& tableModel() const { return *model_; }

    const std::vector<jobs::PrintJobRecord>& jobs() const { return model_->jobs(); }
    // The job of the selected row; none without a selection.
    std::optional<jobs::PrintJobRecord> selectedJob() const;

    // ---- actions (the buttons') ----
    void startPauseQueue();
    void moveToFront();
    void retryJob();
    // Asks first, over the window; without a window nothing happens.
    void removeJob();

    // Reads the queue again, keeps the selected job selected wherever it now is, and refreshes the controls.
    void reload();
    // Status text, button titles and enabling, and the selected job's thumbnail.
    void refreshControls();

    // ---- the worker's delegate ----
    void printQueueWorkerStateDidChange() { reload(); }
    // Each time the view is shown: the window shown last holds the worker's delegate.
    void viewDidAppear();
    bool hasWindow() const;
    void bringWindowForward();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class WorkerDelegate;

    void buildView();
    // The table's column widths (the thumbnail column fixed at the thumbnail's width).
    void applyColumnWidths();
    // The width of a column's widest cell text with the view's margins, in pixels.
    int widestCell(int column) const;
    void viewDidLoad();
    void becomeWorkerDelegate();
    std::shared_ptr<jobs::PrintQueueWorker> worker() const;
    documents::PellorDatabase* database() const;
    void showThumbnail(const std::optional<jobs::PrintJobRecord>& job);

    PrintQueueTableModel* model_;
    std::shared_ptr<WorkerDelegate> delegate_;
    QPointer<QWidget> view_;
    QPointer<QTableView> table_;
    QPointer<QWidget> viewport_;  // the table's, watched for its width
    QPointer<QLabel> statusLabel_;
    QPointer<QLabel> thumbnailView_;
    QPointer<QPushButton> startPauseButton_;
    QPointer<QAbstractButton> moveToFrontButton_;
    QPointer<QPushButton> retryButton_;
    QPointer<QPushButton> removeButton_;
    bool reloading_ = false;
};

}  // namespace print_layout_window
