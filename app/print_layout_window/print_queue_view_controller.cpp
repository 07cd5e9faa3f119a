/*
 * Shows the print queue as a table with a status line, a large thumbnail of the selected job's
 * sheet and buttons that start, pause, reorder, retry and remove. Jobs flow one way: reload()
 * reads them from the database into the table model, puts the selection back, and
 * refreshControls() then derives texts, enabled states and thumbnail from the model, the worker
 * and the selection. The button actions on jobs write to the database and reload rather than
 * editing the model. Database and worker come through a replaceable set of services, and either
 * may be null. The view is built on first request, and the controller is the worker's delegate.
 */
#include "app/print_layout_window/print_queue_view_controller.h"

#include "app/jobs/pellor_store.h"
#include "app/jobs/print_queue_presentation.h"
#include "platform/prompter.h"
#include "platform/qt/action_binding.h"
#include "platform/qt/elided_label.h"
#include "platform/qt/qimage_bridge.h"
#include "platform/qt/view_utilities.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <utility>

using namespace documents;
using namespace jobs;

namespace print_layout_window {

namespace Presentation = PrintQueuePresentation;
using Column = PrintQueuePresentation::Column;

namespace {

// The system red (light appearance), the colour of a failed job's status.
constexpr QRgb systemRed = 0xFFFF3B30;
// Cell labels: 11 pixels, truncated at the end.
constexpr int cellFontPixels = 11;
// Row height in pixels. The vertical header is hidden and fixed at this size, so rows do not grow
// with their content.
constexpr int rowHeight = 46;
constexpr int sheetThumbnailSide = 160;
// The widest a text column grows to fit its cells at the window's opening size.
constexpr int maximumTextColumnWidth = 170;
// The narrowest a text column gives way to when the view is too narrow for all of them.
constexpr int minimumTextColumnWidth = 48;
// Room the view keeps on each side of a cell's text.
constexpr int cellTextMargin = 6;

// fromStdString reads the bytes as UTF-8, so job names and messages must arrive in that encoding.
QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

// Scales down to fit (never up), keeping the proportions.
QPixmap fitted(const QImage& image, int width, int height) {
    // A null image gives a null pixmap, which callers use to mean "nothing to show". An image that
    // already fits is passed on unscaled; otherwise the tighter side decides: 400 × 200 into a 100
    // × 100 box becomes 100 × 50.
    if (image.isNull()) return {};
    if (image.width() <= width && image.height() <= height) return QPixmap::fromImage(image);
    return QPixmap::fromImage(image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QString columnTitle(const std::string& identifier) {
    // Resolved without a column index, so the title depends on the identifier alone. Another
    // identifier that resolves to the position column is titled with its own text, and only "pos"
    // itself gets the number sign.
    switch (Presentation::columnFor(identifier, std::nullopt)) {
        case Column::thumbnail: return {};
        case Column::pos: return identifier == "pos" ? QStringLiteral("#") : qText(identifier);
        case Column::job: return QStringLiteral("Job");
        case Column::client: return QStringLiteral("Client");
        case Column::media: return QStringLiteral("Media");
        case Column::paper: return QStringLiteral("Paper");
        case Column::status: return QStringLiteral("Status");
        case Column::blank: break;
    }
    return qText(identifier);
}

}  // namespace

// ---- services ----

PrintQueueWindowServices PrintQueueWindowServices::standard() {
    PrintQueueWindowServices services;
    services.database = [] { return PellorStore::shared().database(); };
    // Asking for the shared worker can throw while it is not configured. Turning that into null
    // lets the view open anyway: refreshControls() then shows the idle state and the start
    // button's action skips the worker.
    services.worker = []() -> std::shared_ptr<PrintQueueWorker> {
        try {
            return PrintQueueWorker::shared();
        } catch (const std::logic_error&) {
            return nullptr;  // not configured (yet)
        }
    };
    return services;
}

PrintQueueWindowServices& PrintQueueWindowServices::current() {
    // Made from standard() on the first call and handed out by mutable reference; the scoped
    // override below replaces the contents of this one object.
    static PrintQueueWindowServices services = standard();
    return services;
}

// Swaps the new services in and keeps the old ones for the destructor. Overrides may be nested,
// but must end in reverse order of their making, since each puts back exactly what it found.
ScopedPrintQueueWindowServices::ScopedPrintQueueWindowServices(PrintQueueWindowServices services)
    : previous_(std::exchange(PrintQueueWindowServices::current(), std::move(services))) {}

ScopedPrintQueueWindowServices::~ScopedPrintQueueWindowServices() {
    PrintQueueWindowServices::current() = std::move(previous_);
}

// ---- the table model ----

PrintQueueTableModel::PrintQueueTableModel(QObject* parent)
    : QAbstractTableModel(parent), identifiers_(defaultColumnIdentifiers()) {}

std::vector<std::string> PrintQueueTableModel::defaultColumnIdentifiers() {
    // The order here is the order of the columns on screen. The strings are keys:
    // Presentation::columnFor() turns them into a column kind, and the width and header code
    // compares against "thumbnail" and "pos" directly.
    return {"thumbnail", "pos", "job", "client", "media", "paper", "status"};
}

void PrintQueueTableModel::setColumnIdentifiers(std::vector<std::string> identifiers) {
    // A full reset rather than column inserts: the controller listens for modelReset and lays out
    // the widths for the new set. The thumbnail cache stays, because it is keyed by job and not by
    // column.
    beginResetModel();
    identifiers_ = std::move(identifiers);
    endResetModel();
}

void PrintQueueTableModel::setJobs(std::vector<PrintJobRecord> jobs) {
    beginResetModel();
    jobs_ = std::move(jobs);
    // The cache is keyed by job id, and a job read again may carry a different thumbnail under the
    // same id. Clearing inside the reset keeps views from drawing an old picture beside new data.
    thumbnails_.clear();
    endResetModel();
}

PrintQueueTableModel::Thumbnail& PrintQueueTableModel::thumbnailOf(const PrintJobRecord& job) const {
    // Decodes on first request and remembers the result, even when it is empty: a job with no
    // thumbnail, or one that fails to decode, is not tried again until setJobs() clears the cache.
    // The table cell and the large thumbnail share this entry, so selecting a visible row does not
    // decode its sheet twice.
    const std::int64_t id = job.id.value_or(0);
    auto found = thumbnails_.find(id);
    if (found != thumbnails_.end()) return found->second;
    Thumbnail thumbnail;
    if (job.sheetThumbnail) {
        if (const auto decoded = Presentation::decodeSheetThumbnail(*job.sheetThumbnail))
            thumbnail.image = qt::toQImage(decoded->view(), decoded->colorTag());
    }
    return thumbnails_.emplace(id, std::move(thumbnail)).first->second;
}

QImage PrintQueueTableModel::sheetThumbnail(const PrintJobRecord& job) const {
    return thumbnailOf(job).image;
}

int PrintQueueTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a cell is being asked for children. A table has none, so the answer
    // must be 0, as in columnCount().
    return parent.isValid() ? 0 : static_cast<int>(jobs_.size());
}

int PrintQueueTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(identifiers_.size());
}

QVariant PrintQueueTableModel::data(const QModelIndex& index, int role) const {
    // Negative positions are turned away before the casts below, since -1 as std::size_t would
    // become a huge number. The upper bounds are then checked against the current vectors.
    if (!index.isValid() || index.row() < 0 || index.column() < 0) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const auto columnIndex = static_cast<std::size_t>(index.column());
    if (row >= jobs_.size() || columnIndex >= identifiers_.size()) return {};
    const PrintJobRecord& job = jobs_[row];
    const Column column = Presentation::columnFor(identifiers_[columnIndex], columnIndex);

    if (column == Column::thumbnail) {
        // Only cells that are drawn ask for their image, so only visible rows are decoded.
        if (role != Qt::DecorationRole) return {};
        Thumbnail& thumbnail = thumbnailOf(job);
        // The scaled pixmap is kept beside the decoded image, so repainting a row does not scale
        // again. It lives as long as the cache entry, that is until the next setJobs().
        if (thumbnail.cell.isNull() && !thumbnail.image.isNull())
            thumbnail.cell = fitted(thumbnail.image, thumbnailWidth, thumbnailHeight);
        return thumbnail.cell.isNull() ? QVariant() : QVariant(thumbnail.cell);
    }
    // Only the status cell of a failed job turns red and swaps its tool tip for the reason; the
    // job's other cells look like those of any job.
    const bool failure = column == Column::status && Presentation::showsFailure(job);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return qText(Presentation::cellText(column, job, row));
        case Qt::FontRole: {
            // widestCell() measures with a font built the same way. Change the two together, or
            // columns will be sized for text of another size.
            QFont font;
            font.setPixelSize(cellFontPixels);
            return font;
        }
        case Qt::ForegroundRole:
            return failure ? QVariant(QColor::fromRgb(systemRed)) : QVariant();
        case Qt::ToolTipRole: {
            // A narrow column cuts its text: the tool tip always holds it whole (a failure's reason for a failure).
            if (failure && job.failedReason) return qText(*job.failedReason);
            const std::string text = Presentation::cellText(column, job, row);
            return text.empty() ? QVariant() : QVariant(qText(text));
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant PrintQueueTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and sections beyond the identifiers fall back to Qt's own answer. Past this
    // check the section can index identifiers_ directly.
    if (orientation != Qt::Horizontal || section < 0 || static_cast<std::size_t>(section) >= identifiers_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    const std::string& identifier = identifiers_[static_cast<std::size_t>(section)];
    if (role == identifierRole) return qText(identifier);
    if (role == Qt::DisplayRole) return columnTitle(identifier);
    // The thumbnail column has an empty title, so its tool tip is where the header names it.
    if (role == Qt::ToolTipRole && identifier == "thumbnail") return QStringLiteral("Sheet");
    return {};
}

Qt::ItemFlags PrintQueueTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- the worker's delegate ----

// The worker holds its delegate weakly; the controller owns this and lets go of it when it goes, so the worker
// then has no observer.
class PrintQueueViewController::WorkerDelegate : public PrintQueueWorkerDelegate {
public:
    // Keeps the controller through a QPointer, which turns null when the controller is destroyed.
    // Should the worker hold a locked copy of this delegate at that moment, the calls do nothing
    // and hasWindow() answers false.
    explicit WorkerDelegate(PrintQueueViewController* controller) : controller_(controller) {}
    void printQueueWorkerStateDidChange() override {
        if (controller_) controller_->printQueueWorkerStateDidChange();
    }
    bool hasWindow() const override { return controller_ && controller_->hasWindow(); }
    void bringWindowForward() override {
        if (controller_) controller_->bringWindowForward();
    }

private:
    QPointer<PrintQueueViewController> controller_;
};

// ---- the controller ----

PrintQueueViewController::PrintQueueViewController(QObject* parent)
    : QObject(parent), model_(new PrintQueueTableModel(this)), delegate_(std::make_shared<WorkerDelegate>(this)) {}

PrintQueueViewController::~PrintQueueViewController() {
    delegate_.reset();  // the worker's weak delegate is gone from here on
    // The filters come off before the view is deleted, so events sent during its destruction do
    // not reach a controller that is itself going away. Both pointers are null if a window already
    // destroyed the view.
    if (view_) view_->removeEventFilter(this);
    if (viewport_) viewport_->removeEventFilter(this);
    delete view_.data();  // a view never put into a window is ours
}

QTableView* PrintQueueViewController::queueTableView() const {
    return table_;
}
QLabel* PrintQueueViewController::statusLabel() const {
    return statusLabel_;
}
QLabel* PrintQueueViewController::sheetThumbnailView() const {
    return thumbnailView_;
}
QPushButton* PrintQueueViewController::startPauseButton() const {
    return startPauseButton_;
}
QAbstractButton* PrintQueueViewController::moveToFrontButton() const {
    return moveToFrontButton_;
}
QPushButton* PrintQueueViewController::retryButton() const {
    return retryButton_;
}
QPushButton* PrintQueueViewController::removeButton() const {
    return removeButton_;
}

PellorDatabase* PrintQueueViewController::database() const {
    // Looked up on each call and not stored, so a scoped override takes effect at once. An empty
    // function counts as no database and gives null, as in worker().
    const auto& services = PrintQueueWindowServices::current();
    return services.database ? services.database() : nullptr;
}

std::shared_ptr<PrintQueueWorker> PrintQueueViewController::worker() const {
    const auto& services = PrintQueueWindowServices::current();
    return services.worker ? services.worker() : nullptr;
}

QWidget* PrintQueueViewController::view() {
    // buildView() must come first: it sets view_, without which the reload() in viewDidLoad()
    // would return at once, and it creates the buttons that viewDidLoad() looks up.
    if (!view_) {
        buildView();
        viewDidLoad();
    }
    return view_;
}

void PrintQueueViewController::buildView() {
    auto* view = new QWidget();
    view->setObjectName(QStringLiteral("printQueueView"));
    view->setAccessibleName(QStringLiteral("Print Queue"));
    view_ = view;

    auto* table = new QTableView(view);
    table->setObjectName(QStringLiteral("queueTableView"));
    table->setAccessibleName(QStringLiteral("Queued jobs"));
    table->setTabKeyNavigation(false);  // Tab leaves the table; the arrows walk it
    // Setting the model also creates the table's selection model, so the selectionChanged
    // connection further down has to come after this line.
    table->setModel(model_);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setIconSize(QSize(PrintQueueTableModel::thumbnailWidth, PrintQueueTableModel::thumbnailHeight));
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table_ = table;

    auto* thumbnail = new QLabel(view);
    thumbnail->setObjectName(QStringLiteral("sheetThumbnailView"));
    thumbnail->setAccessibleName(QStringLiteral("Sheet thumbnail"));
    thumbnail->setFixedSize(sheetThumbnailSide, sheetThumbnailSide);
    thumbnail->setAlignment(Qt::AlignCenter);
    thumbnail->setFrameShape(QFrame::StyledPanel);
    thumbnailView_ = thumbnail;

    auto* status = new qt::ElidedLabel(view);
    status->setObjectName(QStringLiteral("statusLabel"));
    status->setAccessibleName(QStringLiteral("Queue status"));
    statusLabel_ = status;

    // Made without a text or a member: viewDidLoad() finds this button by the action bound here,
    // gives it its symbol and stores it. Renaming the action means changing both places.
    auto* front = new QPushButton(view);
    front->setObjectName(QStringLiteral("moveToFrontButton"));
    front->setAccessibleName(QStringLiteral("Move to Front"));
    front->setToolTip(QStringLiteral("Move to Front"));
    qt::bindAction(front, "moveToFront:", this, [this] { moveToFront(); });

    auto* retry = new QPushButton(QStringLiteral("Retry"), view);
    retry->setObjectName(QStringLiteral("retryButton"));
    retry->setAccessibleName(QStringLiteral("Retry"));
    retry->setToolTip(QStringLiteral("Put the failed job back at the end of the queue"));
    qt::bindAction(retry, "retryJob:", this, [this] { retryJob(); });
    retryButton_ = retry;

    auto* remove = new QPushButton(QStringLiteral("Remove\u2026"), view);
    remove->setObjectName(QStringLiteral("removeButton"));
    remove->setAccessibleName(QStringLiteral("Remove from Queue"));
    remove->setToolTip(QStringLiteral("Take the job out of the queue without printing it; it stays in the job history"));
    qt::bindAction(remove, "removeJob:", this, [this] { removeJob(); });
    removeButton_ = remove;

    auto* startPause = new QPushButton(QStringLiteral("Start Queue"), view);
    startPause->setObjectName(QStringLiteral("startPauseButton"));
    startPause->setAccessibleName(QStringLiteral("Start or Pause Queue"));
    startPause->setDefault(true);
    startPause->setMinimumWidth(110);
    qt::bindAction(startPause, "startPauseQueue:", this, [this] { startPauseQueue(); });
    startPauseButton_ = startPause;

    auto* side = new QVBoxLayout;
    side->addWidget(thumbnail);
    side->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addWidget(table, 1);
    top->addLayout(side);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status, 1);
    bottom->addWidget(front);
    bottom->addWidget(retry);
    bottom->addWidget(remove);
    bottom->addSpacing(12);
    bottom->addWidget(startPause);

    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);

    // A reset model (every reload of the jobs) gives the header its default widths back, so the widths are set
    // again after each.
    applyColumnWidths();
    // Connected after setModel(), and Qt runs direct connections in the order they were made. The
    // header has therefore finished its own reset before these widths are applied.
    QObject::connect(model_, &QAbstractItemModel::modelReset, this, [this] { applyColumnWidths(); });

    // Restoring the selection during reload() also fires this signal. The flag holds the refresh
    // back, because reload() does it once itself when the new jobs and the selection are both in
    // place.
    QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!reloading_) refreshControls();
    });
    view->installEventFilter(this);
    viewport_ = table->viewport();
    viewport_->installEventFilter(this);
}

