// A chart reference file: the CGATS text of a printed chart that pairs each patch name with the device value
// printed on it. It supplies device values to a measurement that records only names (an instrument's strip reading,
// say), so the readings can be averaged per printed value. Also recognises the built-in calibration target.
//
// The data block is read leniently: rows without a usable name or device value are skipped without a message.
// A device value is rounded to the nearest integer, halves away from zero; one that is not finite or does not fit
// a signed 64-bit integer skips its row.
#pragma once

#include "shared/measurement/replicate_averaging.h"
#include "shared/target/calibration_target_reference.h"

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace target {

class ChartReferenceFileError : public std::exception {
public:
    enum class Kind { unreadable, noDataFormat, noPatchNameColumn, noDeviceColumn, noPatches };

    // `message` says why reading failed ("No such file or directory").
    static ChartReferenceFileError unreadable(std::string message);
    static ChartReferenceFileError noDataFormat();
    static ChartReferenceFileError noPatchNameColumn();
    static ChartReferenceFileError noDeviceColumn();
    static ChartReferenceFileError noPatches();

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }  // unreadable only
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    ChartReferenceFileError(Kind kind, std::string message, std::string description)
        : kind_(kind), message_(std::move(message)), description_(std::move(description)) {}
    Kind kind_;
    std::string message_;
    std::string description_;
};

struct ChartReferenceFile {
    using DeviceByName = std::map<std::string, std::int64_t>;

    // How many of a measurement's patches the reference names.
    struct Coverage {
        std::int64_t matched = 0;
        std::int64_t unmatched = 0;

        bool operator==(const Coverage&) const = default;

        // Something matched and nothing left over.
        bool isComplete() const { return matched > 0 && unmatched == 0; }
        // One sentence for the user.
        std::string summary() const;
    };

    DeviceByName deviceByName;              // patch name to the device value printed
    std::optional<std::string> descriptor;  // between the first two quotes of the first DESCRIPTOR line
    std::string deviceColumn;               // "RGB_R" or "GRAY"
    bool isCalibrationTarget = false;       // the map is exactly the built-in calibration target's

    // The file extensions a chart reference may have.
    static constexpr std::array<std::string_view, 6> openableTypes = {"txt", "ti1", "ti2", "cgats", "cie", "csv"};

    ChartReferenceFile(DeviceByName deviceByName, std::optional<std::string> descriptor, std::string deviceColumn,
                       bool isCalibrationTarget);
    // Reads a reference's text. Throws ChartReferenceFileError (never unreadable).
    explicit ChartReferenceFile(std::string_view text);

    // Reads a file: UTF-8 when the bytes are valid UTF-8, ISO Latin 1 otherwise. Throws ChartReferenceFileError.
    static ChartReferenceFile load(const std::filesystem::path& path);

    // The tokens of one line: separated by spaces and tabs outside double quotes; the quotes stay in the token.
    static std::vector<std::string> tokenize(std::string_view line);

    // Grid names ("A1" for row 0, column 0) of the reference's patches in rows 0 to 25, with their device values; a
    // later patch on the same cell wins.
    static DeviceByName calibrationTargetDeviceByName(
        const VLMCalibrationTargetReference& reference = VLMCalibrationTargetReference::builtInV1());
    // True when the map has exactly the built-in target's names and values.
    static bool matchesCalibrationTarget(const DeviceByName& deviceByName);
    // The built-in target as a chart reference.
    static ChartReferenceFile builtInCalibrationTarget();

    bool operator==(const ChartReferenceFile&) const = default;

    // The number of patch names.
    std::int64_t patchCount() const { return static_cast<std::int64_t>(deviceByName.size()); }
    std::int64_t distinctDeviceValues() const;
    // Values of 0 to 100 rather than 0 to 255: not empty and no value above 100.
    bool looksLikePercentScale() const;
    // How many of the samples' names the map holds.
    Coverage coverage(const std::vector<measurement::LocatedLabSample>& samples) const;
};

}  // namespace target
