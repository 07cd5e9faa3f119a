/*
 * Turns the requests of the platform layer into modal Qt dialogs, and their outcome back into
 * plain strings, indices and paths. Alerts and open panels are assembled here, while save and
 * print panels are handed to SaveFileDialog and runPrintPanel. Each call blocks until the user has
 * answered, and nothing is kept between calls but the parent pointer.
 */
#include "platform/qt/qt_prompter.h"

#include "platform/qt/print_panel.h"
#include "platform/qt/save_file_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <algorithm>

using namespace platform;

namespace qt {

namespace {

QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}

// Paths go through Qt's file name encoding in both directions, here and in toPath, instead of
// being taken as UTF-8 like the other texts.
QString toQString(const std::filesystem::path& path) {
    return QFile::decodeName(path.c_str());
}

std::filesystem::path toPath(const QString& text) {
    return std::filesystem::path(QFile::encodeName(text).toStdString());
}

QMessageBox::Icon iconFor(AlertStyle style) {
    switch (style) {
        case AlertStyle::informational:
            return QMessageBox::Information;
        case AlertStyle::warning:
            return QMessageBox::Warning;
        case AlertStyle::critical:
            return QMessageBox::Critical;
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler can warn when a new style is left out.
    return QMessageBox::Information;
}

}  // namespace

QtPrompter::QtPrompter(QWidget* parent) : parent_(parent) {}

// The active window is looked up anew for each dialog and may be null, which gives a dialog
// without a parent. The given parent is not owned and must outlive its use here.
QWidget* QtPrompter::dialogParent() const {
    return parent_ ? parent_ : QApplication::activeWindow();
}

// Fills a message box in a fixed order: texts, buttons, check box and last the text fields, then
// runs it and reads the answer from the widgets while the box still exists. The button index in
// the response is the position in request.buttons: for "Save", "Don't Save", "Cancel", the Escape
// key gives 2.
AlertResponse QtPrompter::alert(const AlertRequest& request) {
    QMessageBox box(dialogParent());
    box.setIcon(iconFor(request.style));
    // Alert texts carry outside words (file names, server replies): shown as typed, never read as markup, so a
    // name like "<b>1</b>.tif" shows its brackets.
    box.setTextFormat(Qt::PlainText);
    box.setText(toQString(request.title));
    if (!request.message.empty()) {
        box.setInformativeText(toQString(request.message));
        // Qt creates this label only when an informative text is set, so the lookup has to follow
        // the setter. It goes by Qt's internal object name, hence the check for null.
        if (auto* informative = box.findChild<QLabel*>("qt_msgbox_informativelabel"))
            informative->setTextFormat(Qt::PlainText);
    }
    if (request.accessoryText) box.setDetailedText(toQString(*request.accessoryText));

    std::vector<std::string> titles = request.buttons;
    // The default button below is taken with front(), which needs at least one entry.
    if (titles.empty()) titles.push_back("OK");
    // One role for all, so the buttons keep the order of the request; the first is the default and a
    // "Cancel" button answers the Escape key.
    std::vector<QPushButton*> buttons;
    QPushButton* escape = nullptr;
    for (const std::string& title : titles) {
        QPushButton* button = box.addButton(toQString(title), QMessageBox::ActionRole);
        buttons.push_back(button);
        if (!escape && title == "Cancel") escape = button;
    }
    box.setDefaultButton(buttons.front());
    if (escape) {
        box.setEscapeButton(escape);
    } else if (buttons.size() == 1) {
        // A lone button also answers Escape, whatever its title. With several buttons and no
        // "Cancel", no escape button is set here.
        box.setEscapeButton(buttons.front());
    }

    QCheckBox* suppression = nullptr;
    if (request.suppressionText) {
        suppression = new QCheckBox(toQString(*request.suppressionText));
        box.setCheckBox(suppression);  // the box owns it
    }

    // The fields go between the message and the buttons. QMessageBox lays itself out again whenever one of its
    // setters runs, so they are placed after the last one.
    std::vector<QLineEdit*> fields;
    if (!request.textFields.empty()) {
        auto* holder = new QWidget(&box);
        auto* form = new QFormLayout(holder);
        form->setContentsMargins(0, 0, 0, 0);
        for (const AlertTextField& field : request.textFields) {
            auto* edit = new QLineEdit(toQString(field.initialText), holder);
            edit->setPlaceholderText(toQString(field.placeholder));
            edit->setFixedSize(300, 24);
            // A field without a visible label is announced by the alert's title, so a screen
            // reader still has a name for it.
            edit->setAccessibleName(toQString(field.label.empty() ? request.title : field.label));
            if (field.label.empty()) {
                form->addRow(edit);
            } else {
                form->addRow(toQString(field.label), edit);
            }
            fields.push_back(edit);
        }
        // The holder takes over the grid row of the button box, which moves one row down. With the
        // button box in row 3 of a three-column grid, the holder goes to row 3, columns 1 and 2,
        // and the buttons to row 4. If the button box is not found in the grid, the holder goes
        // below everything else.
        auto* grid = qobject_cast<QGridLayout*>(box.layout());
        auto* buttonBox = box.findChild<QDialogButtonBox*>();
        const int index = grid && buttonBox ? grid->indexOf(buttonBox) : -1;
        if (index >= 0) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
            // This only takes the button box out of the layout; it stays a child of the message
            // box and is added again below.
            grid->removeWidget(buttonBox);
            grid->addWidget(holder, row, 1, 1, std::max(1, grid->columnCount() - 1));
            grid->addWidget(buttonBox, row + 1, column, rowSpan, columnSpan);
        } else if (grid) {
            grid->addWidget(holder, grid->rowCount(), 0, 1, grid->columnCount());
        }
        // The box focuses its default button when shown; the first field takes the focus after that.
        QTimer::singleShot(0, fields.front(), [first = fields.front()] {
            first->setFocus(Qt::OtherFocusReason);
            // With the initial text selected, typing replaces it at once.
            first->selectAll();
        });
    }