// Runs on each model reset and each change of the viewport's width, so widths a user dragged last
// only until then.
void PrintQueueViewController::applyColumnWidths() {
    if (!table_) return;
    QHeaderView* header = table_->horizontalHeader();
    const std::vector<std::string>& identifiers = model_->columnIdentifiers();
    // The thumbnail column shows the whole thumbnail and the position column its number. The text columns want
    // their widest cell (or their title), at most maximumTextColumnWidth; when together they do not fit the view,
    // the widest of the free texts give way first, then the others (a cut text keeps its whole self in the
    // cell's tool tip), never below minimumTextColumnWidth. The last column stretches over what is left, so the
    // view never scrolls sideways at its opening size.
    int fixed = 0;
    std::vector<std::pair<int, int>> wanted;  // section, width
    const QFontMetrics titles(header->font());
    for (int section = 0; section < model_->columnCount(); ++section) {
        const std::string& identifier = identifiers[static_cast<std::size_t>(section)];
        if (identifier == "thumbnail" || identifier == "pos") {
            const int width = identifier == "thumbnail" ? PrintQueueTableModel::thumbnailWidth + 8 : 30;
            table_->setColumnWidth(section, width);
            // Fixed mode stops the user from dragging this column; setColumnWidth() still works on
            // it.
            if (identifier == "thumbnail") header->setSectionResizeMode(section, QHeaderView::Fixed);
            fixed += width;
            continue;
        }
        const int title =
            titles.horizontalAdvance(model_->headerData(section, Qt::Horizontal).toString()) + 4 * cellTextMargin;
        // The lower bound is applied first and the upper one last. A widest cell of 230 gives 170;
        // a widest cell of 12 under a title of 30 gives 48. No wanted width is thus below the
        // minimum, so the caps below cannot push one under it either.
        wanted.emplace_back(section, std::min(std::max({widestCell(section), title, minimumTextColumnWidth}),
                                              maximumTextColumnWidth));
    }
    // The free texts (the job's name and its status) give way before the short ones (client, media, paper).
    const auto isFreeText = [&](int section) {
        const std::string& identifier = identifiers[static_cast<std::size_t>(section)];
        const Column column = Presentation::columnFor(identifier, static_cast<std::size_t>(section));
        return column == Column::job || column == Column::status;
    };
    // May be small or even negative before the view is laid out. The loops below stop at the
    // minimum width regardless, and the viewport's resize event brings a new pass.
    const int budget = table_->viewport()->width() - fixed;
    const auto total = [&](int freeLevel, int shortLevel) {
        int sum = 0;
        for (const auto& [section, width] : wanted)
            sum += std::min(width, isFreeText(section) ? freeLevel : shortLevel);
        return sum;
    };
    // The levels are caps, not amounts taken off, so the widest columns shrink first. Take job
    // 170, status 150, client 100, media 100 and paper 80, together 600. With a budget of 500,
    // freeLevel falls to 110 and the short columns keep 280: 110 + 110 + 280 = 500. With a budget
    // of 300, freeLevel reaches 48 and shortLevel then falls to 68: 96 + 3 × 68 = 300. Below 5 ×
    // 48 = 240 both stay at 48 and the columns overrun the view.
    int freeLevel = maximumTextColumnWidth, shortLevel = maximumTextColumnWidth;
    while (freeLevel > minimumTextColumnWidth && total(freeLevel, shortLevel) > budget) --freeLevel;
    while (shortLevel > minimumTextColumnWidth && total(freeLevel, shortLevel) > budget) --shortLevel;
    for (const auto& [section, width] : wanted)
        table_->setColumnWidth(section, std::min(width, isFreeText(section) ? freeLevel : shortLevel));
}

