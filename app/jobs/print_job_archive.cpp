/*
 * Turns an archive of print jobs into JSON text and back, and moves such archives out of and into
 * the job store. Export reads the jobs in search order into a PrintJobArchive, which encode writes
 * through ArchiveWriter; decode reads the text through ObjectReader, and import inserts the jobs
 * not already stored. Dates are written as UTC text at whole milliseconds, which is why import
 * compares creation times with a tolerance. Errors about a single value carry its path in the
 * document.
 */
#include "app/jobs/print_job_archive.h"

#include "platform/base64.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/text.h"

#include <array>
#include <chrono>
#include <cmath>
#include <limits>

using namespace documents;

namespace jobs {

using platform::Json;
using Kind = PrintJobArchiveError::Kind;

// ----- dates -----

namespace {

// Leap seconds do not exist on this time scale, so a day is 24 * 60 * 60 * 1000 ms long.
constexpr std::int64_t millisecondsPerDay = 86'400'000;
// 0000-01-01T00:00:00 and 10000-01-01T00:00:00 UTC, in milliseconds since 1970.
constexpr std::int64_t earliestMilliseconds = -62'167'219'200'000;
constexpr std::int64_t endMilliseconds = 253'402'300'800'000;

// Fills from the right and pads with zeros, so 7 at width 3 gives 007. Digits beyond the width are
// dropped and a negative value would give characters that are not digits, so the value must be in
// range.
void appendDigits(std::string& out, std::int64_t value, int width) {
    std::string digits(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0; --i, value /= 10) digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    out += digits;
}

// The value of `count` ASCII digits at `at`, or -1.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    // At most four digits are asked for here, so the value cannot overflow. The caller must have
    // checked the length, as the positions are not checked.
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::string PrintJobArchive::formatDate(JobTime time) {
    const double milliseconds = time * 1000.0;
    // NaN compares false with both bounds, so it needs the test for finiteness. The upper bound
    // sits half a millisecond early because rounding from there on would reach the year 10000.
    if (!std::isfinite(milliseconds) || milliseconds < static_cast<double>(earliestMilliseconds) - 0.5 ||
        milliseconds >= static_cast<double>(endMilliseconds) - 0.5) {
        throw PrintJobArchiveError(Kind::invalidValue, "cannot write the date " + std::to_string(time) +
                                                           ": it is not a time between the years 0000 and 9999");
    }
    // To the nearest millisecond: a time stored at whole milliseconds comes back exactly.
    const auto total = static_cast<std::int64_t>(std::llround(milliseconds));
    std::int64_t days = total / millisecondsPerDay;
    std::int64_t ofDay = total % millisecondsPerDay;
    // Division truncates towards zero, so a time before 1970 leaves a negative remainder and
    // borrows a day: -1 ms gives day 0 and remainder -1, then day -1 and 86,399,999, which is
    // 1969-12-31T23:59:59.999.
    if (ofDay < 0) {
        ofDay += millisecondsPerDay;
        --days;
    }
    const std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(days))};
    std::string text;
    text.reserve(28);
    appendDigits(text, static_cast<int>(date.year()), 4);
    text += '-';
    appendDigits(text, static_cast<unsigned>(date.month()), 2);
    text += '-';
    appendDigits(text, static_cast<unsigned>(date.day()), 2);
    text += 'T';
    // For 61,449,250 ms into the day this gives 17 hours, then 1024 whole minutes % 60 = 4, then
    // 61,449 seconds % 60 = 9, then 250: 17:04:09.250.
    appendDigits(text, ofDay / 3'600'000, 2);
    text += ':';
    appendDigits(text, ofDay / 60'000 % 60, 2);
    text += ':';
    appendDigits(text, ofDay / 1000 % 60, 2);
    text += '.';
    appendDigits(text, ofDay % 1000, 3);
    // The time is already UTC, so the offset is fixed; it brings the text to the 28 characters
    // that parseDate asks for.
    text += "+0000";
    return text;
}

std::optional<JobTime> PrintJobArchive::parseDate(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss.SSS±HHMM
    if (text.size() != 28) return std::nullopt;
    // These fixed positions exist because the length is known to be 28 by now.
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != '.' ||
        (text[23] != '+' && text[23] != '-')) {
        return std::nullopt;
    }
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    const int millisecond = digitsAt(text, 20, 3);
    const int offsetHours = digitsAt(text, 24, 2), offsetMinutes = digitsAt(text, 26, 2);
    // A field with a non-digit arrives as -1 and fails its lower bound. Day has no upper bound
    // here because it depends on the month and is left to ok(); second 60 is refused, so a leap
    // second does not parse.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || millisecond < 0 || offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 ||
        offsetMinutes > 59) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok()) return std::nullopt;  // a day beyond its month, 29 February outside a leap year
    // The offset is how far the written time runs ahead of UTC, so it is subtracted below:
    // 1970-01-01T01:30:00.000+0130 has an offset of 5,400,000 ms and gives 0.
    const std::int64_t offset = (offsetHours * 60 + offsetMinutes) * 60'000 * (text[23] == '-' ? -1 : 1);
    // The day count is widened first: milliseconds overflow 32 bits after 24 days, while the time
    // of day, below 86,400,000, fits an int.
    const std::int64_t total =
        std::int64_t{std::chrono::sys_days(date).time_since_epoch().count()} * millisecondsPerDay +
        ((hour * 60 + minute) * 60 + second) * 1000 + millisecond - offset;
    return static_cast<double>(total) / 1000.0;
}