    // The return value is not used: for buttons added by title it does not tell which one was
    // clicked, so clickedButton() is compared with the list below. The timer above fires inside
    // this call's event loop.
    box.exec();

    AlertResponse response;
    // The texts come back in the order of request.textFields whichever button was clicked, so a
    // caller has to check the index before using them.
    for (QLineEdit* field : fields) response.texts.push_back(field->text().toStdString());
    // Stays −1 when the clicked button is none of the request's.
    response.buttonIndex = -1;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) response.buttonIndex = static_cast<int>(i);
    }
    response.suppressed = suppression && suppression->isChecked();
    return response;
}

std::vector<std::filesystem::path> QtPrompter::openPanel(const OpenPanelRequest& request) {
    QFileDialog dialog(dialogParent(), toQString(request.title.empty() ? request.message : request.title));
    if (!request.message.empty() && !request.title.empty()) dialog.setToolTip(toQString(request.message));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (request.canChooseDirectories && !request.canChooseFiles) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        // Without extensions no filter is set, since nameFilterFor would return "Supported files
        // ()", which has no pattern.
        if (!request.allowedExtensions.empty()) dialog.setNameFilter(nameFilterFor(request.allowedExtensions));
    }
    if (request.directory) dialog.setDirectory(toQString(*request.directory));
    if (!request.prompt.empty()) dialog.setLabelText(QFileDialog::Accept, toQString(request.prompt));

    std::vector<std::filesystem::path> chosen;
    // Cancelling gives an empty list, not an error.
    if (dialog.exec() != QDialog::Accepted) return chosen;
    for (const QString& file : dialog.selectedFiles()) chosen.push_back(toPath(file));
    // Holds the result to one path when the request asks for a single selection, whatever the
    // dialog returned.
    if (!request.allowsMultipleSelection && chosen.size() > 1) chosen.resize(1);
    return chosen;
}

std::optional<std::filesystem::path> QtPrompter::savePanel(const SavePanelRequest& request) {
    SaveFileDialog dialog(request, dialogParent());
    return dialog.run();
}

PrintPanelResponse QtPrompter::printPanel(const PrintPanelRequest& request) {
    return runPrintPanel(request, dialogParent());
}

}  // namespace qt
