/*
 * Holds the two replaceable hooks of the print layout window, the presenter and the domain
 * factory, in function-local statics that the setters overwrite and the other members read by
 * reference.
 */
#include "app/base/sheet_layout_services.h"

namespace base {

namespace {

// Built on first use, so a setter may already run during another file's static initialisation.
SheetLayoutShellInterface::WindowPresenter& presenter() {
    static SheetLayoutShellInterface::WindowPresenter installed;
    return installed;
}

SheetLayoutShellInterface::DomainFactory& factory() {
    static SheetLayoutShellInterface::DomainFactory installed;
    return installed;
}

}  // namespace

SheetLayoutShellInterface::~SheetLayoutShellInterface() = default;

const std::set<std::string>& SheetLayoutShellInterface::acceptedFileExtensions() {
    static const std::set<std::string> extensions{"jpg", "jpeg", "tif", "tiff", "png",  "gif",
                                                  "bmp", "psd",  "pcp", "vlmc", "cube", "pdx"};
    return extensions;
}

SheetLayoutShellInterface* SheetLayoutShellInterface::showPrintLayoutWindow() {
    const WindowPresenter& show = presenter();
    return show ? show() : nullptr;
}

void SheetLayoutShellInterface::setShowPrintLayoutWindow(WindowPresenter show) {
    presenter() = std::move(show);
}

const SheetLayoutShellInterface::DomainFactory& SheetLayoutShellInterface::domainFactory() {
    return factory();
}

void SheetLayoutShellInterface::setDomainFactory(DomainFactory made) {
    factory() = std::move(made);
}

SheetLayoutDomainIntegrating* SheetLayoutShellInterface::domain() {
    if (!domainResolved_) {
        // Set before the factory runs: an empty factory or a null answer also counts as the one
        // attempt, and a factory that calls domain() on this controller gets null instead of
        // recursing.
        domainResolved_ = true;
        if (const DomainFactory& make = factory()) domain_ = make(*this);
    }
    return domain_.get();
}

}  // namespace base