// ----- writing -----

namespace {

using platform::json::elementPath;
using platform::json::keyPath;

// Writes the archive's fixed shape directly: keys in sorted order, two-space indentation, byte fields
// Base64-coded straight into the output (the bulk of an archive), so no second copy of the document is built.
class ArchiveWriter {
public:
    std::string take() { return std::move(out_); }
    void reserve(std::size_t size) { out_.reserve(size); }

    // Writes no comma or indentation of its own; a preceding element() or key() has done that, and
    // the outermost object needs none.
    void beginObject() {
        out_ += '{';
        ++depth_;
        first_ = true;
    }
    // An object with no members closes on the same line, as {}. The flag is then cleared because
    // the enclosing container now holds at least this value.
    void endObject() {
        --depth_;
        if (!first_) newline();
        out_ += '}';
        first_ = false;
    }
    void beginArray(std::string_view key) {
        this->key(key);
        out_ += '[';
        ++depth_;
        first_ = true;
    }
    // The comma goes before an entry, not after it, so the last one leaves no trailing comma.
    // key() goes through here too, which gives object members the same separation.
    void element() {
        if (!first_) out_ += ',';
        first_ = false;
        newline();
    }
    void endArray() {
        --depth_;
        if (!first_) newline();
        out_ += ']';
        first_ = false;
    }

    void text(std::string_view key, const std::string& value) {
        this->key(key);
        string(value);
    }
    // An absent field is left out, key included, rather than written as null; ObjectReader takes
    // both as absent.
    void text(std::string_view key, const std::optional<std::string>& value) {
        if (value) text(key, *value);
    }
    void number(std::string_view key, double value) {
        this->key(key);
        try {
            // The encoder refuses infinity and NaN, which JSON cannot express. The key is already
            // in the output by then, so the text is of no use after this error.
            out_ += platform::encodeJson(Json(value));
        } catch (const platform::JsonError&) {
            throw PrintJobArchiveError(Kind::invalidValue,
                                       path(key) + ": cannot write a number that is not finite");
        }
    }
    void number(std::string_view key, const std::optional<double>& value) {
        if (value) number(key, *value);
    }
    void integer(std::string_view key, std::int64_t value) {
        this->key(key);
        out_ += std::to_string(value);
    }
    void boolean(std::string_view key, bool value) {
        this->key(key);
        out_ += value ? "true" : "false";
    }
    // Absent writes nothing and an empty blob writes an empty string. The quotes are put in by
    // hand because the Base64 alphabet has no character that JSON must escape.
    void bytes(std::string_view key, const std::optional<SQLBlob>& value) {
        if (!value) return;
        this->key(key);
        out_ += '"';
        platform::base64::encodeAppend(value->data(), value->size(), out_);
        out_ += '"';
    }
    void date(std::string_view key, JobTime value) {
        try {
            text(key, PrintJobArchive::formatDate(value));
        } catch (const PrintJobArchiveError& error) {
            throw PrintJobArchiveError(error.kind(), path(key) + ": " + error.what());
        }
    }
    // Begins an object member and leaves the output right after the colon, so a value must follow
    // at once.
    void key(std::string_view name) {
        element();
        string(std::string(name));
        out_ += ": ";
    }

