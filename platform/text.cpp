/*
 * Offers text operations on UTF-8 strings, mostly through ICU. Case mapping and normalization
 * convert to ICU's UTF-16 strings and back, while trimming, validation, repair and decoding walk
 * the bytes one code point at a time. Cluster functions share one iteration template, and both
 * comparisons share one collator cache and a byte tie-break. Break iterators and collators are
 * cached per thread, so callers need no locking. ICU failures surface as runtime_error, except in
 * a comparison, which falls back to the bytes.
 */
#include "platform/text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace platform {

namespace {

// ICU takes 32-bit signed lengths. A text above 2147483647 bytes throws here, before the cast
// could turn its size into a wrong or negative length.
int32_t length32(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long for ICU");
    return static_cast<int32_t>(text.size());
}

// ICU puts U+FFFD in place of invalid UTF-8, so functions that pass through here do not return
// broken bytes unchanged.
icu::UnicodeString toICU(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length32(text)));
}

std::string fromICU(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Calls f(begin, end) for each grapheme cluster, as byte offsets into the UTF-8 text. Break iterators are
// not safe to share between threads, so each thread keeps its own.
template <class F>
void forEachCluster(std::string_view text, F&& f) {
    if (text.empty()) return;
    // Being local to a template, this is one iterator per thread for each type of F. A callback
    // must not start the same iteration again, as that would move the iterator under the outer
    // loop.
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    UErrorCode status = U_ZERO_ERROR;
    if (!iterator) {
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            // Dropping the failed iterator makes the next call try again.
            iterator.reset();
            throw std::runtime_error(std::string("ICU break iterator unavailable: ") + u_errorName(status));
        }
    }
    std::unique_ptr<UText, decltype(&utext_close)> utext(utext_openUTF8(nullptr, text.data(), length32(text), &status),
                                                         &utext_close);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU text unavailable: ") + u_errorName(status));
    // Offsets reported over a UTF-8 UText are byte offsets, so invalid bytes stay in their cluster.
    iterator->setText(utext.get(), status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU break iteration failed: ") + u_errorName(status));
    struct Detach {  // the iterator must not keep pointing into the caller's text
        icu::BreakIterator& it;
        ~Detach() {
            // Static because the iterator goes on referring to this string after the function
            // returns. The guard is declared after utext, so it runs first, also when f throws,
            // and the iterator lets go before the text is closed.
            static const icu::UnicodeString empty;
            it.setText(empty);
        }
    } detach{*iterator};
    // Each boundary ends one cluster and starts the next. For "e", U+0301, "x" (1 + 2 + 1 bytes)
    // the calls are f(0, 3) and f(3, 4).
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next())
        f(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
}

// Moves begin forward and end backward over whole code points, then copies what lies between. With
// white space as the predicate, the bytes 20 C2 A0 61 20 move begin from 0 to 1 to 3 and end from
// 5 to 4, which leaves "a".
template <class Predicate>
std::string trimmed(std::string_view text, Predicate isTrimmed) {
    const auto length = length32(text);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // An invalid sequence decodes to a negative value; it stops the trimming and stays in the
        // result.
        if (c < 0 || !isTrimmed(static_cast<char32_t>(c))) break;
        begin = next;
    }
    int32_t end = length;
    // The backward scan stops at begin, so a text made up wholly of trimmed characters gives an
    // empty string.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !isTrimmed(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// The instance belongs to ICU and is shared, so it must not be deleted.
const icu::Normalizer2& normalizer(bool composed) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n =
        composed ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !n)
        throw std::runtime_error(std::string("ICU normalizer unavailable: ") + u_errorName(status));
    return *n;
}

icu::UnicodeString normalized(const icu::UnicodeString& text, bool composed) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = normalizer(composed).normalize(text, status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU normalization failed: ") + u_errorName(status));
    return out;
}

// The second range lies above U+FFFF, so pass whole code points, not single UTF-16 units.
bool isVariationSelector(UChar32 c) {
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// The collation locale from the environment, in POSIX precedence: "de_DE.UTF-8" -> "de_DE";
// "C", "POSIX" or nothing -> the root order.
std::string collationLocaleName() {
    // The first variable that is set and not empty decides: LC_ALL=C gives the root order even
    // when LANG names a language.
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string locale(value);
        // Cuts the codeset and the modifier, so "C.UTF-8" also ends up as "C" below. Without
        // either mark, find_first_of returns npos and the whole name stays.
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale == "C" || locale == "POSIX") return "";
        return locale;
    }
    return "";
}

// Collators are built per thread and rebuilt when the environment names another locale. `numeric` orders runs
// of digits by their value ("Printer 9" before "Printer 10"), as file managers list names.
const icu::Collator& collator(bool numeric) {
    // Slot 0 holds the plain collator and slot 1 the numeric one, each with the locale name it was
    // built for. The returned reference lasts until a call on the same thread finds another name
    // for that slot.
    thread_local std::string cachedName[2];
    thread_local std::unique_ptr<icu::Collator> cached[2];
    const std::string name = collationLocaleName();
    const int slot = numeric ? 1 : 0;
    if (!cached[slot] || name != cachedName[slot]) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = name.empty() ? icu::Locale::getRoot() : icu::Locale::createCanonical(name.c_str());
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !made) {
            // A locale that ICU cannot serve falls back to the root order; just a failure of the
            // root collator throws.
            status = U_ZERO_ERROR;
            made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
            if (U_FAILURE(status) || !made)
                throw std::runtime_error(std::string("ICU collator unavailable: ") + u_errorName(status));
        }
        // Secondary strength ignores case but not accents: "a" and "A" tie, "a" and "á" do not.
        made->setStrength(icu::Collator::SECONDARY);
        if (numeric) {
            status = U_ZERO_ERROR;
            made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        }
        cached[slot] = std::move(made);
        // Stores the requested name even after the fallback, so a locale that failed is not tried
        // again on each comparison.
        cachedName[slot] = name;
    }
    return *cached[slot];
}

