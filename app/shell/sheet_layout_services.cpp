/*
 * Connects callers of the print layout to functions that other code installs at run time. Two
 * slots hold the window presenter and the domain factory; the setters replace their contents.
 * Until a presenter is installed, asking for the window answers null. Each controller builds its
 * domain through the factory on the first call of domain() and keeps the result.
 */
#include "app/shell/sheet_layout_services.h"

namespace app {

namespace {

SheetLayoutViewController::WindowPresenter& presenter() {
    static SheetLayoutViewController::WindowPresenter installed;
    return installed;
}

SheetLayoutViewController::DomainFactory& factory() {
    static SheetLayoutViewController::DomainFactory installed;
    return installed;
}

}  // namespace

SheetLayoutViewController::~SheetLayoutViewController() = default;

const std::set<std::string>& SheetLayoutViewController::acceptedFileExtensions() {
    static const std::set<std::string> extensions{"jpg", "jpeg", "tif", "tiff", "png",  "gif",
                                                  "bmp", "psd",  "pcp", "vlmc", "cube", "pdx"};
    return extensions;
}

SheetLayoutViewController* SheetLayoutViewController::showPrintLayoutWindow() {
    const WindowPresenter& show = presenter();
    return show ? show() : nullptr;
}

void SheetLayoutViewController::setShowPrintLayoutWindow(WindowPresenter show) {
    presenter() = std::move(show);
}

const SheetLayoutViewController::DomainFactory& SheetLayoutViewController::domainFactory() {
    return factory();
}

void SheetLayoutViewController::setDomainFactory(DomainFactory made) {
    factory() = std::move(made);
}

SheetLayoutDomainIntegrating* SheetLayoutViewController::domain() {
    if (!domainResolved_) {
        // Set before the factory runs, so a factory that calls domain() on this controller does
        // not recurse. The first call also settles the matter: a factory installed later is not
        // consulted by this controller.
        domainResolved_ = true;
        if (const DomainFactory& make = factory()) domain_ = make(*this);
    }
    return domain_.get();
}

}  // namespace app