    // Where the writer is, for error texts.
    std::string location;

private:
    std::string path(std::string_view key) const { return keyPath(location, key); }

    void string(const std::string& value) {
        // Text read from a store is not always UTF-8; each broken sequence is written as U+FFFD.
        out_ += platform::encodeJson(Json(platform::isValidUTF8(value) ? value : platform::repairUTF8(value)));
    }
    void newline() {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }

    std::string out_;
    int depth_ = 0;
    // One flag serves all levels: opening a container sets it, and closing one clears it because
    // the parent has then gained an entry. No stack of flags is needed.
    bool first_ = true;
};

// The writer does not sort, so these calls stand in the alphabetical order of their keys; a new
// field must go in at its own place.
void writeImage(ArchiveWriter& writer, const PrintJobArchive::ArchivedImage& image) {
    writer.beginObject();
    writer.text("contentHash", image.contentHash);
    writer.text("filePath", image.filePath);
    writer.number("h", image.h);
    writer.number("marginBottom", image.marginBottom);
    writer.number("marginLeft", image.marginLeft);
    writer.number("marginRight", image.marginRight);
    writer.number("marginTop", image.marginTop);
    writer.text("markStyle", image.markStyle);
    writer.bytes("placement", image.placement);
    writer.number("scale", image.scale);
    writer.bytes("thumbnail", image.thumbnail);
    writer.number("w", image.w);
    writer.number("x", image.x);
    writer.number("y", image.y);
    writer.endObject();
}

// Keys are in alphabetical order here as well. createdAt, images, sourceApp and status are written
// for every job, matching what readJob requires; the optional fields appear when they hold a
// value.
void writeJob(ArchiveWriter& writer, const PrintJobArchive::ArchivedJob& job, std::size_t index) {
    const std::string jobPath = elementPath("jobs", index);
    writer.location = jobPath;
    writer.beginObject();
    writer.text("clientAddress", job.clientAddress);
    writer.text("clientBusiness", job.clientBusiness);
    writer.text("clientEmail", job.clientEmail);
    writer.text("clientFirstName", job.clientFirstName);
    writer.text("clientLastName", job.clientLastName);
    writer.text("clientName", job.clientName);
    writer.text("clientPhone", job.clientPhone);
    if (job.colorLabel) writer.integer("colorLabel", *job.colorLabel);
    writer.date("createdAt", job.createdAt);
    writer.beginArray("images");
    for (std::size_t i = 0; i < job.images.size(); ++i) {
        // Errors inside the image are reported under its own index, so the place is set before its
        // fields are written.
        writer.location = elementPath(keyPath(jobPath, "images"), i);
        writer.element();
        writeImage(writer, job.images[i]);
    }
    // Back to the job, or a failure in a later field would be reported under the last image.
    writer.location = jobPath;
    writer.endArray();
    writer.text("intent", job.intent);
    if (job.isFavorite) writer.boolean("isFavorite", *job.isFavorite);
    writer.text("jobName", job.jobName);
    writer.text("mediaName", job.mediaName);
    writer.text("notes", job.notes);
    writer.text("paperSize", job.paperSize);
    writer.text("profile", job.profile);
    writer.text("qtrCurve", job.qtrCurve);
    writer.text("quality", job.quality);
    writer.bytes("sheetSettings", job.sheetSettings);
    writer.bytes("sheetThumbnail", job.sheetThumbnail);
    writer.text("sourceApp", job.sourceApp);
    writer.text("status", job.status);
    writer.bytes("vendorBlob", job.vendorBlob);
    writer.endObject();
}

// Room for the whole text: the Base64 of the byte fields, which is nearly all of a large archive, plus a generous
// allowance for the other fields. Reserved up front, a text of tens of megabytes is not copied as it grows.
std::size_t expectedTextSize(const PrintJobArchive& archive) {
    // Four characters for each started group of three bytes: 1 byte gives (1 + 2) / 3 * 4 = 4, and
    // 4 bytes give 6 / 3 * 4 = 8.
    const auto base64Size = [](const std::optional<SQLBlob>& bytes) -> std::size_t {
        return bytes ? (bytes->size() + 2) / 3 * 4 : 0;
    };
    // An estimate, not a limit: a text with very long notes or names still grows past it.
    std::size_t size = 4096;
    for (const PrintJobArchive::ArchivedJob& job : archive.jobs) {
        size += 1024 + base64Size(job.sheetThumbnail) + base64Size(job.vendorBlob) +
                base64Size(job.sheetSettings);
        for (const PrintJobArchive::ArchivedImage& image : job.images) {
            size += 512 + image.filePath.size() + base64Size(image.placement) + base64Size(image.thumbnail);
        }
    }
    return size;
}

}  // namespace