int compareWith(const icu::Collator& collator, std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult order =
        collator.compareUTF8(icu::StringPiece(a.data(), length32(a)), icu::StringPiece(b.data(), length32(b)), status);
    if (U_SUCCESS(status) && order != UCOL_EQUAL) return order == UCOL_LESS ? -1 : 1;
    // Equal to the collator (or it failed): the bytes decide, so distinct texts never compare equal.
    const int bytes = a.compare(b);
    // Reduces the result to -1, 0 or 1. "abc" and "ABC" tie in the collator, then 0x61 against
    // 0x41 gives 1.
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

}  // namespace

std::size_t graphemeCount(std::string_view text) {
    std::size_t count = 0;
    forEachCluster(text, [&](std::size_t, std::size_t) { ++count; });
    return count;
}

std::vector<std::string> graphemeClusters(std::string_view text) {
    std::vector<std::string> clusters;
    forEachCluster(text,
                   [&](std::size_t begin, std::size_t end) { clusters.emplace_back(text.substr(begin, end - begin)); });
    return clusters;
}

bool isWhitespace(char32_t c) {
    // Tab is a control character in Unicode, not a space separator, so the category test below
    // would miss it.
    if (c == U'\t') return true;
    if (c > 0x10FFFF) return false;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t c) {
    // These need listing because Unicode puts them in the control, line separator and paragraph
    // separator categories.
    return isWhitespace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string trimWhitespace(std::string_view text) {
    return trimmed(text, isWhitespace);
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    return trimmed(text, isWhitespaceOrNewline);
}

// Works on bytes, which is correct for UTF-8 because neither byte occurs inside a multi-byte
// character. "  a b\t" has first 2 and last 4, so 3 bytes remain: "a b".
std::string trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::string uppercased(std::string_view text) {
    // The root locale keeps the result independent of the user's language; "i" becomes "I" even
    // under a Turkish environment.
    return fromICU(toICU(text).toUpper(icu::Locale::getRoot()));
}

std::string lowercased(std::string_view text) {
    return fromICU(toICU(text).toLower(icu::Locale::getRoot()));
}

std::string foldAccents(std::string_view text) {
    // Decomposing splits U+00E9 into "e" and U+0301, so the accent can be dropped on its own. The
    // final composition rejoins what was split but kept, such as Hangul syllables.
    const icu::UnicodeString decomposed = normalized(toICU(text), false);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // Variation selectors are non-spacing marks too, but they choose how an emoji looks: keep them.
        if (u_charType(c) != U_NON_SPACING_MARK || isVariationSelector(c)) kept.append(c);
        // Advances by two units for a code point above U+FFFF, otherwise by one.
        i += U16_LENGTH(c);
    }
    return fromICU(normalized(kept, true));
}

std::string toNFC(std::string_view text) {
    return fromICU(normalized(toICU(text), true));
}

std::string toNFD(std::string_view text) {
    return fromICU(normalized(toICU(text), false));
}

std::string repairUTF8(std::string_view bytes) {
    // Almost all text is already valid: one scan and one copy instead of rebuilding it code point by code point.
    if (isValidUTF8(bytes)) return std::string(bytes);
    // Valid sequences are copied byte for byte and invalid ones replaced: 61 FF 62 becomes 61 EF
    // BF BD 62. The result can therefore outgrow the reserved size.
    std::string out;
    out.reserve(bytes.size());
    const auto length = length32(bytes);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(data, i, length, c);
        if (c < 0)
            out += "\xEF\xBF\xBD";  // U+FFFD for each maximal invalid subsequence
        else
            out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
    return out;
}

bool isValidUTF8(std::string_view bytes) {
    const auto length = length32(bytes);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT also rejects overlong forms and encoded surrogates, so ED A0 80 is invalid.
        U8_NEXT(data, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::u32string toUTF32(std::string_view text) {
    std::u32string out;
    const auto length = length32(text);
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(data, i, length, c);
        out += c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
    }
    return out;
}

std::string toUTF8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        // Surrogates and values above U+10FFFF are replaced first, because U8_APPEND_UNSAFE checks
        // nothing and the buffer holds just four bytes.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        uint8_t buffer[4];
        int32_t n = 0;
        U8_APPEND_UNSAFE(buffer, n, static_cast<UChar32>(c));
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    return out;
}

int localizedCompare(std::string_view a, std::string_view b) {
    return compareWith(collator(false), a, b);
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    return compareWith(collator(true), a, b);
}

std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // A separator at the end leaves start equal to the size, which gives one last empty piece that
    // is skipped; start then passes the size and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Empty items keep their separators: "a", "" and "b" joined with "," give "a,,b", which
// splitDroppingEmpty would not turn back into three items.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index > 0) text += separator;
        text += items[index];
    }
    return text;
}

}  // namespace platform
