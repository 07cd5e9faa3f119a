// Every text the built PellorDN carries, read out of the program file itself: the constant data of the
// executable holds each message, title, menu item, tool tip and guidance line written in its code (as UTF-8
// and, for Qt string literals, UTF-16). None may send the user to another system's file manager, colour
// service, mail program or settings panels; the few constants that carry such a word but never reach a reader
// are listed with the reason.
#include "support/platform_words.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The constant data sections of a 64-bit little-endian ELF file (".rodata" and its kin), as byte ranges.
std::vector<std::string_view> constantSections(const std::string& file) {
    const auto read = [&](std::size_t at, std::size_t bytes) -> std::uint64_t {
        if (at + bytes > file.size()) throw std::runtime_error("the program file is cut short");
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value |= std::uint64_t{static_cast<unsigned char>(file[at + i])} << (8 * i);
        return value;
    };
    if (file.size() < 64 || file.compare(0, 4, "\x7f" "ELF") != 0 || file[4] != 2 || file[5] != 1)
        throw std::runtime_error("not a 64-bit little-endian ELF file");
    const std::uint64_t table = read(0x28, 8);
    const std::uint64_t entrySize = read(0x3a, 2);
    const std::uint64_t count = read(0x3c, 2);
    const std::uint64_t namesIndex = read(0x3e, 2);
    const auto header = [&](std::uint64_t index) { return table + index * entrySize; };
    const std::uint64_t names = read(header(namesIndex) + 24, 8);
    std::vector<std::string_view> sections;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string name(file.c_str() + names + read(header(i), 4));
        if (!name.starts_with(".rodata")) continue;
        const std::uint64_t offset = read(header(i) + 24, 8);
        const std::uint64_t size = read(header(i) + 32, 8);
        if (offset + size > file.size()) throw std::runtime_error("section " + name + " lies past the file's end");
        sections.emplace_back(file.data() + offset, size);
    }
    return sections;
}

// The texts in a section: runs of at least four characters between NUL bytes, as UTF-8 and as UTF-16 (only
// characters of the Basic Multilingual Plane, which is all the program's literals use). A UTF-16 run counts as
// text when at least half of it is ASCII, as the program's texts are: other byte pairs of tables and numbers
// read as stray ideographs.
std::set<std::string> textsIn(std::string_view data) {
    std::set<std::string> texts;
    std::string run;
    const auto flush = [&](std::string& text) {
        if (text.size() >= 4) texts.insert(text);
        text.clear();
    };
    for (const char c : data) {
        if (c == '\0' || (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t'))
            flush(run);
        else
            run.push_back(c);
    }
    flush(run);
    for (std::size_t parity = 0; parity < 2; ++parity) {
        std::string wide;
        std::size_t characters = 0, ascii = 0;
        const auto flushWide = [&] {
            if (characters >= 4 && 2 * ascii >= characters) texts.insert(wide);
            wide.clear();
            characters = ascii = 0;
        };
        for (std::size_t at = parity; at + 1 < data.size(); at += 2) {
            const auto unit = static_cast<char16_t>(static_cast<unsigned char>(data[at]) |
                                                    (static_cast<unsigned char>(data[at + 1]) << 8));
            if (unit < 0x20 || (unit >= 0xd800 && unit < 0xe000)) {
                flushWide();
                continue;
            }
            ++characters;
            if (unit < 0x80) {
                ++ascii;
                wide.push_back(static_cast<char>(unit));
            } else if (unit < 0x800) {
                wide.push_back(static_cast<char>(0xc0 | (unit >> 6)));
                wide.push_back(static_cast<char>(0x80 | (unit & 0x3f)));
            } else {
                wide.push_back(static_cast<char>(0xe0 | (unit >> 12)));
                wide.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3f)));
                wide.push_back(static_cast<char>(0x80 | (unit & 0x3f)));
            }
        }
        flushWide();
    }
    return texts;
}

// Constants that carry a listed word and are never shown: each names its use.
const std::map<std::string, std::string>& unreadConstants() {
    static const std::map<std::string, std::string> constants{
        {"AP_ColorSyncColorMatching", "a colour-matching value of the print settings kept in tickets and presets"},
        // The sanitizer build describes each global variable by its name.
        {"macOSRomanHigh", "the name of the table that decodes old Mac Roman text in imported files"},
    };
    return constants;
}

TEST(ProgramTexts, NoTextOfTheProgramSendsTheUserToAnotherSystem) {
    const std::string program = testing_support::readText(PELLOR_APP_EXECUTABLE);
    std::set<std::string> texts;
    for (const std::string_view section : constantSections(program)) texts.merge(textsIn(section));

    // The scan sees the program's texts in both encodings: a plain literal and a Qt string literal.
    const auto holds = [&](std::string_view part) {
        for (const std::string& text : texts)
            if (text.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(holds("Show Test Charts in Files"));
    EXPECT_TRUE(holds("Step Wedges & Targets"));
    EXPECT_TRUE(holds("Printer color profile: none."));

    std::vector<std::string> offending;
    for (const std::string& text : texts) {
        const std::vector<std::string> words = testing_support::foreignWordsIn(text);
        if (words.empty()) continue;
        bool known = false;
        for (const auto& [constant, use] : unreadConstants()) known = known || text.find(constant) != std::string::npos;
        if (!known) offending.push_back(words.front() + " in: " + text.substr(0, 300));
    }
    std::string list;
    for (const std::string& line : offending) list += line + "\n";
    EXPECT_TRUE(offending.empty()) << list;
}

TEST(ProgramTexts, TheWordListCatchesWhatItShouldAndNothingElse) {
    struct Case {
        const char* text;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"The report has been revealed in the Finder.", {"Finder"}},
        {"Printer \"P\" is not available on this Mac.", {"this Mac"}},
        {"grant Full Disk Access (System Settings \u25b8 Privacy & Security)",
         {"System Settings", "Full Disk Access", "Privacy & Security"}},
        {"key \u2318R", {"\u2318"}},
        {"No email account is set up in Mail", {"Mail"}},
        {"Vendor option (e.g. EPSON Color Controls) \u2014 not ColorSync", {"ColorSync", "EPSON"}},
        // Neighbouring words are no match.
        {"Email Not Available", {}},
        {"Epson SureColor P900", {}},
        {"Machine, Macintosh-free, Docked", {}},
        {"No file manager answered", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(testing_support::foreignWordsIn(c.text), c.found) << c.text;
}

}  // namespace