std::string PrintJobArchive::encode(const PrintJobArchive& archive) {
    ArchiveWriter writer;
    writer.reserve(expectedTextSize(archive));
    writer.beginObject();
    // A map that is present but empty is written as {}, so decode gives back an empty map and not
    // an absent one.
    if (archive.colorLabelNames) {
        writer.key("colorLabelNames");
        writer.beginObject();
        for (const auto& [label, name] : *archive.colorLabelNames) writer.text(label, name);
        writer.endObject();
    }
    // Written while the location is still empty; from writeJob on it names a job, and an error in
    // a top-level field would be reported under that job.
    writer.date("exportedAt", archive.exportedAt);
    writer.text("exportedBy", archive.exportedBy);
    writer.integer("formatVersion", archive.formatVersion);
    writer.beginArray("jobs");
    for (std::size_t i = 0; i < archive.jobs.size(); ++i) {
        writer.element();
        writeJob(writer, archive.jobs[i], i);
    }
    writer.endArray();
    writer.endObject();
    std::string text = writer.take();
    text += '\n';
    return text;
}

// ----- reading -----

namespace {

// One JSON object of the archive, read by key with the path of each value for error texts.
class ObjectReader {
public:
    // Keeps a pointer into the parsed document, not a copy, so the document must outlive the
    // reader. An empty path stands for the document's root.
    ObjectReader(const Json& value, std::string path) : path_(std::move(path)) {
        if (!value.is_object()) {
            throw PrintJobArchiveError(Kind::typeMismatch,
                                       (path_.empty() ? std::string("the archive") : path_) + ": expected an object");
        }
        object_ = &value;
    }

    // A null counts as missing, since optional() gives a null pointer for both.
    const Json& required(std::string_view key) const {
        const Json* value = optional(key);
        if (!value) throw PrintJobArchiveError(Kind::keyNotFound, keyPath(path_, key) + ": the key is missing");
        return *value;
    }
    // Absent or null.
    const Json* optional(std::string_view key) const { return platform::json::optional(*object_, key); }

    std::string text(std::string_view key) const { return convert<std::string>(required(key), key); }
    std::optional<std::string> optionalText(std::string_view key) const { return optionalOf<std::string>(key); }
    double number(std::string_view key) const { return convert<double>(required(key), key); }
    std::optional<double> optionalNumber(std::string_view key) const { return optionalOf<double>(key); }
    std::int64_t integer(std::string_view key) const { return convert<long long>(required(key), key); }
    std::optional<std::int64_t> optionalInteger(std::string_view key) const {
        const auto value = optionalOf<long long>(key);
        return value ? std::optional<std::int64_t>(*value) : std::nullopt;
    }
    std::optional<bool> optionalBoolean(std::string_view key) const { return optionalOf<bool>(key); }
    // A value that is not text fails as typeMismatch in text(); text that is not a date fails as
    // dataCorrupted.
    JobTime date(std::string_view key) const {
        const std::string value = text(key);
        const auto time = PrintJobArchive::parseDate(value);
        if (!time) {
            throw PrintJobArchiveError(Kind::dataCorrupted, keyPath(path_, key) + ": the date \"" + value +
                                                                "\" is not of the form 2024-03-05T17:04:09.250+0000");
        }
        return *time;
    }
    // Invalid Base64 fails the read instead of passing for an absent field, so damaged data is not
    // dropped in silence.
    std::optional<SQLBlob> optionalBytes(std::string_view key) const {
        const auto value = optionalText(key);
        if (!value) return std::nullopt;
        auto bytes = platform::base64::decode(*value);
        if (!bytes) throw PrintJobArchiveError(Kind::dataCorrupted, keyPath(path_, key) + ": not valid Base64");
        return bytes;
    }
    const Json& array(std::string_view key) const {
        const Json& value = required(key);
        if (!value.is_array()) throw PrintJobArchiveError(Kind::typeMismatch, keyPath(path_, key) + ": expected an array");
        return value;
    }
    const std::string& path() const { return path_; }

private:
    // Strict: an integer field rejects 1.5 and "1", a boolean rejects 1, a text rejects a number.
    template <class T>
    T convert(const Json& value, std::string_view key) const {
        try {
            return platform::json::decodeValue<T>(value, keyPath(path_, key));
        } catch (const platform::JsonError& error) {
            throw PrintJobArchiveError(Kind::typeMismatch, error.what());
        }
    }
    template <class T>
    std::optional<T> optionalOf(std::string_view key) const {
        // Absence is tolerated, a wrong type is not: a present value still goes through convert
        // and can throw.
        const Json* value = optional(key);
        if (!value) return std::nullopt;
        return convert<T>(*value, key);
    }

