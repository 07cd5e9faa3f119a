// The application's recent documents (the File menu's "Open Recent"): the ten newest files opened or saved,
// newest first, kept as absolute paths in the settings so they survive a restart. The first service made in a
// process is the shared one, which the file router and the other windows' code note files through.
// Main thread only.
#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <vector>

class QMenu;

namespace shell {

class RecentDocumentsService : public QObject {
    Q_OBJECT

public:
    static constexpr const char* settingsKey = "recentDocuments";
    static constexpr std::size_t maximumCount = 10;
    static constexpr const char* clearMenuTitle = "Clear Menu";

    explicit RecentDocumentsService(QObject* parent = nullptr);
    ~RecentDocumentsService() override;

    // The first service made and still alive; none before.
    static RecentDocumentsService* shared();
    // Notes the file through the shared service; nothing without one.
    static void noteShared(const std::filesystem::path& url);

    // Puts the file at the front of the list (made absolute; a file already listed moves to the front) and
    // keeps the ten newest.
    void noteNewRecentDocumentURL(const std::filesystem::path& url);
    // Newest first, as stored (files that have gone are still listed).
    std::vector<std::filesystem::path> recentDocumentURLs() const;
    void clearRecentDocuments();

    // Fills `menu` each time it is about to open: one item per listed file that still exists (its name; the
    // folder shows as the tooltip), a separator and "Clear Menu". Choosing a file calls `open` with it.
    void attachOpenRecentMenu(QMenu* menu, std::function<void(const std::filesystem::path&)> open);
    void rebuildOpenRecentMenu(QMenu* menu);

private:
    void store(const std::vector<std::filesystem::path>& urls);

    std::function<void(const std::filesystem::path&)> open_;
};

}  // namespace shell
