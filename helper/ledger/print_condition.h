// A print condition: the named, ordered list of settings that decide how a print comes out, each marked as
// read by the software or entered by hand. Its identity is the SHA-256 of its "key=value" lines and its code
// the first 40 bits of that identity in Crockford's Base32: 8 characters printed in every chart footer and
// typed back by the photographer, forgiving the characters people confuse (I/L/1, O/0).
#pragma once

#include "platform/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledger {

namespace ConditionCode {

inline constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t length = 8;

// encode(ContentHash::identity(canonicalFields)).
std::string make(const std::vector<std::string>& canonicalFields);
// The first 40 bits of a hexadecimal digest as 8 alphabet characters. Stops at the first pair of characters
// that is not a hexadecimal byte, dropping leftover bits: a shorter text gives a shorter code. Never fails.
std::string encode(std::string_view hexDigits);
// Upper-cases (full Unicode), maps I and L to 1 and O to 0, and keeps only alphabet characters.
std::string normalize(std::string_view typed);
// False when the printed text is empty; otherwise whether both normalise to the same text.
bool matches(std::string_view typed, std::string_view printed);

}  // namespace ConditionCode

class PrintCondition {
public:
    enum class FieldSource { machineRead, userDeclared };

    struct Field {
        std::string key;
        std::string label;
        std::string value;
        FieldSource source = FieldSource::userDeclared;

        friend bool operator==(const Field&, const Field&) = default;
    };

    struct Verifiability {
        std::int64_t machineRead = 0;
        std::int64_t userDeclared = 0;

        std::int64_t total() const { return machineRead + userDeclared; }
        // One or two sentences for the photographer about how much of the condition the code can vouch for.
        std::string summary() const;

        friend bool operator==(const Verifiability&, const Verifiability&) = default;
    };

    static constexpr std::string_view footerSeparator = "  -  ";

    PrintCondition(std::string name, std::vector<Field> fields);

    const std::string& name() const { return name_; }
    const std::vector<Field>& fields() const { return fields_; }

    // "key=value" per field, in order; labels, sources and the name take no part.
    std::vector<std::string> canonicalFields() const;
    std::string identity() const;
    std::string code() const;
    Verifiability verifiability() const;

    // "condition CODE  -  curve vN  -  DATE[  -  NOTE]  -  NAME"; an absent or empty note is left out.
    std::string footer(std::int64_t curveVersion, std::string_view date,
                       const std::optional<std::string>& note = std::nullopt) const;
    bool matchesPrintedCode(std::string_view typed) const;

    friend bool operator==(const PrintCondition&, const PrintCondition&) = default;

private:
    std::string name_;
    std::vector<Field> fields_;
};

std::string_view rawValue(PrintCondition::FieldSource source);
std::optional<PrintCondition::FieldSource> fieldSourceFromRawValue(std::string_view rawValue);

// JSON forms. A field is {"key","label","value","source"}; a condition {"name","fields"}. Reading requires
// every key with a string value and a known source; anything else throws platform::JsonError.
platform::Json toJson(const PrintCondition::Field& field);
platform::Json toJson(const std::vector<PrintCondition::Field>& fields);
platform::Json toJson(const PrintCondition& condition);
PrintCondition::Field fieldFromJson(const platform::Json& json);
std::vector<PrintCondition::Field> fieldsFromJson(const platform::Json& json);
PrintCondition conditionFromJson(const platform::Json& json);

}  // namespace ledger
