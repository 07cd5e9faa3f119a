/*
 * Turns the values of ledger rows into text and back, and brings a database file to the newest
 * table layout. The JSON decoders first try a small scanner that accepts little more than what the
 * encoders write; when it declines, the full parser starts again from the first character, so a
 * refusal costs time but no data. The migration code walks an ordered list of statements and takes
 * the database's user version as its only record of what has been done. Enumerations are stored as
 * words, and a word that is not known reads back as nothing.
 */
#include "helper/ledger/ledger_records.h"

#include "platform/json.h"
#include "platform/numbers.h"
#include "shared/documents/pellor_database.h"

#include <charconv>
#include <climits>
#include <limits>

using namespace charts;
using namespace documents;

namespace ledger {

// MARK: - Enumerations

std::string_view rawValue(ProcessOrientation orientation) {
    return orientation == ProcessOrientation::negative ? "negative" : "positive";
}

// The match is exact and there is no default: "Negative" with a capital gives nothing, not
// positive.
std::optional<ProcessOrientation> processOrientationFromRawValue(std::string_view rawValue) {
    if (rawValue == "positive") return ProcessOrientation::positive;
    if (rawValue == "negative") return ProcessOrientation::negative;
    return std::nullopt;
}

PointCurve presetPoints(ProcessOrientation orientation, const PointCurve& points) {
    return orientation == ProcessOrientation::negative ? points.mirroredInInput() : points;
}

std::string_view rawValue(CurveStateRecord::Origin origin) {
    switch (origin) {
        case CurveStateRecord::Origin::identity:
            return "identity";
        case CurveStateRecord::Origin::imported:
            return "imported";
        case CurveStateRecord::Origin::refined:
            return "refined";
    }
    // Reached only by a value outside the three enumerators, such as one made by a cast. The
    // switch has no default branch, so a compiler can point out an enumerator added later and left
    // out here.
    return "identity";
}

std::optional<CurveStateRecord::Origin> originFromRawValue(std::string_view rawValue) {
    if (rawValue == "identity") return CurveStateRecord::Origin::identity;
    if (rawValue == "imported") return CurveStateRecord::Origin::imported;
    if (rawValue == "refined") return CurveStateRecord::Origin::refined;
    return std::nullopt;
}

std::optional<StepWedgeChart> ChartExportRecord::rebuiltChart(const std::string& name) const {
    // Rows that existed before migration 2 hold NULL in all three columns, because ADD COLUMN
    // without a default fills nothing in, so there is nothing to rebuild them from.
    if (!chartSteps || !chartReplicates || !chartSeed) return std::nullopt;
    // The sample fraction has no column of its own and comes from the constant, so changing that
    // default would also change how charts already exported are rebuilt.
    return StepWedgeChart(name, *chartSteps, *chartReplicates, StepWedgeChart::defaultSampleFractionOfCell, *chartSeed);
}

// MARK: - Schema

const std::vector<LedgerSchema::Migration>& LedgerSchema::migrations() {
    // Versions must rise down the list: migrate takes the last entry as the newest and runs the
    // entries in list order. Columns added after version 1 have neither a default nor NOT NULL, so
    // older rows hold NULL there and code that reads them has to allow for it.
    static const std::vector<Migration> list = {
        {1,
         {
             "CREATE TABLE lightroom_conditions (\n"
             "    code        TEXT PRIMARY KEY,\n"
             "    identity    TEXT NOT NULL,\n"
             "    name        TEXT NOT NULL,\n"
             "    created_at  REAL NOT NULL,\n"
             "    fields_json TEXT NOT NULL\n"
             ")",
             "CREATE TABLE lightroom_curve_states (\n"
             "    id             INTEGER PRIMARY KEY,\n"
             "    condition_code TEXT NOT NULL REFERENCES lightroom_conditions(code),\n"
             "    version        INTEGER NOT NULL,\n"
             "    parent_id      INTEGER REFERENCES lightroom_curve_states(id),\n"
             "    created_at     REAL NOT NULL,\n"
             "    samples_json   TEXT NOT NULL,\n"
             "    points_json    TEXT NOT NULL,\n"
             "    preset_uuid    TEXT,\n"
             "    origin         TEXT NOT NULL,\n"
             "    note           TEXT\n"
             ")",
             "CREATE UNIQUE INDEX lightroom_curve_states_version ON lightroom_curve_states(condition_code, version)",
             "CREATE INDEX lightroom_curve_states_parent ON lightroom_curve_states(parent_id)",
             "CREATE TABLE lightroom_chart_exports (\n"
             "    id             INTEGER PRIMARY KEY,\n"
             "    curve_state_id INTEGER NOT NULL REFERENCES lightroom_curve_states(id),\n"
             "    created_at     REAL NOT NULL,\n"
             "    chart_identity TEXT NOT NULL,\n"
             "    footer         TEXT NOT NULL\n"
             ")",
             "CREATE INDEX lightroom_chart_exports_state ON lightroom_chart_exports(curve_state_id)",
             "CREATE TABLE lightroom_measurements (\n"
             "    id                   INTEGER PRIMARY KEY,\n"
             "    chart_export_id      INTEGER NOT NULL REFERENCES lightroom_chart_exports(id),\n"
             "    created_at           REAL NOT NULL,\n"
             "    measurement_identity TEXT NOT NULL,\n"
             "    note                 TEXT,\n"
             "    solved_state_id      INTEGER REFERENCES lightroom_curve_states(id)\n"
             ")",
             "CREATE INDEX lightroom_measurements_export ON lightroom_measurements(chart_export_id)",
         }},
        // The step-wedge parameters of each export, so a measured chart can be rebuilt.
        {2,
         {
             "ALTER TABLE lightroom_chart_exports ADD COLUMN chart_steps INTEGER",
             "ALTER TABLE lightroom_chart_exports ADD COLUMN chart_replicates INTEGER",
             "ALTER TABLE lightroom_chart_exports ADD COLUMN chart_seed TEXT",
         }},
        {3, {"ALTER TABLE lightroom_curve_states ADD COLUMN range_lightness REAL"}},
        {4, {"ALTER TABLE lightroom_curve_states ADD COLUMN orientation TEXT"}},
    };
    return list;
}

namespace {

// SQLite keeps this number in the file itself and reports 0 for a new database, so a fresh file
// starts with migration 1.
std::int64_t storedVersion(PellorDatabase& database) {
    return database.scalarInteger("PRAGMA user_version").value_or(0);
}

}  // namespace

void LedgerSchema::migrate(PellorDatabase& database) {
    const auto& list = migrations();
    // Read outside any transaction of this function, so it only serves to pass over finished work;
    // the reading that decides is taken again inside each transaction.
    const std::int64_t stored = storedVersion(database);
    // A ledger written by a newer program is used as it stands.
    if (list.empty() || list.back().version < stored) return;

    for (const Migration& migration : list) {
        // A file at version 2 passes over 1 and 2 and runs 3 and 4; a file at 4 runs nothing.
        if (migration.version <= stored) continue;
        try {
            // The statements and the new version number commit together. If they could part, a
            // file might hold the tables but still carry the old number, and the next run would
            // stop at a CREATE TABLE for a table that exists.
            database.transaction([&] {
                // Another process may have run this migration since the version was read above; the write lock
                // is ours now, so what the file says here is final.
                if (storedVersion(database) >= migration.version) return;
                for (const std::string& statement : migration.statements) database.execute(statement);
                database.execute("PRAGMA user_version = " + platform::formatInteger(migration.version));
            });
        } catch (const std::exception& error) {
            // Throwing here also ends the loop, so a later migration is not tried on a file that
            // lacks this one, while those already committed stay in place.
            throw PellorDatabaseError::migrationFailed(migration.version, error.what());
        }
    }
}

// MARK: - Column encodings

namespace LedgerColumns {

namespace {

// A minimal reader for the JSON this program writes itself: numbers, arrays of numbers, strings without escapes
// other than \/ \\ and \", and JSON white space.
// It answers "not handled" (nothing) for anything else, and the caller then hands the text to the full JSON
// parser, which either reads it or says what is wrong. Decoding a state's 256 samples this way keeps a walk
// through a long lineage from being dominated by general-purpose JSON parsing.
class ArrayScanner {
public:
    // Holds a view and no copy, so the text must outlive the scanner. A failed number or string
    // can leave the position in the middle of a token; callers therefore give up the whole text
    // after such a failure and do not try another reading from there.
    explicit ArrayScanner(std::string_view text) : text_(text) {}

