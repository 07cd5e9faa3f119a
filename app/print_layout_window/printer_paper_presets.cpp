// The printer part's media presets: the pop-up built from the store, and saving, applying and deleting a
// preset of the window's print settings and colour choice.
#include "app/print_layout_window/printer_paper_controller.h"

#include "app/jobs/media_preset_store.h"
#include "app/jobs/pellor_store.h"
#include "app/print_layout/media_preset_capture.h"
#include "app/print_layout/printer_paper_rules.h"
#include "app/print_layout_window/print_layout_form.h"
#include "app/print_layout_window/print_layout_part_host.h"
#include "app/print_layout_window/sheet_layout_color_management.h"
#include "app/sheet/sheet_canvas.h"
#include "app/shell/menu_lookup.h"

#include "platform/prompter.h"
#include "platform/qt/action_binding.h"
#include "platform/text.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

using namespace documents;
using namespace jobs;
using namespace print_layout;
using namespace sheet;
using namespace shell;

namespace print_layout_window {

namespace Rules = PrinterPaperRules;

namespace {

// Shown by saveMediaPreset and applyMediaPreset, which stop there when presetStore finds no
// database.
constexpr const char* storeClosedTitle = "Presets unavailable";
constexpr const char* storeClosedText = "The shared Pellor store is not open.";

// A source that is set replaces the shared store altogether: if it returns null, the result is
// empty and the shared database is not tried. The store is made afresh for one operation, so a
// database opened or closed in between is noticed.
std::optional<MediaPresetStore> presetStore(const std::function<PellorDatabase*()>& source) {
    if (PellorDatabase* database = source ? source() : PellorStore::shared().database())
        return MediaPresetStore(*database);
    return std::nullopt;
}
}  // namespace

// The pop-up is a push button with a menu and has no current item of its own, so the shown choice
// is just its text. The title goes through itemText like the items' titles.
void PrinterPaperController::selectMediaPreset(const QString& title) {
    if (mediaPresetPopUp_) mediaPresetPopUp_->setText(ShellMenus::itemText(title));
}

void PrinterPaperController::reloadMediaPresetPopUp() {
    QPushButton* popUp = mediaPresetPopUp_;
    if (!popUp || !popUp->menu()) return;
    std::vector<std::string> names;
    if (std::optional<MediaPresetStore> store = presetStore(presetDatabase)) {
        try {
            for (const MediaPreset& preset : store->allPresets()) names.push_back(preset.name);
        } catch (const PellorDatabaseError&) {
            // A failed read leaves the menu without presets but still usable: it then holds the
            // placeholder and the save item, with no delete submenu.
            names.clear();
        }
    }
    QMenu* menu = popUp->menu();
    // The menu is rebuilt from its own items' actions (save, delete): the old items go once those have returned.
    for (QAction* item : menu->actions()) {
        // Taken out at once, so that the new items go into an empty menu, but deleted later. The
        // delete submenu's own action belongs to that submenu and goes with it, hence the parent
        // test before deleting an action itself.
        menu->removeAction(item);
        if (QMenu* submenu = item->menu()) submenu->deleteLater();
        if (item->parent() == menu) item->deleteLater();
    }
    // An action can fire after the window's part is gone, so the token is locked before `this` or
    // the host is touched.
    const std::weak_ptr<const void> alive = host_.lifetime();
    const auto add = [&](QMenu* into, const std::string& title, const char* selector) {
        QAction* item = into->addAction(ShellMenus::itemText(title));
        qt::bindAction(item, selector, nullptr, [alive, this, item, selector] {
            if (alive.lock()) host_.performAction(QString::fromLatin1(selector), item);
        });
    };
    add(menu, Rules::presetPlaceholder, "mediaPresetSelected:");
    // With presets A and B the menu reads placeholder, separator, A, B, separator, save, delete
    // submenu (A, B). With none it is placeholder, separator, save.
    if (!names.empty()) {
        menu->addSeparator();
        for (const std::string& name : names) add(menu, name, "mediaPresetSelected:");
    }
    menu->addSeparator();
    add(menu, Rules::savePresetTitle, "mediaPresetSelected:");
    if (!names.empty()) {
        QMenu* deleting = menu->addMenu(QString::fromUtf8(Rules::deletePresetTitle));
        // The same names as above under another selector: a name in the menu applies the preset,
        // in the submenu it deletes it.
        for (const std::string& name : names) add(deleting, name, "deleteMediaPresetItem:");
    }
    // A caller that wants a preset's name shown must set it after this call, as saveMediaPreset
    // does.
    selectMediaPreset(QString::fromUtf8(Rules::presetPlaceholder));
}

// The choice is read from the item's visible title, not from an index, so the titles added in
// reloadMediaPresetPopUp and those presetChoice compares must stay the same constants.
void PrinterPaperController::mediaPresetSelected(QObject* sender) {
    auto* item = qobject_cast<QAction*>(sender);
    const std::optional<std::string> title =
        item ? std::optional(ShellMenus::visibleTitle(item->text()).toStdString()) : std::nullopt;
    switch (Rules::presetChoice(title)) {
        case Rules::PresetChoice::nothing:
            selectMediaPreset(QString::fromUtf8(Rules::presetPlaceholder));
            return;
        case Rules::PresetChoice::save:
            // Reset before the question, so that a cancelled or failed save leaves the placeholder
            // showing.
            selectMediaPreset(QString::fromUtf8(Rules::presetPlaceholder));
            saveMediaPreset();
            return;
        case Rules::PresetChoice::apply:
            selectMediaPreset(QString::fromStdString(*title));
            applyMediaPreset(*title);
            return;
    }
}

// Asks for a name, asks again before replacing a preset of that name, then stores the window's
// print settings with the sheet's colour choice. Button 0 is the confirming one in both questions;
// another answer ends without a change.
void PrinterPaperController::saveMediaPreset() {
    std::optional<MediaPresetStore> store = presetStore(presetDatabase);
    if (!store) {
        host_.showAlert(storeClosedTitle, storeClosedText);
        return;
    }
    const Rules::Question question = Rules::saveQuestion();
    platform::AlertRequest request;
    request.title = question.message;
    request.message = question.informative;
    request.buttons = question.buttons;
    request.textFields = {
        {"", "", Rules::suggestedPresetName(MediaPresetCapture::ticketSummary(printInfo()).mediaName, printInfo())}};
    const platform::AlertResponse answer = platform::Prompter::current().alert(request);
    if (answer.buttonIndex != 0) return;
    // Spaces and line breaks around the name are dropped, so " Matte " is saved as "Matte"; a name
    // of blanks alone counts as a cancel.
    const std::string name = platform::trimWhitespaceAndNewlines(answer.texts.empty() ? "" : answer.texts.front());
    if (name.empty()) return;
    try {
        // Inside the try because looking the name up reads the database too and can throw like the
        // save.
        if (store->preset(name) &&
            ask(Rules::replaceQuestion(name), platform::AlertStyle::informational).buttonIndex != 0)
            return;
        const SheetCanvas* sheet = host_.canvas();
        // Without a canvas the preset is saved with a default colour choice.
        const Rules::ColorChoice color = sheet ? Rules::colorChoice(sheet->document().layout) : Rules::ColorChoice{};
        store->save(MediaPresetCapture::capturePreset(name, printInfo(), color.profile, color.intent));
    } catch (const PellorDatabaseError& error) {
        host_.showAlert("Preset not saved", error.description());
        return;
    }
    reloadMediaPresetPopUp();
    selectMediaPreset(QString::fromStdString(name));
}

// Loads, restores and checks the preset on a ticket of its own; the window's print settings stay
// untouched until the user has accepted any drift.
void PrinterPaperController::applyMediaPreset(const std::string& name) {
    std::optional<MediaPresetStore> store = presetStore(presetDatabase);
    if (!store) {
        host_.showAlert(storeClosedTitle, storeClosedText);
        return;
    }
    std::optional<MediaPreset> preset;
    try {
        preset = store->preset(name);
    } catch (const PellorDatabaseError& error) {
        host_.showAlert("Preset failed", error.description());
        return;
    }
    if (!preset) {
        // Deleted elsewhere.
        reloadMediaPresetPopUp();
        return;
    }
    const std::optional<printing::PrintTicket> ticket = MediaPresetCapture::restorePrintInfo(*preset);
    if (!ticket) {
        host_.showAlert("Preset ticket unreadable", Rules::unreadableTicketText(name));
        selectMediaPreset(QString::fromUtf8(Rules::presetPlaceholder));
        return;
    }
    const std::vector<std::string> drift = MediaPresetCapture::ticketDriftReport(*preset, *ticket);
    // Here button 1 goes on, unlike the save and delete questions, where it is button 0. Another
    // answer puts the placeholder back and keeps the current settings.
    if (!drift.empty() && ask(Rules::driftQuestion(name, drift), platform::AlertStyle::warning).buttonIndex != 1) {
        selectMediaPreset(QString::fromUtf8(Rules::presetPlaceholder));
        return;
    }
    MediaPresetCapture::copyTicket(*ticket, printInfo());
    // Before the sync, which also brings the ticket's colour model and the colour controls up to
    // date and so has to find the preset's colours in the sheet.
    applyPresetColorManagement(preset->profile, preset->intent);
    syncPageFromPrintInfo();
}

void PrinterPaperController::applyPresetColorManagement(const std::optional<std::string>& profile,
                                                        const std::optional<std::string>& intent) {
    SheetCanvas* sheet = host_.canvas();
    if (!sheet) return;
    // Changes the sheet's layout in place. A profile whose file is missing is reported back by
    // name, and the canvas is told of the change before the alert is shown.
    const Rules::AppliedColor applied = Rules::applyColorChoice(sheet->document().layout, profile, intent);
    sheet->documentDidChange();
    if (applied.missingProfileFileName)
        host_.showAlert("Color profile not found", Rules::missingProfileText(*applied.missingProfileFileName));
    color_.syncColorManagementControls();
    form().sheetView->setNeedsDisplay();
}

void PrinterPaperController::deleteMediaPresetItem(QObject* sender) {
    auto* item = qobject_cast<QAction*>(sender);
    if (!item) return;
    const std::string name = ShellMenus::visibleTitle(item->text()).toStdString();
    // Button 0 deletes. The window's print settings are left as they are, even if they came from
    // this preset.
    if (ask(Rules::deleteQuestion(name), platform::AlertStyle::warning).buttonIndex != 0) return;
    if (std::optional<MediaPresetStore> store = presetStore(presetDatabase)) {
        try {
            store->deletePreset(name);
        } catch (const PellorDatabaseError& error) {
            host_.showAlert("Delete failed", error.description());
        }
    }
    // Also after a failed delete, so that the menu shows what the store still holds.
    reloadMediaPresetPopUp();
}

}  // namespace print_layout_window