int PrintQueueViewController::widestCell(int column) const {
    QFont font;
    font.setPixelSize(cellFontPixels);
    const QFontMetrics metrics(font);
    // Measures the display text of all rows, visible or not, so the widths do not change while
    // scrolling. With no rows the result is just the two margins, 12, and the title or the minimum
    // decides.
    int widest = 0;
    for (int row = 0; row < model_->rowCount(); ++row)
        widest = std::max(widest, metrics.horizontalAdvance(model_->index(row, column).data().toString()));
    return widest + 2 * cellTextMargin;
}

void PrintQueueViewController::viewDidLoad() {
    // The move-to-front button is found by its action, as any button wired to it would be.
    if (QAbstractButton* front = qt::firstButton(view_, QStringLiteral("moveToFront:"))) {
        qt::applySymbol(front, {QStringLiteral("arrow.up.circle.fill")}, QStringLiteral("\u2191"));
        moveToFrontButton_ = front;
    }
    becomeWorkerDelegate();
    reload();
}

// Called each time the view is shown, not just the first time. Jobs queued while it was hidden are
// picked up, and a worker that was not yet configured when the view was built gets its delegate
// now.
void PrintQueueViewController::viewDidAppear() {
    becomeWorkerDelegate();
    reload();
}

bool PrintQueueViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Show) viewDidAppear();
    // The columns share the view's width anew whenever it changes.
    if (viewport_ && watched == viewport_ && event->type() == QEvent::Resize) applyColumnWidths();
    // The filter only listens: the base class returns false, so the view and viewport still handle
    // these events themselves.
    return QObject::eventFilter(watched, event);
}

