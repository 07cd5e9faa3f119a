// The print and RIP side of the print layout window: one domain object per window controller. It keeps the
// curve the printer driver prints with when a sheet prints as a positive through QuadToneRIP or PellorRIP,
// follows the linearization screen's and the .quad saver's announcements, keeps the sheet's default profile in
// step with the output mode, switches calibration mode, writes the RIP keys of print tickets, prints
// calibration sheets unmanaged, and installs and presets quad profiles.
//
// Main thread only. The window controller owns the domain; the domain keeps a plain reference back.
//
// The window stores its domain under the application shell's integrating interface. Start-up, which sees both
// folders, installs a factory that makes a class derived from that interface and from this one for every
// window controller that implements SheetLayoutDomainInterface; the window casts the stored domain back to
// SheetLayoutVLMDomain where it calls a domain operation.
#pragma once

#include "app/curvefiles/pellor_rip_queue.h"
#include "app/print_layout/sheet_layout_interfaces.h"

#include "app/sheet/sheet_enumerations.h"
#include "app/sheet/tile_profile.h"
#include "app/sheet/uuid.h"
#include "shared/documents/chrome_profile.h"
#include "shared/documents/cielab.h"

#include "platform/imaging/image.h"
#include "platform/notification_center.h"
#include "platform/printing/print_ticket.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace print_layout {

class SheetLayoutVLMDomain {
public:
    using Curves = std::vector<std::vector<double>>;

    // The film extras calibration mode sets aside.
    struct PrintExtras {
        double borderInches = 0;
        bool marks = false;
        bool labels = false;
        friend bool operator==(const PrintExtras&, const PrintExtras&) = default;
    };

    // What kind of RIP stands behind a printer.
    struct RIPTarget {
        enum class Case { quadToneRIP, pellorRIP };
        Case kind = Case::quadToneRIP;
        std::filesystem::path quadToneRIPFolder;  // quadToneRIP: the printer's curve folder
        curvefiles::PellorRIPQueue queue;         // pellorRIP: the queue's record

        static RIPTarget quadToneRIP(std::filesystem::path folder) {
            return {Case::quadToneRIP, std::move(folder), {}};
        }
        static RIPTarget pellorRIP(curvefiles::PellorRIPQueue queue) { return {Case::pellorRIP, {}, std::move(queue)}; }
        friend bool operator==(const RIPTarget&, const RIPTarget&) = default;
    };

    static constexpr const char* defaultQuadProfileName = "QTR quad";
    static constexpr const char* linearizationCurveName = "Linearization curve";
    static constexpr const char* calibrationStatusSuffix =
        " · CALIBRATION MODE — prints unmanaged (no color management)";
    static constexpr const char* quadStatusPrefix = " · printing through quad: ";
    // The generator named in chrome profiles made here from bare curves.
    static constexpr const char* bareCurveGenerator = "Velmora for Digital Negatives";

    // A new domain for the window controller (the factory start-up wraps for the shell's window).
    static std::unique_ptr<SheetLayoutVLMDomain> makeDomain(SheetLayoutDomainInterface& controller);

    explicit SheetLayoutVLMDomain(SheetLayoutDomainInterface& controller);
    // The status line after a curve from the linearization window became the sheet's correction: its name and
    // how many of the sheet's images now print differently, e.g. "Sheet correction is now “Linearization
    // curve” from the linearization window: 2 of 3 images change".
    static std::string curveArrivalStatus(const std::string& name, std::size_t changed, std::size_t total);
    virtual ~SheetLayoutVLMDomain();
    SheetLayoutVLMDomain(const SheetLayoutVLMDomain&) = delete;
    SheetLayoutVLMDomain& operator=(const SheetLayoutVLMDomain&) = delete;

    SheetLayoutDomainInterface& controller() const { return controller_; }

    // ---- state ----
    std::vector<documents::CIELab> latestPredictorTarget{};  // soft-proof target of the quad sheet profile
    std::string qtrProfileName = defaultQuadProfileName;   // the curve the RIP prints with
    std::optional<std::string> pellorProfileResolution{};  // driver resolution of the last PellorRIP profile
    bool qtrCurveWasPreset = false;                        // a profile installation preset the printer's curve
    bool lastRenderCurvePreset = false;  // qtrCurveWasPreset as the window's latest print render took it over
    std::optional<PrintExtras> stashedPrintExtras{};
    std::optional<sheet::PixelColorMode> pixelColorModeBeforeCalibration{};
    std::optional<sheet::UUID> profileMenuTargetID{};

    // ---- window and notifications ----
    // Observes the correction-curve, colour-ramp, predictor-target and quad-installed notifications, then syncs
    // the calibration controls. Observation ends with the domain.
    void startObserving();
    void outputModeDidChange();
    std::string outputStatusSuffix() const;
    void configureGuidance(sheet::PrintGuidanceAccessoryController& guidance) const;
    // The profile standing as the default profile of a sheet printed through a RIP: an empty curve, process
    // positive, the current name and soft-proof target.
    sheet::TileProfile quadSheetProfile() const;
    void installQuadSheetProfile();
    // Removes a default profile only while it still carries the quad mark (empty curve, process positive).
    void removeQuadSheetProfile();
    void curveUpdated(const platform::Notification& notification);
    void colorRampsUpdated(const platform::Notification& notification);
    void quadCurveInstalled(const platform::Notification& notification);
    // A new predictor target (object: the target ramp) while the sheet prints as a positive through a RIP: the
    // quad sheet profile is rebuilt with it and an open image editor shows its soft proof.
    void predictorTargetUpdated(const platform::Notification& notification);
    static constexpr const char* didUpdatePredictorTargetNotification = "com.Rurizozovi.didUpdatePredictorTarget";

