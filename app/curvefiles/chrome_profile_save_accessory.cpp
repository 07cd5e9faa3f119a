/*
 * Models the choices that go with saving a chrome profile: target, print resolution and
 * installation into a queue. The constructor builds the popup in order of usefulness, namely
 * queues holding all the inks, other queues, printers without a queue, then the unspecified
 * target, and selects the first item. Each change of target runs through targetChanged(), which
 * rewrites the checkbox title and resolution box together and then calls onChange. Popup rows and
 * targets are separate lists linked by each row's tag.
 */
#include "app/curvefiles/chrome_profile_save_accessory.h"

#include "platform/text.h"

#include <algorithm>

namespace curvefiles {

namespace {

// An empty `codes` list is held by any queue, so a profile that names no inks finds every queue
// compatible.
bool holdsAll(const std::vector<std::string>& available, const std::vector<std::string>& codes) {
    return std::all_of(codes.begin(), codes.end(), [&](const std::string& code) {
        return std::find(available.begin(), available.end(), code) != available.end();
    });
}

// The printer of the queue's head, or the driver id when the registry has no head for it.
std::string printerOf(const PellorRIPQueue& queue) {
    const auto heads = PellorHeadRegistry::headsForDriver(queue.driver);
    return heads.empty() ? queue.driver : heads.front().printer;
}

}  // namespace

const std::vector<std::string>& PellorRIPSaveOptions::standardResolutions() {
    static const std::vector<std::string> resolutions{"2880x1440sw", "5760x2880sw", "2880x2880sw", "1440x720sw",
                                                      "1440sw",      "720sw",       "1440x720mw"};
    return resolutions;
}

PellorRIPSaveOptions::PellorRIPSaveOptions(const std::vector<PellorRIPQueue>& queues,
                                           const std::vector<std::string>& inkCodes, bool allowsUnspecified) {
    // Pointers into the caller's `queues`, used only inside this constructor; the targets made
    // below hold their own copies.
    std::vector<const PellorRIPQueue*> compatible, others;
    for (const PellorRIPQueue& queue : queues) {
        (holdsAll(queue.inkCodes, inkCodes) ? compatible : others).push_back(&queue);
    }
    for (const PellorRIPQueue* queue : compatible) {
        addTarget(PellorRIPSaveTarget::forQueue(*queue), queue->name + itemSeparator + printerOf(*queue) + ", " +
                                                             std::to_string(queue->channels) + " channels");
    }
    for (const PellorRIPQueue* queue : others) {
        addTarget(PellorRIPSaveTarget::forQueue(*queue),
                  queue->name + itemSeparator + printerOf(*queue) + " (lacks " +
                      PellorHeadRegistry::missingCodes(inkCodes, queue->inkCodes) + ")");
    }

    std::vector<PellorHeadRegistry::Head> heads;
    for (const auto& head : PellorHeadRegistry::compatibleHeads(inkCodes)) {
        // A driver that already has a queue is left out here, even if that queue was listed above
        // as lacking inks.
        const bool queued = std::any_of(queues.begin(), queues.end(),
                                        [&](const PellorRIPQueue& queue) { return queue.driver == head.driver; });
        if (!queued) heads.push_back(head);
    }
    if (!heads.empty() && !popupItems_.empty()) addSeparator();
    for (const auto& head : heads) {
        addTarget(PellorRIPSaveTarget::forPrinter(head),
                  head.printer + "  (" + head.driver + ", " + std::to_string(head.channels) + " channels)");
    }

    // Guarantees at least one target. Separators are added only after an existing item, so item 0,
    // selected below, is a real target.
    if (allowsUnspecified || popupItems_.empty()) {
        if (!popupItems_.empty()) addSeparator();
        addTarget(PellorRIPSaveTarget::unspecified(), unspecifiedTitle);
    }

    selectedItem_ = popupItems_.empty() ? -1 : 0;
    // Ticked at first only when item 0 is a queue with all the inks. targetChanged() updates the
    // enabled flag but leaves the tick alone, so it must be set here.
    installOn_ = !compatible.empty();
    // Fills the resolution box for the first item. No onChange can be set yet, so a view has to
    // read the initial state itself.
    targetChanged();
}

void PellorRIPSaveOptions::addTarget(PellorRIPSaveTarget target, std::string title) {
    targets_.push_back(std::move(target));
    // The tag is the index of the target just pushed, so the push must come first. Row and target
    // indexes differ after a separator: one queue and one printer give rows with tags 0, -1 and 1.
    popupItems_.push_back(PopupItem{false, std::move(title), static_cast<int>(targets_.size() - 1)});
}

void PellorRIPSaveOptions::addSeparator() {
    popupItems_.push_back(PopupItem{true, {}, -1});
}

void PellorRIPSaveOptions::selectItem(int index) {
    if (index < 0 || index >= static_cast<int>(popupItems_.size())) return;
    if (popupItems_[static_cast<std::size_t>(index)].separator) return;
    selectedItem_ = index;
    printerChanged();
}

PellorRIPSaveTarget PellorRIPSaveOptions::selectedTarget() const {
    if (selectedItem_ < 0 || selectedItem_ >= static_cast<int>(popupItems_.size())) {
        return PellorRIPSaveTarget::unspecified();
    }
    const int tag = popupItems_[static_cast<std::size_t>(selectedItem_)].tag;
    if (tag < 0 || tag >= static_cast<int>(targets_.size())) return PellorRIPSaveTarget::unspecified();
    return targets_[static_cast<std::size_t>(tag)];
}

std::optional<std::string> PellorRIPSaveOptions::selectedResolution() const {
    const std::string text = platform::trimSpacesAndTabs(resolutionText_);
    // Tested on the whole text, before the cut at the first space would turn "Not recorded" into
    // "Not".
    if (text.empty() || text == notRecorded) return std::nullopt;
    // Reduces a queue's list item, which is driver name, separator and description, to the driver
    // name. Text without a space is kept whole.
    return text.substr(0, text.find(' '));
}

void PellorRIPSaveOptions::targetChanged() {
    const PellorRIPSaveTarget target = selectedTarget();
    const bool isQueue = target.kind == PellorRIPSaveTarget::Case::queue;
    const std::optional<std::string> queueName = isQueue ? std::optional<std::string>(target.queue.name) : std::nullopt;

    installEnabled_ = queueName.has_value();
    installTitle_ = queueName ? "Install into " + *queueName + " after saving" : checkboxTitleWithoutQueue;

    // Taken before the box is rewritten below, as it is read from the box's text.
    const std::optional<std::string> current = selectedResolution();

    resolutionItems_.assign(1, notRecorded);
    std::optional<std::string> defaultItem;
    if (isQueue) {
        for (const auto& resolution : target.queue.resolutions) {
            std::string item = resolution.driverName + itemSeparator + resolution.text;
            if (target.queue.defaultResolutionChoice && resolution.choice == *target.queue.defaultResolutionChoice) {
                defaultItem = item;
            }
            resolutionItems_.push_back(std::move(item));
        }
    } else {
        const auto& standard = standardResolutions();
        resolutionItems_.insert(resolutionItems_.end(), standard.begin(), standard.end());
    }

    // Keeps the entered resolution when the target is no queue or is still the same queue; moving
    // to another queue takes that queue's default. Going from queue A to a printer keeps
    // "2880x1440sw", but returning to A sets A's default again, because the printer cleared the
    // previous name. A kept value loses the description that followed it in the list.
    if (current && (!isQueue || queueName == previousQueueName_)) {
        resolutionText_ = *current;
    } else {
        resolutionText_ = defaultItem.value_or(notRecorded);
    }
    // Updated only after the comparison above, which needs the old name, and before onChange, so
    // the callback sees the finished state.
    previousQueueName_ = queueName;
    if (onChange) onChange();
}

}  // namespace curvefiles