void PrintQueueViewController::becomeWorkerDelegate() {
    // Harmless to repeat: the same delegate is assigned again, and without a worker nothing
    // happens.
    if (auto queue = worker()) queue->delegate = delegate_;
}

// Returns a copy of the record, not a pointer into the model. Callers can therefore keep it across
// a reload() that replaces the model's jobs.
std::optional<PrintJobRecord> PrintQueueViewController::selectedJob() const {
    if (!table_) return std::nullopt;
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    const int row = rows.front().row();
    if (row < 0 || static_cast<std::size_t>(row) >= jobs().size()) return std::nullopt;
    return jobs()[static_cast<std::size_t>(row)];
}

void PrintQueueViewController::reload() {
    if (!view_) return;  // nothing shown yet; the view reads the queue when it is built
    std::optional<std::int64_t> selectedID;
    // Taken before setJobs(), whose reset clears the selection. The id is remembered rather than
    // the row because rows shift: a job in row 3 that was just moved to the front is found again
    // in its new row and stays selected.
    if (const auto job = selectedJob()) selectedID = job->id;

    reloading_ = true;
    model_->setJobs(Presentation::readQueue(database()));
    if (const auto row = Presentation::rowOfJob(jobs(), selectedID)) table_->selectRow(static_cast<int>(*row));
    reloading_ = false;
    refreshControls();
}

