// Queues of the maker's RIP, read from the vendor keywords of their PPD files: print head, ink channels,
// curve folder and resolution choices. Nothing here writes a file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace curvefiles {

struct PellorRIPQueue {
    struct Resolution {
        std::string choice;      // the PPD's Resolution keyword
        std::string text;        // its human-readable text
        std::string driverName;  // the driver's own name, e.g. 2880x1440sw
        friend bool operator==(const Resolution&, const Resolution&) = default;
    };
    struct CurveSet {
        std::string name;
        std::filesystem::path url;
        friend bool operator==(const CurveSet&, const CurveSet&) = default;
    };

    std::string name;
    std::string driver;
    long long channels = 0;
    std::vector<std::string> inkCodes;
    std::vector<std::string> slotOrder;
    std::vector<Resolution> resolutions;
    std::optional<std::string> defaultResolutionChoice;
    std::string curvesRoot;

    static inline const std::vector<std::string> curveSetExtensions{"pcp", "quad", "trc"};
    // Bytes read from each PPD to tell whether it belongs to the RIP.
    static constexpr std::size_t headSize = 16384;

    // <roots Library/Printers>/PellorRIP/Curves; anything there means the RIP is installed.
    static std::filesystem::path defaultCurvesRoot();

    // None without a non-empty driver id, or when the queue name is not one plain path component. A relative
    // curves root is replaced by the default one, as files are written below it.
    static std::optional<PellorRIPQueue> parse(std::string_view ppd, std::string_view fallbackName);
    // The RIP queues of the server's PPD folder, by name.
    static std::vector<PellorRIPQueue> installedQueues();
    static std::optional<PellorRIPQueue> queueForPrinterNamed(std::string_view printerName);
    // The curve sets in curvesRoot/name, by name.
    std::vector<CurveSet> curveSets() const;

    friend bool operator==(const PellorRIPQueue&, const PellorRIPQueue&) = default;
};

}  // namespace curvefiles