    bool atEnd() {
        skipSpace();
        return at_ == text_.size();
    }
    // A mismatch moves past white space only, so the caller can go on to test for another
    // character, as the array readers do with "," and then "]".
    bool consume(char c) {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool peek(char c) {
        skipSpace();
        return at_ < text_.size() && text_[at_] == c;
    }
    // A number in JSON's grammar, converted exactly; integersOnly refuses fractions and exponents.
    std::optional<double> number(bool integersOnly) {
        skipSpace();
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        if (at_ >= text_.size()) return std::nullopt;
        // A leading zero ends the integer part, as JSON demands: in "012" the number stops after
        // "0", and the caller then finds "1" where it needs a comma or a bracket.
        if (text_[at_] == '0') {
            ++at_;
        } else if (isDigit(text_[at_])) {
            while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
        } else {
            return std::nullopt;
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            if (integersOnly) return std::nullopt;
            ++at_;
            if (!digits()) return std::nullopt;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            if (integersOnly) return std::nullopt;
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!digits()) return std::nullopt;
        }
        double value = 0;
        // from_chars ignores the locale and picks the nearest double, which lets a sample written
        // in full come back unchanged. A number too large for a double, such as 1e999, reports an
        // error and is declined.
        const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, value);
        if (error != std::errc() || end != text_.data() + at_) return std::nullopt;
        return value;
    }

