// The pane the print layout window adds to the print panel: for the sheet's output path it tells the user what to
// choose in the panel itself, in the queue's own options (set outside the panel) and in the desktop's colour
// settings, and what to leave alone; and it gives the panel's summary lines. The window sets
// the properties from the sheet before the panel loads the pane; the pane and its title are built once,
// then, and the summary is worked out each time the panel asks.
#pragma once

#include "app/sheet/sheet_enumerations.h"
#include "platform/printing/print_operation.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sheet {

class PrintGuidanceAccessoryController : public printing::PrintPanelAccessory {
public:
    // Which advice the pane gives.
    enum class Section { colorManaged, calibrationChart, digitalNegative, pellorRIP, quadToneRIP, positive };

    SheetOutputMode outputMode = SheetOutputMode::negativeFilm;
    std::optional<PixelColorMode> pixelColorMode{};
    // The RIP's curve name, or the maker's RIP profile name.
    std::optional<std::string> quadCurveName{};
    // The print queue belongs to the maker's RIP.
    bool isPellorRIP = false;
    // The printer profile the application converted the sheet through.
    std::optional<std::string> colorProfileName{};
    // The curve or profile is already chosen in the queue's print settings.
    bool curvePreset = false;
    // Photographs that print raw only because a test chart shares the sheet with them.
    std::size_t imagesRawBesideCharts = 0;

    // The pixel path decides first (application-managed or unmanaged RGB), then the output mode; a positive in
    // printer-managed colour is a direct positive whatever queue prints it (the RIPs' advice is for gray).
    Section section() const;
    // The pane's name in the panel: "Color Managed", "Calibration Chart", …
    static std::string_view titleWord(Section section);
    // The pane's texts for the current settings, heading first.
    std::vector<std::string> texts() const;
    // What the pane says of the photographs that print raw beside a test chart.
    std::string rawBesideChartsSentence() const;
    // The print panel's own controls, by the labels the panel shows, as the texts name them.
    static const std::vector<std::string>& panelControls();

    // Builds the pane (its paragraphs) and the title "<application> · <title word>"; once only.
    void loadView() override;
    bool isViewLoaded() const { return loaded_; }
    std::string title() const override { return title_; }
    std::vector<platform::PrintAccessoryParagraph> paragraphs() const override { return paragraphs_; }
    std::vector<platform::PrintSummaryItem> localizedSummaryItems() const override;
    // Nothing in the pane changes the print preview.
    static std::set<std::string> keyPathsForValuesAffectingPreview() { return {}; }

    // The application's name for the pane title: the bundle's display name, else its name, else the process
    // name, without a trailing version (" v1.2").
    static std::string appDisplayName();
    // The rule applied to a name: trimmed; a trailing white space + "v" + digits (+ ".digits"…) removed when
    // something precedes it; "Print" for nothing.
    static std::string appDisplayName(std::string_view name);

    // Pane layout, in points.
    static constexpr double paneWidth = 410;
    static constexpr double paneHeight = 230;
    static constexpr double labelWidth = 380;

private:
    bool loaded_ = false;
    std::string title_;
    std::vector<platform::PrintAccessoryParagraph> paragraphs_;
};

}  // namespace sheet
