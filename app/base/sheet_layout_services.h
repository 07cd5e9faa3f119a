// What the shell needs of the print layout window and its sheet canvas, which live in higher folders: those
// implement these interfaces, and the shell reaches the window through the replaceable
// SheetLayoutShellInterface::showPrintLayoutWindow.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace base {

// The sheet canvas.
class SheetView {
public:
    virtual ~SheetView() = default;
    // Loads the images and places one image per loaded file on the sheet as one undoable change ("Add Image"
    // for one URL, "Add Images" for several), selects them and tells the controller. With `noteRecent`, each
    // file that loaded is also added to the recent documents.
    virtual void addImages(const std::vector<std::filesystem::path>& urls, bool noteRecent) = 0;
};

// The print layout window's domain object (printers, RIP integration); made by the installed factory.
class SheetLayoutDomainIntegrating {
public:
    virtual ~SheetLayoutDomainIntegrating() = default;
};

// The print layout window's controller.
class SheetLayoutShellInterface {
public:
    using DomainFactory = std::function<std::unique_ptr<SheetLayoutDomainIntegrating>(SheetLayoutShellInterface&)>;
    using WindowPresenter = std::function<SheetLayoutShellInterface*()>;

    virtual ~SheetLayoutShellInterface();

    // The image extensions "jpg", "jpeg", "tif", "tiff", "png", "gif", "bmp", "psd", plus the correction files
    // "pcp", "vlmc", "cube", "pdx".
    static const std::set<std::string>& acceptedFileExtensions();

    // An image is added to the sheet; a correction file is applied to the sheet's anchor image. Answers true.
    virtual bool openExternalFile(const std::filesystem::path& url) = 0;
    // The window's canvas; none until the window has been shown.
    virtual SheetView* sheetView() = 0;

    // Brings the print layout window to the front, opening one when none is open, and answers its controller;
    // none when no window could be made (or no presenter is installed yet).
    static SheetLayoutShellInterface* showPrintLayoutWindow();
    // Installs how the window is shown (the window's own code at start-up, fakes in tests); an empty function
    // removes it.
    static void setShowPrintLayoutWindow(WindowPresenter presenter);

    // The process-wide domain factory; empty until start-up sets it. Setting replaces (and releases) an
    // earlier one.
    static const DomainFactory& domainFactory();
    static void setDomainFactory(DomainFactory factory);

    // This controller's domain: the factory is asked once, the first time, and its answer kept (none when the
    // factory is empty or gives none).
    SheetLayoutDomainIntegrating* domain();

private:
    bool domainResolved_ = false;
    std::unique_ptr<SheetLayoutDomainIntegrating> domain_;
};

}  // namespace base
