// The recent documents behind "Open Recent": the ten newest absolute paths in the settings, newest first, and
// the submenu built from them.
#include "app/shell/recent_documents_service.h"
#include "app/shell/menu_lookup.h"
#include "platform/qt/action_binding.h"
#include "platform/settings.h"
#include "support/test_support.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace shell;

namespace fs = std::filesystem;
using shell::RecentDocumentsService;

namespace {

// Flattens a menu into strings so that order, separators and disabled items can be compared in one
// go.
std::vector<std::string> titles(const QMenu& menu) {
    std::vector<std::string> out;
    for (const QAction* item : menu.actions())
        out.push_back(item->isSeparator()
                          ? "---"
                          : ShellMenus::visibleTitle(item->text()).toStdString() + (item->isEnabled() ? "" : " (off)"));
    return out;
}

TEST(RecentDocuments, KeepsTheTenNewestFirstAcrossRestarts) {
    testing_support::IsolatedHome home;
    {
        RecentDocumentsService service;
        EXPECT_EQ(RecentDocumentsService::shared(), &service);
        RecentDocumentsService second;  // the first one made stays the shared one
        EXPECT_EQ(RecentDocumentsService::shared(), &service);
        // Twelve files go in and ten stay: f11 down to f2, with f0 and f1 pushed out.
        for (int i = 0; i < 12; ++i) service.noteNewRecentDocumentURL(home.home() / ("f" + std::to_string(i) + ".ti3"));
        // The path matches the listed f5 only once "sub/.." is folded away. The order becomes f5,
        // f11, f10, f9, f8, f7, f6, f4, f3, f2, which gives the indexes checked below.
        service.noteNewRecentDocumentURL(home.home() / "sub" / ".." / "f5.ti3");  // listed already: to the front
    }
    EXPECT_EQ(RecentDocumentsService::shared(), nullptr);

    // Both earlier services are gone by now, so what the new one lists has to come from the saved
    // settings.
    platform::Settings::resetStandard();
    RecentDocumentsService restarted;
    const auto urls = restarted.recentDocumentURLs();
    ASSERT_EQ(urls.size(), 10u);
    EXPECT_EQ(urls[0], home.home() / "f5.ti3");
    EXPECT_EQ(urls[1], home.home() / "f11.ti3");
    EXPECT_EQ(urls[7], home.home() / "f4.ti3");  // f5 moved, it was not added twice
    EXPECT_EQ(urls[9], home.home() / "f2.ti3");

    // A relative path is made absolute against the working folder.
    restarted.noteNewRecentDocumentURL("relative.csv");
    EXPECT_TRUE(restarted.recentDocumentURLs().front().is_absolute());
    restarted.clearRecentDocuments();
    EXPECT_TRUE(restarted.recentDocumentURLs().empty());
}

TEST(RecentDocuments, TheMenuListsFilesThatStillExistAndClears) {
    testing_support::IsolatedHome home;
    RecentDocumentsService service;
    QMenu menu;
    std::vector<fs::path> opened;
    service.attachOpenRecentMenu(&menu, [&opened](const fs::path& url) { opened.push_back(url); });
    // With nothing noted there is no separator either, just the clearing item, disabled.
    EXPECT_EQ(titles(menu), std::vector<std::string>{"Clear Menu (off)"});

    testing_support::writeText(home.home() / "wedge.ti3", "x");
    // An ampersand in a Qt menu text marks a shortcut letter, so this name shows whether the title
    // keeps it visible.
    testing_support::writeText(home.home() / "R&D.pdx", "x");
    service.noteNewRecentDocumentURL(home.home() / "wedge.ti3");
    // This file is never written, so it is noted like the others but must not appear in the menu.
    service.noteNewRecentDocumentURL(home.home() / "gone.csv");
    service.noteNewRecentDocumentURL(home.home() / "R&D.pdx");
    // The menu is never shown here, so the signal that brings its items up to date is sent by
    // hand.
    emit menu.aboutToShow();
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"R&D.pdx", "wedge.ti3", "---", "Clear Menu"}));

    // Index 1 is the older of the two listed files, so opening it shows that an item carries its
    // own path and not simply the newest.
    menu.actions().at(1)->trigger();
    EXPECT_EQ(opened, std::vector<fs::path>{home.home() / "wedge.ti3"});
    EXPECT_EQ(qt::boundAction(menu.actions().at(1))->selector, "openRecentDocument:");

    QAction* clear = menu.actions().back();
    EXPECT_EQ(clear->objectName(), "clearRecentDocuments:");
    clear->trigger();
    // The list is empty as soon as the item is triggered; the menu is compared only after its next
    // aboutToShow.
    EXPECT_TRUE(service.recentDocumentURLs().empty());
    emit menu.aboutToShow();
    EXPECT_EQ(titles(menu), std::vector<std::string>{"Clear Menu (off)"});
}

}  // namespace
