/*
 * Converts between absolute local paths and file URLs, refusing whatever does not name a local
 * file. Reading checks the scheme, then query and fragment, then the host, and only then decodes
 * the percent escapes; the first failure throws with the offending text quoted. Writing escapes
 * each byte that the reader would not accept bare, since both directions share one character test.
 * A stored path is therefore absolute and without zero bytes, whichever way it came in.
 */
#include "app/sheet/file_url.h"

#include <cstdint>

namespace sheet {

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// The characters a path may carry unescaped.
bool isPathCharacter(char c) {
    if (isAsciiLetter(c) || isAsciiDigit(c)) return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case ':':
        case '@':
        case '/':
            return true;
        default:
            return false;
    }
}

int hexValue(char c) {
    if (isAsciiDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string shownText(std::string_view text) {
    // The limit counts bytes: 60 are quoted whole, while 61 give the first 60 and "...".
    constexpr std::size_t shown = 60;
    std::string out = "\"";
    out += text.substr(0, shown);
    if (text.size() > shown) out += "...";
    out += '"';
    return out;
}

[[noreturn]] void refuse(std::string_view text, std::string_view why) {
    throw FileURLError(shownText(text) + " " + std::string(why));
}

// Percent-decodes a path; every other character must be one a URL path may hold.
std::string decodedPath(std::string_view whole, std::string_view encoded) {
    std::string path;
    path.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '%') {
            // Both digits must lie inside the text, so "%4" at the end gives -1 here. The low
            // digit is read only after a valid high one, which lets one test below catch every
            // malformed escape.
            const int high = i + 2 < encoded.size() ? hexValue(encoded[i + 1]) : -1;
            const int low = high >= 0 ? hexValue(encoded[i + 2]) : -1;
            if (low < 0) refuse(whole, "is not a valid URL: \"%\" must begin two hexadecimal digits");
            // For "%20" the digits 2 and 0 give 2 << 4 | 0 = 32, a space.
            const char byte = static_cast<char>(high << 4 | low);
            if (byte == '\0') refuse(whole, "names no file: its path holds a zero byte");
            path += byte;
            // Skips the two digits; the loop's own step passes the "%".
            i += 2;
        } else if (isPathCharacter(c)) {
            path += c;
        } else {
            refuse(whole, "is not a valid URL: a URL path cannot hold " +
                              (c == ' ' ? std::string("a space") : shownText(std::string_view(&c, 1))) + " unencoded");
        }
    }
    return path;
}

}  // namespace

FileURL::FileURL(const std::filesystem::path& absolutePath) : path_(absolutePath.native()) {
    if (path_.empty() || path_.front() != '/') throw FileURLError(shownText(path_) + " is not an absolute path");
    if (path_.find('\0') != std::string::npos) throw FileURLError("a file path cannot hold a zero byte");
}

FileURL FileURL::parse(std::string_view text) {
    // The scheme: a letter, then letters, digits, "+", "-" or ".", up to the first ":".
    const std::size_t colon = text.find(':');
    // Requiring a colon past position 0 also keeps text[0] from being read in an empty text.
    bool hasScheme = colon != std::string_view::npos && colon > 0 && isAsciiLetter(text[0]);
    for (std::size_t i = 1; hasScheme && i < colon; ++i) {
        const char c = text[i];
        hasScheme = isAsciiLetter(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
    }
    if (!hasScheme) refuse(text, "is not a file URL: it has no scheme");
    const std::string_view scheme = text.substr(0, colon);
    if (!equalsIgnoringCase(scheme, "file")) {
        refuse(text, "is not a file URL: its scheme is \"" + std::string(scheme) + "\"");
    }

    std::string_view rest = text.substr(colon + 1);
    // Tested before decoding, so an escaped "%3F" still passes as a question mark in a file name.
    if (rest.find_first_of("?#") != std::string_view::npos) {
        refuse(text, "is not a plain file URL: it carries a query or a fragment");
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equalsIgnoringCase(host, "localhost")) {
            refuse(text, "names a file on another machine: its host must be empty or \"localhost\"");
        }
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    if (rest.empty() || rest.front() != '/') refuse(text, "has no absolute path");

    // The root is only a starting value that satisfies the constructor. The replacement needs no
    // second check: it keeps its leading slash, and decoding refuses zero bytes.
    FileURL url(std::filesystem::path("/"));
    url.path_ = decodedPath(text, rest);
    return url;
}

std::optional<FileURL> FileURL::tryParse(std::string_view text) noexcept {
    // Catches every standard exception, so running out of memory also yields an empty result.
    try {
        return parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string FileURL::absoluteString() const {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text = "file://";
    text.reserve(text.size() + path_.size());
    for (const char c : path_) {
        if (isPathCharacter(c)) {
            text += c;
        } else {
            // Where char is signed, a byte such as 0xC3 would be negative and its shift a bad
            // index; unsigned, it gives "%C3".
            const auto byte = static_cast<std::uint8_t>(c);
            text += '%';
            text += hex[byte >> 4];
            text += hex[byte & 0x0F];
        }
    }
    return text;
}

}  // namespace sheet