    const Json* object_ = nullptr;
    std::string path_;
};

// contentHash, scale, placement and thumbnail may be missing; the other fields must be there, or
// the whole archive fails to decode. Unknown keys are not looked up and so are ignored.
PrintJobArchive::ArchivedImage readImage(const Json& value, const std::string& path) {
    const ObjectReader object(value, path);
    PrintJobArchive::ArchivedImage image;
    image.filePath = object.text("filePath");
    image.contentHash = object.optionalText("contentHash");
    image.x = object.number("x");
    image.y = object.number("y");
    image.w = object.number("w");
    image.h = object.number("h");
    image.marginTop = object.number("marginTop");
    image.marginRight = object.number("marginRight");
    image.marginBottom = object.number("marginBottom");
    image.marginLeft = object.number("marginLeft");
    image.scale = object.optionalNumber("scale");
    image.markStyle = object.text("markStyle");
    image.placement = object.optionalBytes("placement");
    image.thumbnail = object.optionalBytes("thumbnail");
    return image;
}

// A job must have createdAt, sourceApp, status and images, though images may be empty. isFavorite
// and colorLabel stay absent when missing, and importArchive supplies the defaults.
PrintJobArchive::ArchivedJob readJob(const Json& value, const std::string& path) {
    const ObjectReader object(value, path);
    PrintJobArchive::ArchivedJob job;
    job.createdAt = object.date("createdAt");
    job.sourceApp = object.text("sourceApp");
    job.jobName = object.optionalText("jobName");
    job.notes = object.optionalText("notes");
    job.status = object.text("status");
    job.paperSize = object.optionalText("paperSize");
    job.mediaName = object.optionalText("mediaName");
    job.quality = object.optionalText("quality");
    job.qtrCurve = object.optionalText("qtrCurve");
    job.profile = object.optionalText("profile");
    job.intent = object.optionalText("intent");
    job.vendorBlob = object.optionalBytes("vendorBlob");
    job.sheetSettings = object.optionalBytes("sheetSettings");
    job.sheetThumbnail = object.optionalBytes("sheetThumbnail");
    job.isFavorite = object.optionalBoolean("isFavorite");
    job.colorLabel = object.optionalInteger("colorLabel");
    job.clientName = object.optionalText("clientName");
    job.clientFirstName = object.optionalText("clientFirstName");
    job.clientLastName = object.optionalText("clientLastName");
    job.clientBusiness = object.optionalText("clientBusiness");
    job.clientEmail = object.optionalText("clientEmail");
    job.clientPhone = object.optionalText("clientPhone");
    job.clientAddress = object.optionalText("clientAddress");
    const Json& images = object.array("images");
    job.images.reserve(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        job.images.push_back(readImage(images[i], elementPath(keyPath(path, "images"), i)));
    }
    return job;
}

}  // namespace

