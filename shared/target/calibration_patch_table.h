// One measurement of a calibration target: for every patch of the target's reference the measured L*a*b*, the
// device RGB where a camera or scanner supplied one, and how many shots were combined into it. Tables come from
// the measurement readers' target grouping, from the image-based target reader and from instruments that read
// patches row by row; several captures of one print merge into one table of per-patch medians.
//
// The table's own file is the measurement file (.vlmmeas): one JSON object, every key written and required.
#pragma once

#include "shared/documents/cielab.h"
#include "shared/target/calibration_target_reference.h"
#include "shared/target/capture_time.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace target {

struct VLMCalibrationPatchTable {
    enum class Source { flatbedScan, cameraStill, merged, spectrophotometer };

    struct Entry {
        std::int64_t id = 0;
        std::int64_t row = 0;
        std::int64_t col = 0;
        VLMCalibrationPatchRole role = VLMCalibrationPatchRole::center;
        double percent = 0;         // nominal, from the reference
        std::int64_t dv8 = 0;       // from the reference
        documents::CIELab lab{};    // for a merged table the component-wise median of the shots
        std::vector<double> rgb{};  // empty when the source gave none; three values after a merge
        double shotSpreadL = 0;     // largest minus smallest L* among the shots (0 for one shot)
        std::int64_t shotCount = 1;

        bool operator==(const Entry&) const = default;
    };

    // The file format's version.
    class LoadError : public std::exception {
    public:
        static LoadError futureFormat(std::int64_t found, std::int64_t supported);
        std::int64_t found() const { return found_; }
        std::int64_t supported() const { return supported_; }
        const std::string& description() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        LoadError(std::int64_t found, std::int64_t supported);
        std::int64_t found_;
        std::int64_t supported_;
        std::string description_;
    };

    // Lab values in reading order that do not fit the target.
    class SampleOrderError : public std::exception {
    public:
        static SampleOrderError wrongCount(std::int64_t targetPatchCount, std::int64_t measuredCount);
        std::int64_t targetPatchCount() const { return target_; }
        std::int64_t measuredCount() const { return measured_; }
        const std::string& description() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        SampleOrderError(std::int64_t target, std::int64_t measured);
        std::int64_t target_;
        std::int64_t measured_;
        std::string description_;
    };

    class MergeError : public std::exception {
    public:
        enum class Kind { mismatchedTargets, nothingToMerge, mismatchedPatchSets };
        static MergeError mismatchedTargets(std::string firstName, std::string otherName);
        static MergeError nothingToMerge();
        static MergeError mismatchedPatchSets();
        Kind kind() const { return kind_; }
        const std::string& firstName() const { return firstName_; }
        const std::string& otherName() const { return otherName_; }
        const std::string& description() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        MergeError(Kind kind, std::string firstName, std::string otherName);
        Kind kind_;
        std::string firstName_;
        std::string otherName_;
        std::string description_;
    };

    static constexpr std::int64_t currentFormatVersion = 1;
    static constexpr std::string_view fileExtension = "vlmmeas";
    // Shots of one patch further apart than this in L* earn the table a note.
    static constexpr double shotDisagreementNoteL = 4.0;

    // In the order of the memberwise form: the format version comes last.
    std::string targetName;
    std::int64_t targetVersion = 0;
    std::int64_t referenceFormatVersion = 0;
    Source source = Source::spectrophotometer;
    CaptureTime capturedAt{};
    std::int64_t shotCount = 1;
    std::vector<std::string> notes;
    std::vector<Entry> entries;
    std::int64_t formatVersion = currentFormatVersion;

    bool operator==(const VLMCalibrationPatchTable&) const = default;

    // The first entry with that id.
    std::optional<Entry> entry(std::int64_t id) const;
    std::vector<Entry> entriesWithRole(VLMCalibrationPatchRole role) const;

    // The measurement file's text: pretty-printed, keys sorted at every level, the capture time in UTC.
    // Throws platform::JsonError when a value cannot be written (a NaN or infinite number, text that is not UTF-8,
    // a capture time outside the years 0000–9999).
    std::string jsonData() const;
    // Reads a measurement file. Throws platform::JsonError (naming the key) for text that is not a measurement
    // file, and LoadError::futureFormat for a file of a newer format; older versions are read as they are.
    static VLMCalibrationPatchTable fromJsonData(std::string_view jsonData);
    // Writes jsonData() to a temporary file beside `path` and renames it over the path, so a failed write never
    // leaves a half-written file. Throws platform::JsonError or platform::FileError.
    void write(const std::filesystem::path& path) const;
    // Reads the file at `path`. Throws platform::FileError besides the errors of fromJsonData.
    static VLMCalibrationPatchTable read(const std::filesystem::path& path);

    // A table from Lab values read row by row over the reference's grid (value i belongs to row i ÷ columns,
    // column i mod columns), entries sorted by id. Throws SampleOrderError::wrongCount when the count differs
    // from the reference's patch count or a cell holds no patch. Where a reference puts two patches on one cell,
    // the first of them is used.
    static VLMCalibrationPatchTable fromSampleIDOrderedLab(
        const std::vector<documents::CIELab>& sampleIDOrderedLab,
        const VLMCalibrationTargetReference& reference = VLMCalibrationTargetReference::builtInV1(),
        Source source = Source::spectrophotometer, CaptureTime capturedAt = captureTimeNow(),
        std::vector<std::string> notes = {});

    // Combines captures of one printed target into per-patch medians. One table comes back unchanged; more must
    // share target name and version (checked first) and patch ids. Throws MergeError.
    static VLMCalibrationPatchTable merged(const std::vector<VLMCalibrationPatchTable>& tables, CaptureTime capturedAt);
};

std::string_view rawValue(VLMCalibrationPatchTable::Source source);
std::optional<VLMCalibrationPatchTable::Source> patchTableSourceFromRawValue(std::string_view text);

}  // namespace target