void PrintQueueViewController::refreshControls() {
    if (!view_) return;
    const auto queue = worker();
    // With no worker the queue counts as idle. Which buttons are enabled is decided in
    // Presentation::controls() alone; this method only copies the answer to the widgets.
    const PrintQueueWorker::State state = queue ? queue->state() : PrintQueueWorker::State::idle();
    const auto selected = selectedJob();
    const Presentation::Controls controls =
        Presentation::controls(state, Presentation::readQueuedCount(database()), selected ? &*selected : nullptr, jobs());

    statusLabel_->setText(qText(controls.status));
    // The label cuts a long status to its width, so the tool tip carries the full text.
    statusLabel_->setToolTip(qText(controls.status));
    startPauseButton_->setText(qText(controls.startPauseTitle));
    startPauseButton_->setEnabled(controls.startPauseEnabled);
    if (moveToFrontButton_) moveToFrontButton_->setEnabled(controls.moveToFrontEnabled);
    retryButton_->setEnabled(controls.retryEnabled);
    removeButton_->setEnabled(controls.removeEnabled);
    showThumbnail(selected);
}

void PrintQueueViewController::showThumbnail(const std::optional<PrintJobRecord>& job) {
    // Starts from the full decoded image, not from the small cell pixmap. Without a job or a
    // picture, fitted() returns a null pixmap, which clears the picture of the previous selection.
    const QImage image = job ? model_->sheetThumbnail(*job) : QImage();
    const QRect area = thumbnailView_->contentsRect();
    thumbnailView_->setPixmap(fitted(image, area.width(), area.height()));
}