    // A string with no escapes but "\/", "\\" and "\"" and no control characters; anything else is not handled.
    std::optional<std::string> string() {
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
        std::string out;
        // Starts behind the opening quote and returns with the position just behind the closing
        // one; text that ends before a closing quote leaves the loop and gives nothing.
        for (++at_; at_ < text_.size();) {
            const char c = text_[at_++];
            if (c == '"') return out;
            // Where char is signed, the bytes of non-ASCII UTF-8 text are negative; without the
            // cast they would count as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c == '\\') {
                if (at_ >= text_.size()) return std::nullopt;
                const char escaped = text_[at_++];
                if (escaped != '/' && escaped != '\\' && escaped != '"') return std::nullopt;
                out += escaped;
            } else {
                out += c;
            }
        }
        return std::nullopt;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    // Asks for at least one digit, which is what turns away "1." and "2e".
    bool digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
        return at_ > start;
    }
    void skipSpace() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

std::optional<std::vector<double>> scanNumberArray(ArrayScanner& scanner, bool integersOnly, std::size_t expected = 0) {
    std::vector<double> values;
    values.reserve(expected);
    if (!scanner.consume('[')) return std::nullopt;
    // The empty array is settled here, so the loop can insist on a number after each comma, and
    // "[1,]" is declined.
    if (scanner.consume(']')) return values;
    do {
        const auto value = scanner.number(integersOnly);
        if (!value) return std::nullopt;
        values.push_back(*value);
    } while (scanner.consume(','));
    if (!scanner.consume(']')) return std::nullopt;
    return values;
}

std::optional<std::vector<double>> quickSamples(std::string_view json) {
    ArrayScanner scanner(json);
    // Samples this program writes take 2 to 24 characters each; reserving for 16 saves most regrowth.
    auto values = scanNumberArray(scanner, false, json.size() / 16 + 1);
    // A good array with something behind it, as in "[1] 2", is declined as a whole and not
    // accepted for its first part.
    if (!values || !scanner.atEnd()) return std::nullopt;
    return values;
}

// Takes integers only, so a level written as 12.0 goes to the full parser. The length of the inner
// arrays is not looked at here; decodeControlPoints checks it, so both routes report a short one
// with the same message.
std::optional<std::vector<std::vector<double>>> quickPoints(std::string_view json) {
    ArrayScanner scanner(json);
    std::vector<std::vector<double>> arrays;
    if (!scanner.consume('[')) return std::nullopt;
    if (!scanner.consume(']')) {
        do {
            auto inner = scanNumberArray(scanner, true);
            if (!inner) return std::nullopt;
            arrays.push_back(std::move(*inner));
        } while (scanner.consume(','));
        if (!scanner.consume(']')) return std::nullopt;
    }
    if (!scanner.atEnd()) return std::nullopt;
    return arrays;
}

// The fields as encodeFields writes them: objects of exactly "key", "label", "source" and "value", in that order,
// with a known source. Any other shape is left to the full parser, which reads it or says what is wrong.
std::optional<std::vector<PrintCondition::Field>> quickFields(std::string_view json) {
    ArrayScanner scanner(json);
    std::vector<PrintCondition::Field> fields;
    if (!scanner.consume('[')) return std::nullopt;
    if (!scanner.consume(']')) {
        do {
            if (!scanner.consume('{')) return std::nullopt;
            std::optional<std::string> values[4];
            constexpr std::string_view names[4] = {"key", "label", "source", "value"};
            for (std::size_t index = 0; index < 4; ++index) {
                if (index > 0 && !scanner.consume(',')) return std::nullopt;
                // An empty optional is unequal to any name, so an unreadable key and a wrong key
                // leave by the same way.
                if (scanner.string() != names[index] || !scanner.consume(':')) return std::nullopt;
                values[index] = scanner.string();
                if (!values[index]) return std::nullopt;
            }
            if (!scanner.consume('}')) return std::nullopt;
            const auto source = fieldSourceFromRawValue(*values[2]);
            if (!source) return std::nullopt;
            // The text has "source" before "value", in sorted order, but the record takes the
            // value before the source; hence index 3 comes ahead of the converted index 2.
            fields.push_back({std::move(*values[0]), std::move(*values[1]), std::move(*values[3]), *source});
        } while (scanner.consume(','));
        if (!scanner.consume(']')) return std::nullopt;
    }
    if (!scanner.atEnd()) return std::nullopt;
    return fields;
}

// A level as an int; values beyond int are pinned to its ends, which lie outside every grid and are refused there.
int clampedLevel(long long value) {
    // A plain cast could wrap a huge number into an ordinary level: 4294967296 would become 0.
    if (value < INT_MIN) return INT_MIN;
    if (value > INT_MAX) return INT_MAX;
    return static_cast<int>(value);
}

// The index counts from 0: in [[0,0],[5]] the short entry is reported as control point 1.
std::string tooFewNumbers(std::size_t index) {
    return "control point " + platform::formatInteger(static_cast<long long>(index)) + " has fewer than two numbers";
}

}  // namespace

std::string encodeFields(const std::vector<PrintCondition::Field>& fields) {
    // The writer escapes "/" as "\/", as the encoder that wrote the first ledgers did; readers accept both.
    platform::JsonEncodeOptions options;
    options.escapeSlashes = true;
    return platform::encodeJson(toJson(fields), options);
}

std::string encodeSamples(const SampledCorrectionCurve& curve) {
    platform::Json array = platform::Json::array();
    for (double sample : curve.samples()) array.push_back(sample);
    return platform::encodeJson(array);
}

std::string encodePoints(const PointCurve& points) {
    platform::Json array = platform::Json::array();
    for (const ControlPoint& point : points.points())
        array.push_back(platform::Json::array({point.input, point.output}));
    return platform::encodeJson(array);
}

std::vector<PrintCondition::Field> decodeFields(std::string_view json) {
    if (auto fields = quickFields(json)) return std::move(*fields);
    return fieldsFromJson(platform::parseJson(json));
}

std::vector<double> decodeSampleValues(std::string_view json) {
    if (auto values = quickSamples(json)) return std::move(*values);
    const platform::Json parsed = platform::parseJson(json);
    std::vector<double> values;
    for (const platform::Json& item : platform::json::asArray(parsed, "samples_json"))
        values.push_back(platform::json::asDouble(item, "samples_json"));
    return values;
}

std::vector<ControlPoint> decodeControlPoints(std::string_view json) {
    std::vector<ControlPoint> points;
    if (const auto arrays = quickPoints(json)) {
        for (std::size_t index = 0; index < arrays->size(); ++index) {
            const auto& numbers = (*arrays)[index];
            if (numbers.size() < 2) throw platform::JsonError(tooFewNumbers(index));
            // Integer text read exactly as a double; anything beyond int is out of every grid anyway.
            const auto level = [](double value) {
                return value < static_cast<double>(INT_MIN)   ? INT_MIN
                       : value > static_cast<double>(INT_MAX) ? INT_MAX
                                                              : static_cast<int>(value);
            };
            points.push_back({level(numbers[0]), level(numbers[1])});
        }
        return points;
    }
    const platform::Json parsed = platform::parseJson(json);
    std::size_t index = 0;
    for (const platform::Json& item : platform::json::asArray(parsed, "points_json")) {
        const platform::Json& numbers = platform::json::asArray(item, "points_json");
        if (numbers.size() < 2) throw platform::JsonError(tooFewNumbers(index));
        // Converts the whole inner array, so a third number, though not used, still has to pass
        // asInteger.
        std::vector<int> levels;
        for (const platform::Json& number : numbers)
            levels.push_back(clampedLevel(platform::json::asInteger(number, "points_json")));
        points.push_back({levels[0], levels[1]});
        ++index;
    }
    return points;
}

// Kept as text because SQLite's integers are signed 64-bit, and a seed of 2^63 or more would not
// fit.
std::string encodeSeed(std::uint64_t seed) {
    return std::to_string(seed);
}

std::optional<std::uint64_t> decodeSeed(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // Catches a lone "+", in which the digit check below would find nothing to refuse.
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With only digits left, the failure to expect is overflow: 18446744073709551615 is accepted,
    // 18446744073709551616 is not.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace LedgerColumns

}  // namespace ledger
