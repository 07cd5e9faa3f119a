/*
 * Keeps the list of recently opened files in the settings and shows it in an Open Recent menu. The
 * list itself is not cached here: noting a file reads it, changes it and stores it whole, and the
 * menu is rebuilt from the settings each time it is about to show. Other code can reach the
 * service through the shared instance without holding a reference to it.
 */
#include "app/shell/recent_documents_service.h"

#include "app/shell/menu_lookup.h"
#include "app/base/recent_document_list.h"
#include "platform/qt/action_binding.h"
#include "platform/settings.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <system_error>

namespace shell {

namespace {

RecentDocumentsService*& sharedService() {
    static RecentDocumentsService* service = nullptr;
    return service;
}

// Gives one spelling per path so that duplicates compare equal: in /home/a, "docs/../x.txt"
// becomes "/home/a/x.txt". This works on the text and does not resolve symbolic links. If the
// absolute form can't be had, the path is normalised as given.
std::filesystem::path absoluteForm(const std::filesystem::path& url) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(url, error);
    if (error) absolute = url;
    return absolute.lexically_normal();
}

}  // namespace

RecentDocumentsService::RecentDocumentsService(QObject* parent) : QObject(parent) {
    // The first service constructed becomes the shared one; one made while it lives does not
    // replace it. The destructor clears the pointer only for that instance.
    if (!sharedService()) sharedService() = this;
}

RecentDocumentsService::~RecentDocumentsService() {
    if (sharedService() == this) sharedService() = nullptr;
}

RecentDocumentsService* RecentDocumentsService::shared() {
    return sharedService();
}

void RecentDocumentsService::noteShared(const std::filesystem::path& url) {
    if (RecentDocumentsService* service = shared()) service->noteNewRecentDocumentURL(url);
}

std::vector<std::filesystem::path> RecentDocumentsService::recentDocumentURLs() const {
    return base::recentDocumentList(platform::Settings::standard().value(settingsKey), maximumCount);
}

void RecentDocumentsService::noteNewRecentDocumentURL(const std::filesystem::path& url) {
    if (url.empty()) return;
    const std::filesystem::path absolute = absoluteForm(url);
    std::vector<std::filesystem::path> urls = recentDocumentURLs();
    // Removing the old entry before inserting moves a known file to the front: noting b in [a, b,
    // c] gives [b, a, c]. When the list is too long, the entries at the end, the least recent, are
    // cut.
    urls.erase(std::remove(urls.begin(), urls.end(), absolute), urls.end());
    urls.insert(urls.begin(), absolute);
    if (urls.size() > maximumCount) urls.resize(maximumCount);
    store(urls);
}

void RecentDocumentsService::clearRecentDocuments() {
    store({});
}

void RecentDocumentsService::store(const std::vector<std::filesystem::path>& urls) {
    platform::Json list = platform::Json::array();
    for (const auto& url : urls) list.push_back(url.string());
    platform::Settings::standard().set(settingsKey, std::move(list));
}

void RecentDocumentsService::attachOpenRecentMenu(QMenu* menu, std::function<void(const std::filesystem::path&)> open) {
    if (!menu) return;
    // One handler is held per service, so attaching another menu replaces it for the menus
    // attached earlier too.
    open_ = std::move(open);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { rebuildOpenRecentMenu(menu); });
    rebuildOpenRecentMenu(menu);
}

void RecentDocumentsService::rebuildOpenRecentMenu(QMenu* menu) {
    if (!menu) return;
    menu->clear();
    bool listed = false;
    const auto urls = recentDocumentURLs();
    for (const auto& url : urls) {
        std::error_code error;
        // A missing file is left out of the menu but stays in the stored list, so it shows again
        // once it is back. The error_code form reports a failed check as false and does not throw.
        if (!std::filesystem::exists(url, error)) continue;
        auto* item = new QAction(ShellMenus::itemText(QString::fromStdString(url.filename().string())), menu);
        item->setToolTip(QString::fromStdString(url.parent_path().string()));
        // The path is captured by value because `urls` is gone by the time the item is chosen.
        qt::bindAction(item, "openRecentDocument:", this, [this, url] {
            if (open_) open_(url);
        });
        menu->addAction(item);
        listed = true;
    }
    if (listed) menu->addSeparator();
    auto* clear = new QAction(ShellMenus::itemText(std::string_view(clearMenuTitle)), menu);
    // Goes by the stored list, not by what is shown: with two stored files that are both missing,
    // there is no separator but the list can still be cleared.
    clear->setEnabled(!urls.empty());
    qt::bindAction(clear, "clearRecentDocuments:", this, [this] { clearRecentDocuments(); });
    menu->addAction(clear);
}

}  // namespace shell
