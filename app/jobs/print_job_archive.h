// The job-history archive: the print-job history as one JSON document, so it can move from one installation's
// store to another's. Jobs carry their client details and their placed images, thumbnails and print tickets;
// the store's row ids are never written, so an archive names a job only by its creation time, source
// application and name.
//
// The text form: pretty-printed JSON with the keys of every object in sorted order; absent optional fields
// left out (null reads as absent); byte fields as standard Base64 with "=" padding and no line breaks; dates as
// "2024-03-05T17:04:09.250+0000" (UTC, to the millisecond, rounded to the nearest). Reading is strict: a missing
// required key, a value of the wrong JSON type (an integer field rejects 1.5 and "1"), a date of any other form
// or Base64 that does not decode fails the whole document. Unknown keys are ignored.
#pragma once

#include "app/jobs/print_job_store.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace jobs {

// A document that cannot be read as an archive, or an archive that cannot be written (a number that is not
// finite, a date outside the years 0000 to 9999). what() names the key path and the problem.
class PrintJobArchiveError : public std::runtime_error {
public:
    enum class Kind { dataCorrupted, keyNotFound, typeMismatch, invalidValue };
    PrintJobArchiveError(Kind kind, const std::string& description)
        : std::runtime_error(description), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct PrintJobArchive {
    struct ArchivedImage {
        std::string filePath{};
        std::optional<std::string> contentHash{};
        double x = 0, y = 0, w = 0, h = 0;
        double marginTop = 0, marginRight = 0, marginBottom = 0, marginLeft = 0;
        std::optional<double> scale{};
        std::string markStyle{};
        std::optional<documents::SQLBlob> placement{};  // the placed-image JSON record, bytes unchanged
        std::optional<documents::SQLBlob> thumbnail{};  // JPEG

        bool operator==(const ArchivedImage&) const = default;
    };

    struct ArchivedJob {
        JobTime createdAt = 0;
        std::string sourceApp{};
        std::optional<std::string> jobName{};
        std::optional<std::string> notes{};
        std::string status{};
        std::optional<std::string> paperSize{};
        std::optional<std::string> mediaName{};
        std::optional<std::string> quality{};
        std::optional<std::string> qtrCurve{};
        std::optional<std::string> profile{};
        std::optional<std::string> intent{};
        std::optional<documents::SQLBlob> vendorBlob{};
        std::optional<documents::SQLBlob> sheetSettings{};
        std::optional<documents::SQLBlob> sheetThumbnail{};
        std::optional<bool> isFavorite{};
        std::optional<std::int64_t> colorLabel{};
        std::optional<std::string> clientName{};
        std::optional<std::string> clientFirstName{};
        std::optional<std::string> clientLastName{};
        std::optional<std::string> clientBusiness{};
        std::optional<std::string> clientEmail{};
        std::optional<std::string> clientPhone{};
        std::optional<std::string> clientAddress{};
        std::vector<ArchivedImage> images{};

        bool operator==(const ArchivedJob&) const = default;
    };

    static constexpr std::int64_t currentFormatVersion = 1;

    std::int64_t formatVersion = currentFormatVersion;
    JobTime exportedAt = 0;
    std::string exportedBy{};
    std::vector<ArchivedJob> jobs{};
    // Read and written when present; export never sets it and import ignores it.
    std::optional<std::map<std::string, std::string>> colorLabelNames{};

    bool operator==(const PrintJobArchive&) const = default;

    // The archive's date text of a time; throws invalidValue for a time that is not finite or falls outside
    // the years 0000 to 9999.
    static std::string formatDate(JobTime time);
    // The time of a date text of exactly that form ("+HHMM" or "-HHMM" offsets are converted to UTC); absent
    // for anything else, including a date that does not exist.
    static std::optional<JobTime> parseDate(std::string_view text);

    // The archive as pretty-printed JSON text with sorted keys. Throws PrintJobArchiveError.
    static std::string encode(const PrintJobArchive& archive);
    // Strict reading of any valid JSON text. Throws PrintJobArchiveError; no partial archive results.
    static PrintJobArchive decode(std::string_view text);

    // encode, written to a temporary file beside `path` and renamed over it. Throws PrintJobArchiveError or
    // platform::FileError; the old file is untouched on failure.
    static void write(const PrintJobArchive& archive, const std::filesystem::path& path);
    // The file decoded. Throws platform::FileError or PrintJobArchiveError.
    static PrintJobArchive read(const std::filesystem::path& path);
};

}  // namespace jobs