PrintJobArchive PrintJobArchive::decode(std::string_view text) {
    // Must live until the end: the readers below point into it, while the archive receives copies.
    Json document;
    try {
        document = platform::parseJson(text);
    } catch (const platform::JsonError& error) {
        throw PrintJobArchiveError(Kind::dataCorrupted, std::string("the archive is not valid JSON: ") + error.what());
    }
    const ObjectReader object(document, "");
    PrintJobArchive archive;
    // Read but not judged here; importArchive refuses a version it cannot take.
    archive.formatVersion = object.integer("formatVersion");
    archive.exportedAt = object.date("exportedAt");
    archive.exportedBy = object.text("exportedBy");
    const Json& jobs = object.array("jobs");
    archive.jobs.reserve(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        archive.jobs.push_back(readJob(jobs[i], elementPath("jobs", i)));
    }
    if (const Json* names = object.optional("colorLabelNames")) {
        const ObjectReader labels(*names, "colorLabelNames");
        std::map<std::string, std::string> map;
        for (const auto& [label, value] : names->items()) {
            // Skipped first, because labels.text would report a null as a missing key. A name of
            // another type that is not text still fails.
            if (value.is_null()) continue;
            map.emplace(label, labels.text(label));
        }
        archive.colorLabelNames = std::move(map);
    }
    return archive;
}

void PrintJobArchive::write(const PrintJobArchive& archive, const std::filesystem::path& path) {
    // encode finishes before the file is touched, so an archive that cannot be written as text
    // leaves an existing file as it was.
    platform::writeFileAtomically(path, encode(archive));
}

PrintJobArchive PrintJobArchive::read(const std::filesystem::path& path) {
    return decode(platform::readFile(path));
}

// ----- export and import -----

PrintJobArchive PrintJobStore::exportArchive(const std::optional<std::string>& text, const std::string& exportedBy) {
    PrintJobArchive archive;
    archive.formatVersion = PrintJobArchive::currentFormatVersion;
    archive.exportedBy = exportedBy;
    // The search's order from its ids alone, then each job read whole by its id: the thumbnails and print
    // tickets never pass through SQLite's sorter.
    const std::vector<std::int64_t> ids = searchJobIDs(text);
    archive.jobs.reserve(ids.size());
    for (const std::int64_t id : ids) {
        std::optional<PrintJobRecord> stored = this->job(id);
        if (!stored) continue;  // deleted since its id was read
        PrintJobRecord& job = *stored;
        const std::optional<ClientRecord> client = this->client(id);
        PrintJobArchive::ArchivedJob archived;
        for (PrintJobImage& image : images(id)) {
            archived.images.push_back(PrintJobArchive::ArchivedImage{
                .filePath = std::move(image.filePath),
                .contentHash = std::move(image.contentHash),
                .x = image.x,
                .y = image.y,
                .w = image.w,
                .h = image.h,
                .marginTop = image.marginTop,
                .marginRight = image.marginRight,
                .marginBottom = image.marginBottom,
                .marginLeft = image.marginLeft,
                .scale = image.scale,
                .markStyle = std::move(image.markStyle),
                .placement = std::move(image.placement),
                .thumbnail = std::move(image.thumbnail),
            });
        }
        archived.createdAt = job.createdAt;
        archived.sourceApp = job.sourceApp;
        archived.jobName = job.jobName;
        archived.notes = job.notes;
        archived.status = job.status;
        archived.paperSize = job.paperSize;
        archived.mediaName = job.mediaName;
        archived.quality = job.quality;
        archived.qtrCurve = job.qtrCurve;
        archived.profile = job.profile;
        archived.intent = job.intent;
        // The byte fields can be large, so they are moved out of the record, which is dropped at
        // the end of this iteration.
        archived.vendorBlob = std::move(job.vendorBlob);
        archived.sheetSettings = std::move(job.sheetSettings);
        archived.sheetThumbnail = std::move(job.sheetThumbnail);
        archived.isFavorite = job.isFavorite;
        archived.colorLabel = job.colorLabel;
        // The linked client wins over the name kept on the job. Its contact and notes have no
        // field in the archive and so do not travel.
        if (client) {
            archived.clientName = client->displayName();
            archived.clientFirstName = client->firstName;
            archived.clientLastName = client->lastName;
            archived.clientBusiness = client->business;
            archived.clientEmail = client->email;
            archived.clientPhone = client->phone;
            archived.clientAddress = client->address;
        } else {
            archived.clientName = job.clientName;
        }
        archive.jobs.push_back(std::move(archived));
    }
    archive.exportedAt = currentJobTime();
    return archive;
}