    // ---- calibration mode ----
    void setCalibrationMode(bool on);
    // Turns calibration mode on for the first file named as an ink-separation target.
    void enterCalibrationModeForInkSeparationTargets(const std::vector<std::filesystem::path>& urls);
    void syncCalibrationControls();
    void suspendFilmExtras();
    void restoreFilmExtras();
    std::vector<CheckboxControl*> filmExtrasCheckboxes() const;

    // ---- RIP targets and tickets ----
    // The printer's QuadToneRIP curve folder when it exists as a folder. None for a name that is not one plain
    // path component.
    static std::optional<std::filesystem::path> quadToneRIPFolder(std::string_view printer);
    static std::optional<RIPTarget> ripTarget(std::string_view printerName);
    // The name of a ticket's printer: its display name, else its queue name.
    static std::string printerName(const printing::PrintTicket& ticket);
    // Writes the RIP keys of a positive print through a RIP (nothing for other output modes).
    void applyRIPPrintSettings(printing::PrintTicket& printInfo) const;
    // Gives the ticket back the values those keys had before the RIP keys were first written: a sheet that no
    // longer prints as a positive through the RIP neither prints nor labels with them.
    void restoreSettingsBeforeRIP(printing::PrintTicket& printInfo);
    // Prints the rendered calibration sheet (null when rendering failed) with the window's print settings,
    // set up for an unmanaged, unscaled page in the RIP's calibration mode.
    void printCalibrationSheet(const imaging::BandSourceRef& image);
    // Replaces the printer used by printCalibrationSheet (the default submits to the ticket's queue).
    void setCalibrationPrinter(std::shared_ptr<CalibrationPrinter> printer);

    // ---- quad profiles ----
    // Switches the sheet to a positive through the RIP with the profile's soft proof, installs the curve into
    // the current printer's RIP unless it is there, and presets the printer to print with it. Everything it
    // has to say ends in the status line or in one alert.
    void installQuadProfile(const std::string& name, const std::optional<Curves>& quadCurves,
                            const std::optional<std::vector<std::string>>& inkList,
                            const std::vector<documents::CIELab>& target,
                            const std::optional<std::vector<documents::CIELab>>& measured,
                            const std::optional<documents::PellorChromeProfile>& chromeProfile);
    // Presets a QuadToneRIP printer's saved options for the curve. Nothing on success; else the failure text.
    std::optional<std::string> presetQuadToneRIPCurve(const std::string& printer, const std::string& curveName);
    // QuadToneRIP's curve name for a profile name: spaces become "_", only letters, numbers, "-" and "_" stay,
    // "PellorChrome" when nothing is left, at most 39 characters.
    static std::string quadToneRIPCurveName(std::string_view name);
    // Whether the curve file installed under a profile's name can be preset as it stands for the resolved ink
    // order (and the printer's PPD inks, when known), or must be written anew.
    static bool installedQuadFileCanStay(const std::filesystem::path& file, const std::vector<std::string>& order,
                                         const std::optional<std::vector<std::string>>& printerInks);
    // The chrome profile made for PellorRIP from bare curves: channels without ink or without an ink code
    // are left out.
    static documents::PellorChromeProfile bareCurveProfile(
        const std::string& curveName, const Curves& quadCurves, const std::optional<std::vector<std::string>>& inkList,
        const std::vector<documents::CIELab>& target, const std::optional<std::vector<documents::CIELab>>& measured,
        std::chrono::system_clock::time_point now);

private:
    SheetView* canvas() const { return controller_.sheetView(); }
    void setStatus(const std::string& text);
    // The PellorRIP and QuadToneRIP halves of installQuadProfile; each answers the status text, if any.
    std::optional<std::string> installIntoPellorRIP(const std::string& curveName,
                                                    const curvefiles::PellorRIPQueue& queue,
                                                    const std::optional<Curves>& quadCurves,
                                                    const std::optional<std::vector<std::string>>& inkList,
                                                    const std::vector<documents::CIELab>& target,
                                                    const std::optional<std::vector<documents::CIELab>>& measured,
                                                    const std::optional<documents::PellorChromeProfile>& chromeProfile);
    std::optional<std::string> installIntoQuadToneRIP(const std::string& printer, const std::string& curveName,
                                                      const std::optional<Curves>& quadCurves,
                                                      const std::optional<std::vector<std::string>>& inkList);
    std::optional<std::string> presetStatus(const std::string& curveName, const std::string& printer,
                                            const std::optional<std::string>& failure, const std::string& readyText);

    SheetLayoutDomainInterface& controller_;
    std::vector<platform::ObserverToken> observers_;
    // The curve the linearization window posted last: it posts one curve more than once, and a repeat that
    // changes no image is not announced again.
    std::optional<std::vector<double>> lastArrivedCurve_;
    // The keys applyRIPPrintSettings writes, as the window's ticket had them before the first write (none: absent).
    mutable std::optional<std::map<std::string, std::optional<std::string>>> settingsBeforeRIP_;
    std::shared_ptr<CalibrationPrinter> calibrationPrinter_;
};

}  // namespace print_layout
