#pragma once
// Types a name into the real save panel the code under test runs, presses Save, and reads a refusal's warning.

#include "support/modal_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <optional>
#include <string>

namespace testing_support {

struct TypedSave {
    bool shown = false;    // a save panel came up
    std::string warning;   // the text of the warning the panel showed, if any
    QString directory;     // the folder the panel opened in
    std::string proposed;  // the name the panel showed when it opened
};

// Arms the next modal save panel: it opens, `name` is typed into its name field (none: the proposed name is
// kept) and Save is pressed. A warning the panel shows is read and closed; a panel still open after that is
// cancelled.
inline void typeIntoNextSavePanel(const std::optional<std::string>& name, TypedSave& seen) {
    whenModal([name, &seen](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        seen.shown = true;
        seen.directory = dialog->directory().absolutePath();
        auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!field) {
            dialog->reject();
            return;
        }
        seen.proposed = field->text().toStdString();
        if (name) {
            field->setFocus();
            field->selectAll();
            field->setText(QString::fromStdString(*name));
        }
        // Polled with the panel as context, so the watch ends with the panel.
        auto* watch = new QTimer(dialog);
        QObject::connect(watch, &QTimer::timeout, dialog, [&seen, dialog] {
            auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!message || message == static_cast<QWidget*>(dialog) || !message->isVisible()) return;
            seen.warning = message->text().toStdString() + "\n" + message->informativeText().toStdString();
            message->accept();
        });
        watch->start(10);
        static_cast<QDialog*>(dialog)->accept();  // the Save button's own slot
        watch->stop();
        if (dialog->isVisible()) dialog->reject();
    });
}

}  // namespace testing_support