// Returns the counts of imported and skipped jobs. Each job has its own transaction, so a failure
// in one leaves those before it stored, and a repeated import skips them and goes on from there.
std::pair<int, int> PrintJobStore::importArchive(const PrintJobArchive& archive) {
    if (archive.formatVersion >= 2) {
        // Clamped before the cast because the error takes 32 bits: a formatVersion of
        // 5,000,000,000 is reported as 2,147,483,647.
        const auto version = static_cast<std::int32_t>(
            std::min<std::int64_t>(archive.formatVersion, std::numeric_limits<std::int32_t>::max()));
        throw PellorDatabaseError::migrationFailed(version, "this archive was written by a newer version of the app");
    }
    int imported = 0, skipped = 0;
    for (const PrintJobArchive::ArchivedJob& job : archive.jobs) {
        // A job counts as present when time, source and name agree. The archive rounds to
        // milliseconds, so a stored 100.2503 comes back as 100.250, and the difference of 0.0003
        // is within 0.0005. An absent name and an empty one match. As earlier jobs are already
        // stored at this point, a job repeated inside the archive is skipped too.
        const auto present = database_.query(
            "SELECT id FROM jobs\nWHERE ABS(created_at - ?) < 0.0005 AND source_app = ?\n"
            "  AND COALESCE(job_name, '') = ?",
            {SQLValue::real(job.createdAt), SQLValue::text(job.sourceApp), SQLValue::text(job.jobName.value_or(""))});
        if (!present.empty()) {
            ++skipped;
            continue;
        }

        PrintJobRecord record;
        record.createdAt = job.createdAt;
        record.sourceApp = job.sourceApp;
        record.jobName = job.jobName;
        record.clientName = job.clientName;
        record.notes = job.notes;
        record.status = job.status;
        record.paperSize = job.paperSize;
        record.mediaName = job.mediaName;
        record.quality = job.quality;
        record.qtrCurve = job.qtrCurve;
        record.profile = job.profile;
        record.intent = job.intent;
        record.vendorBlob = job.vendorBlob;
        record.sheetSettings = job.sheetSettings;
        record.sheetThumbnail = job.sheetThumbnail;
        // An archive may lack these two fields, but the record needs a value, so false and 0 are
        // used.
        record.isFavorite = job.isFavorite.value_or(false);
        record.colorLabel = job.colorLabel.value_or(0);

        std::vector<PrintJobImage> images;
        images.reserve(job.images.size());
        for (const PrintJobArchive::ArchivedImage& archived : job.images) {
            PrintJobImage image;
            image.filePath = archived.filePath;
            image.contentHash = archived.contentHash;
            image.x = archived.x;
            image.y = archived.y;
            image.w = archived.w;
            image.h = archived.h;
            image.marginTop = archived.marginTop;
            image.marginRight = archived.marginRight;
            image.marginBottom = archived.marginBottom;
            image.marginLeft = archived.marginLeft;
            image.scale = archived.scale;
            image.markStyle = archived.markStyle;
            image.placement = archived.placement;
            image.thumbnail = archived.thumbnail;
            images.push_back(std::move(image));
        }

        ClientRecord client(std::nullopt, job.clientName.value_or(""), job.clientFirstName, job.clientLastName,
                            job.clientBusiness, job.clientEmail, job.clientPhone, job.clientAddress, std::nullopt,
                            std::nullopt);
        // The client is saved in the job's own transaction: were it a second one, a kill between the two would
        // leave a job whose client details a later import could never restore (the job would count as present).
        database_.transaction([&] {
            // record.id is absent until the job has been inserted, so the client can be linked
            // only afterwards.
            insertJob(record, images);
            // isBlank looks at the name too, so a job with nothing but a client name still gets
            // its client saved.
            if (!client.isBlank()) {
                // A business, or else a first and last name, takes the place of the archived
                // clientName: with business Print Shop and clientName Old, the client is saved as
                // Print Shop.
                client.name = client.displayName();
                saveClient(client, *record.id);
            }
        });
        // Reached once the transaction has returned; a thrown error ends the import and no counts
        // are returned.
        ++imported;
    }
    return {imported, skipped};
}

}  // namespace jobs
