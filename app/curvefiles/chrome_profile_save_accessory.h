// The options shown in the save panel of a chrome profile for the RIP: what the file is bound to (an installed
// RIP queue, a printer of the head registry, or no printer), the print resolution the curves were linearized
// at, and whether the saved file is installed into the chosen queue. This is the panel accessory's model: its
// items, texts, tags, enabled flags and the rules that tie the resolution box to the chosen target. The window
// toolkit shows it as a 560 × 78 view and forwards the user's changes to it.
//
// Main thread only.
#pragma once

#include "app/curvefiles/pellor_head_registry.h"
#include "app/curvefiles/pellor_rip_queue.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace curvefiles {

struct PellorRIPSaveTarget {
    enum class Case { queue, printer, unspecified };
    Case kind = Case::unspecified;
    PellorRIPQueue queue{};               // queue only
    PellorHeadRegistry::Head head{};      // printer only

    static PellorRIPSaveTarget forQueue(PellorRIPQueue queue) { return {Case::queue, std::move(queue), {}}; }
    static PellorRIPSaveTarget forPrinter(PellorHeadRegistry::Head head) { return {Case::printer, {}, std::move(head)}; }
    static PellorRIPSaveTarget unspecified() { return {}; }
    friend bool operator==(const PellorRIPSaveTarget&, const PellorRIPSaveTarget&) = default;
};

class PellorRIPSaveOptions {
public:
    struct PopupItem {
        bool separator = false;
        std::string title;
        int tag = -1;  // index of the item's target in targets(); -1 for a separator
        friend bool operator==(const PopupItem&, const PopupItem&) = default;
    };

    static constexpr int width = 560;
    static constexpr int height = 78;
    static constexpr const char* itemSeparator = "  \u2014  ";
    static constexpr const char* popupLabel = "PellorRIP printer:";
    static constexpr const char* comboLabel = "Printed at:";
    static constexpr const char* checkboxTitleWithoutQueue = "Install into the queue after saving";
    static constexpr const char* comboToolTip =
        "The Gutenprint resolution name the curves were linearized at (for example 2880x1440sw). The driver warns "
        "when a print uses another resolution.";
    static constexpr const char* popupToolTip =
        "Named in the file so the driver refuses it for another printer. Choose Not specified to let the driver "
        "assume the printer of whichever queue the file is installed in.";
    static constexpr const char* checkboxToolTip =
        "Copies the saved file into the queue's profile folder and refreshes the print dialog's Profile popup (an "
        "admin user). Other users: the file is copied and the popup follows within about 30 seconds.";
    static constexpr const char* unspecifiedTitle = "Not specified (the queue's printer)";
    static constexpr const char* notRecorded = "Not recorded";

    // Offered when the target is not a queue.
    static const std::vector<std::string>& standardResolutions();

    // The installed RIP queues (sorted), the ink codes the profile uses, and whether "no printer" must be
    // offered (it is offered anyway when nothing else can be).
    PellorRIPSaveOptions(const std::vector<PellorRIPQueue>& queues, const std::vector<std::string>& inkCodes,
                         bool allowsUnspecified);

    // ---- the printer popup
    const std::vector<PopupItem>& popupItems() const { return popupItems_; }
    int selectedItemIndex() const { return selectedItem_; }
    // The user picks an item (separators and indexes out of range are ignored); then printerChanged().
    void selectItem(int index);
    // The popup's action.
    void printerChanged() { targetChanged(); }

    // ---- the resolution box (editable; completes typed text)
    const std::vector<std::string>& resolutionItems() const { return resolutionItems_; }
    const std::string& resolutionText() const { return resolutionText_; }
    // The user types or picks an item.
    void setResolutionText(std::string text) { resolutionText_ = std::move(text); }

    // ---- the install checkbox
    const std::string& installTitle() const { return installTitle_; }
    bool installEnabled() const { return installEnabled_; }
    bool installOn() const { return installOn_; }
    void setInstallOn(bool on) { installOn_ = on; }

    const std::vector<PellorRIPSaveTarget>& targets() const { return targets_; }
    const std::optional<std::string>& previousQueueName() const { return previousQueueName_; }

    // The target of the selected item; `unspecified` without a selection or for a tag that is no index.
    PellorRIPSaveTarget selectedTarget() const;
    // The resolution box's text trimmed of spaces and tabs, up to its first space; none when empty or
    // "Not recorded".
    std::optional<std::string> selectedResolution() const;
    // Refreshes the checkbox and the resolution box for the selected target.
    void targetChanged();

    // Called at the end of every targetChanged(), so a view can show the new items and texts.
    std::function<void()> onChange;

private:
    void addTarget(PellorRIPSaveTarget target, std::string title);
    void addSeparator();

    std::vector<PopupItem> popupItems_;
    int selectedItem_ = -1;
    std::vector<std::string> resolutionItems_;
    std::string resolutionText_;
    std::string installTitle_ = checkboxTitleWithoutQueue;
    bool installEnabled_ = false;
    bool installOn_ = false;
    std::vector<PellorRIPSaveTarget> targets_;
    std::optional<std::string> previousQueueName_;
};

}  // namespace curvefiles
