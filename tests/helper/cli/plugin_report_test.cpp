/*
 * Pins down the text form of a report, in which each line is a key name, an equals sign and an
 * escaped value. Encoding writes the present keys in their fixed order and escapes the values;
 * decoding splits the text into lines, cuts each at its first equals sign, skips unknown keys and
 * unescapes the rest. The tests cover the key names first, then each direction alone, and finally
 * both together, where carriage returns are the one thing lost from the values tried.
 */
#include "helper/cli/plugin_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace cli;

namespace {

using PluginReport::Key;
using PluginReport::Report;

TEST(PluginReportKeys, TwentyEightNamesInOutputOrderReadBackExactly) {
    const auto& keys = PluginReport::allCases();
    // Stops the test on a wrong count, because the lines below index fixed positions.
    ASSERT_EQ(keys.size(), 28u);
    EXPECT_EQ(PluginReport::rawValue(keys.front()), "status");
    EXPECT_EQ(PluginReport::rawValue(keys[4]), "report");
    EXPECT_EQ(PluginReport::rawValue(keys[13]), "uncorrectedPresetName");
    EXPECT_EQ(PluginReport::rawValue(keys.back()), "presetFolderPath");
    for (const Key key : keys) {
        EXPECT_EQ(PluginReport::keyFromRawValue(PluginReport::rawValue(key)), key) << PluginReport::rawValue(key);
    }
    // The list ascends in the order of the Key values themselves, so comparing two keys agrees
    // with their place in the output.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Names match exactly: a capital, a trailing space or a missing capital is enough to make a
    // key unknown.
    for (const char* name : {"Status", "status ", "", "presetfolderpath", "unknown"}) {
        EXPECT_FALSE(PluginReport::keyFromRawValue(name).has_value()) << name;
    }
}

struct EncodeCase {
    const char* title;
    Report report;
    std::string encoded;
};

TEST(PluginReportEncode, WritesPresentKeysInOutputOrderWithEscapedValues) {
    // Line feeds separate the lines, with none after the last. A backslash is doubled, so the path
    // C:\new is not read back as a line feed. Carriage returns are dropped, which turns CR LF into
    // a single escaped feed. One literal is split before its d because a hex escape would
    // otherwise swallow that letter.
    const std::vector<EncodeCase> cases = {
        {"order is the key order, not insertion",
         {{Key::presetFolderPath, "p"}, {Key::status, "ok"}},
         "status=ok\npresetFolderPath=p"},
        {"empty report", {}, ""},
        {"empty value", {{Key::error, ""}}, "error="},
        {"equals sign unchanged", {{Key::report, "a=b=c"}}, "report=a=b=c"},
        {"line feed", {{Key::report, "one\ntwo"}}, "report=one\\ntwo"},
        {"backslash and n", {{Key::report, "C:\\new"}}, "report=C:\\\\new"},
        {"CR LF", {{Key::report, "one\r\ntwo"}}, "report=one\\ntwo"},
        {"lone CR", {{Key::report, "one\rtwo\r"}}, "report=onetwo"},
        {"other breaks are not escaped",
         {{Key::report,
           "a\vb\fc\xC2\x85"
           "d"}},
         "report=a\vb\fc\xC2\x85"
         "d"},
        {"three keys",
         {{Key::helperPath, "/x"}, {Key::helperVersion, "0.1"}, {Key::status, "ok"}},
         "status=ok\nhelperVersion=0.1\nhelperPath=/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(PluginReport::encode(c.report), c.encoded) << c.title;
}

TEST(PluginReportEncode, FailureIsTheTwoLineErrorReport) {
    EXPECT_EQ(PluginReport::failure("two\nlines"), "status=error\nerror=two\\nlines");
    EXPECT_EQ(PluginReport::failure(""), "status=error\nerror=");
    // All four line feeds of the message are escaped, so the one that remains separates the status
    // line from the error line.
    const std::string multi = PluginReport::failure("a\nb\r\nc\n\n");
    EXPECT_EQ(std::count(multi.begin(), multi.end(), '\n'), 1) << multi;
}

TEST(PluginReportEscaping, EscapeAndUnescape) {
    struct Case {
        std::string escaped;
        std::string value;
    };
    // Reading goes from left to right: a backslash before n gives a line feed, before another
    // character it gives that character, and at the very end it vanishes. Two backslashes and an n
    // are therefore a backslash followed by a plain n.
    const std::vector<Case> unescapes = {
        {"\\t", "t"},
        {"abc\\", "abc"},
        {"\\", ""},
        {"\\n", "\n"},
        {"\\\\n", "\\n"},
        {"\\\\\\n", "\\\n"},
        {"\\\xC3\xA9", "\xC3\xA9"},  // an escaped "é" stands for itself
        {"a=b", "a=b"},
        {"", ""},
    };
    for (const auto& c : unescapes) EXPECT_EQ(PluginReport::unescape(c.escaped), c.value) << c.escaped;

    EXPECT_EQ(PluginReport::escape("\\n"), "\\\\n");
    EXPECT_EQ(PluginReport::escape("\r\n"), "\\n");
    // Backslashes must not be doubled after feeds are replaced: that would also double the one
    // belonging to the new \n and give five characters instead of four.
    EXPECT_EQ(PluginReport::escape("\\\n"), "\\\\\\n");

    // Unescaping an escaped text gives the text back without its carriage returns.
    for (const std::string value : {"", "\\", "\\\\n", "a\r\nb\rc\n", "\n\xCC\x81", "x\\\xCC\x81", "=\\=\n="}) {
        std::string withoutCR = value;
        std::erase(withoutCR, '\r');
        EXPECT_EQ(PluginReport::unescape(PluginReport::escape(value)), withoutCR) << value;
    }
}

struct DecodeCase {
    const char* title;
    std::string text;
    Report report;
};

TEST(PluginReportDecode, ReadsKnownKeysAndSkipsTheRest) {
    // A line that cannot be used is skipped without spoiling its neighbours, and of a repeated key
    // the later value stays. Only the first equals sign splits, so further ones belong to the
    // value, as do trailing spaces.
    const std::vector<DecodeCase> cases = {
        {"empty", "", {}},
        {"last of two lines wins", "status=ok\nstatus=error", {{Key::status, "error"}}},
        {"unknown key and no equals skipped", "nonsense=1\nstatus\nStatus=x\nreport=r", {{Key::report, "r"}}},
        {"empty key skipped", "=value\nerror=e", {{Key::error, "e"}}},
        {"empty lines skipped", "\n\n\nstatus=ok\n\n", {{Key::status, "ok"}}},
        {"split at first equals", "report=a=b=", {{Key::report, "a=b="}}},
        {"empty value", "error=", {{Key::error, ""}}},
        {"value unescaped", "report=one\\ntwo\\\\n\\t", {{Key::report, "one\ntwo\\nt"}}},
        {"trailing space belongs to the value", "status=ok ", {{Key::status, "ok "}}},
    };
    for (const auto& c : cases) EXPECT_EQ(PluginReport::decode(c.text), c.report) << c.title;
}

TEST(PluginReportDecode, SplitsAtEveryLineBreakCharacter) {
    for (const std::string lineBreak : {"\n", "\v", "\f", "\r", "\r\n", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        // The break at the end leaves at most an empty line, which is skipped.
        const Report decoded = PluginReport::decode("status=ok" + lineBreak + "report=r" + lineBreak);
        EXPECT_EQ(decoded, (Report{{Key::status, "ok"}, {Key::report, "r"}})) << testing::PrintToString(lineBreak);
    }
    // Pieces of those characters are not breaks.
    EXPECT_EQ(PluginReport::decode("report=\xC2\xA0\xE2\x80\xA7"), (Report{{Key::report, "\xC2\xA0\xE2\x80\xA7"}}));
    // The text ends after the first byte of a two-byte break, and that byte must stay in the
    // value.
    EXPECT_EQ(PluginReport::decode("report=\xC2"), (Report{{Key::report, "\xC2"}}));
}

TEST(PluginReportDecode, DecodingAnEncodedReportGivesItBackWithoutCarriageReturns) {
    Report report;
    const std::vector<std::string> values = {
        "", "=", "a=b", "\\", "\\n", "line one\nline two", "crlf\r\nend\r", "é and e\xCC\x81", "\n", "\n\xCC\x81",
    };
    std::size_t index = 0;
    // The ten values are dealt out in turn over the 28 keys, so each is used at least twice.
    for (const Key key : PluginReport::allCases()) report[key] = values[index++ % values.size()];

    Report expected = report;
    for (auto& [key, value] : expected) std::erase(value, '\r');
    EXPECT_EQ(PluginReport::decode(PluginReport::encode(report)), expected);
}

}  // namespace