void PrintQueueViewController::startPauseQueue() {
    // Calling into the worker can run code outside this class, so the members are touched
    // afterwards only if the controller still exists.
    QPointer<PrintQueueViewController> self(this);
    if (auto queue = worker()) {
        if (queue->state().isRunning()) {
            // The worker pauses at its next step and reports that itself.
            queue->pauseRequested = true;
        } else {
            queue->start();
        }
    }
    if (self) refreshControls();
}

void PrintQueueViewController::moveToFront() {
    const auto job = selectedJob();
    // Checked here as well as through the button's enabled state. The status is the one from the
    // last reload. The reload below then shows the new order with the same job still selected.
    if (!job || job->status != "queued") return;
    Presentation::moveToFront(database(), *job);
    reload();
}

void PrintQueueViewController::retryJob() {
    const auto job = selectedJob();
    // Only a failed job can go back into the queue; for any other status the action does nothing.
    if (!job || job->status != "failed") return;
    Presentation::retry(database(), *job);
    reload();
}

void PrintQueueViewController::removeJob() {
    const auto job = selectedJob();
    // A job that is printing stays, one without an id cannot be addressed in the database, and the
    // question is asked only while the view sits in a window.
    if (!job || job->status == "printing" || !job->id || !hasWindow()) return;
    // The question runs its own event loop, in which the window (and this controller) may go.
    QPointer<PrintQueueViewController> self(this);
    // The job is a local copy, so the answer applies to the job named in the question even if the
    // selection or the list changes while it is open.
    const platform::AlertResponse answer = platform::Prompter::current().alert(Presentation::removeQuestion(*job));
    if (!self || answer.buttonIndex != Presentation::removeButton) return;
    Presentation::removeFromQueue(database(), *job->id);
    reload();
}

bool PrintQueueViewController::hasWindow() const {
    // A widget without a parent is its own window(), so a view not yet placed anywhere, even one
    // shown by itself, counts as having no window.
    return view_ && view_->window() != view_.data();
}

void PrintQueueViewController::bringWindowForward() {
    if (hasWindow()) shell::ShellWindows::makeKeyAndOrderFront(view_->window());
}

}  // namespace print_layout_window
