/*
 * Checks what the helper's commands share: taking options and flags, ending with a message and a
 * status, reading the day, wrapping prose, the fixed texts and the search for an sRGB profile.
 * Most command tests run a CommandContext inside a Harness that captures both output streams, and
 * exitStatusOf turns the ExitRequest that ends a command into a status to compare. Options and
 * flags are removed from one argument list as they are taken, so the order of the calls decides
 * what is left. The profile tests replace process-wide root paths and reset them after each test.
 */
#include "helper/cli/front_end.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace cli;

namespace {

using namespace std::chrono;
using PluginReport::Key;

// A step that fails the way a full disk does.
int diskFull() {
    throw std::runtime_error("disk full");
}

// The status a call ends the program with; a call that returns is a test failure.
int exitStatusOf(const std::function<void()>& call) {
    // Catches ExitRequest alone, so any other exception travels on and fails the test under its
    // own message. The -1 at the end matches no status expected here, so a call that returns also
    // fails the caller's comparison.
    try {
        call();
    } catch (const cli::ExitRequest& exit) {
        return exit.status();
    }
    ADD_FAILURE() << "the call returned instead of ending the program";
    return -1;
}

// A base class of Harness because bases are built before members: the context receives references
// to out and err, which must already exist by then.
struct Streams {
    std::ostringstream out;
    std::ostringstream err;
};

// A context whose arguments are `arguments`, started as "pellor-lr".
struct Harness : Streams {
    explicit Harness(std::vector<std::string> arguments)
        : context([&] {
              // The program name goes in front because the context takes the first element as
              // programPath. Without it, the first real argument would be lost to the path.
              arguments.insert(arguments.begin(), "pellor-lr");
              return cli::CommandContext(std::move(arguments), out, err);
          }()) {}
    cli::CommandContext context;
};

TEST(CommandContext, KeepsTheProgramPathApartFromTheArguments) {
    Streams streams;
    cli::CommandContext context({"/opt/bin/pellor-lr", "preflight", "--plugin"}, streams.out, streams.err);
    EXPECT_EQ(context.programPath, "/opt/bin/pellor-lr");
    EXPECT_EQ(context.arguments, (std::vector<std::string>{"preflight", "--plugin"}));
    // No working directory is passed in, so the context has to find one itself.
    EXPECT_FALSE(context.cwd.empty());

    // With no elements at all there is not even a program name, and the context must give an empty
    // path instead of reading a first element.
    cli::CommandContext empty({}, streams.out, streams.err);
    EXPECT_EQ(empty.programPath, "");
    EXPECT_TRUE(empty.arguments.empty());
}

TEST(CommandContext, OptionTakesTheFirstExactMatchAndTheArgumentAfterIt) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> value;
        // What must remain once the option and its value have been removed, in the original order.
        std::vector<std::string> left;
    };
    // The argument after the name is the value whatever it looks like, so "--install" and the
    // empty string both count. Only the first match is handled per call: in "--out x --out" the
    // call returns x and leaves the second "--out", which has no value, without an error.
    const std::vector<Case> cases = {
        {{"a.pdx", "--out", "folder"}, "folder", {"a.pdx"}},
        {{"--out", "--install"}, "--install", {}},
        {{"--out", "x", "b", "--out", "y"}, "x", {"b", "--out", "y"}},
        {{"--out", ""}, "", {}},
        {{"--out", "x", "--out"}, "x", {"--out"}},
        {{"a.pdx"}, std::nullopt, {"a.pdx"}},
        {{}, std::nullopt, {}},
        // Only the exact spelling: no other case, no single hyphen, no joined value, no prefix.
        {{"--Out", "1", "-out", "2", "--out=3", "--outer", "4"},
         std::nullopt,
         {"--Out", "1", "-out", "2", "--out=3", "--outer", "4"}},
    };
    for (const auto& c : cases) {
        Harness harness(c.arguments);
        EXPECT_EQ(harness.context.option("out"), c.value) << testing::PrintToString(c.arguments);
        EXPECT_EQ(harness.context.arguments, c.left) << testing::PrintToString(c.arguments);
        EXPECT_EQ(harness.out.str() + harness.err.str(), "");
    }
}

TEST(CommandContext, AnOptionValueIsTakenBeforeTheFlagItHides) {
    // Order matters here. Asking for the flag first would remove "--install" and leave "--out
    // p.pdx", so the option would then swallow the file name.
    Harness harness({"--out", "--install", "p.pdx"});
    EXPECT_EQ(harness.context.option("out"), "--install");
    EXPECT_FALSE(harness.context.flag("install"));
    EXPECT_EQ(harness.context.arguments, std::vector<std::string>{"p.pdx"});
}

TEST(CommandContext, AnOptionAtTheEndNeedsAValueInEveryMode) {
    // The list with "--plugin" shows that this error does not switch to the plug-in format: it
    // stays prose on err with status 1.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"a.pdx", "--out"}, {"--plugin", "a.pdx", "--out"}, {"--out"}}) {
        Harness harness(arguments);
        EXPECT_EQ(exitStatusOf([&] { harness.context.option("out"); }), 1);
        EXPECT_EQ(harness.err.str(), "error: --out needs a value\n");
        EXPECT_EQ(harness.out.str(), "");
    }
}

TEST(CommandContext, FlagRemovesOnlyItsFirstOccurrence) {
    Harness harness({"--install", "x", "--install"});
    EXPECT_TRUE(harness.context.flag("install"));
    EXPECT_EQ(harness.context.arguments, (std::vector<std::string>{"x", "--install"}));
    EXPECT_TRUE(harness.context.flag("install"));
    EXPECT_FALSE(harness.context.flag("install"));
    // The name is matched with its two hyphens, so the bare argument "x" is not the flag "--x" and
    // stays in the list.
    EXPECT_FALSE(harness.context.flag("x"));
    EXPECT_EQ(harness.context.arguments, std::vector<std::string>{"x"});
}

TEST(CommandContext, EndingACommand) {
    struct Case {
        const char* title;
        std::function<void(cli::CommandContext&)> call;
        std::string out;
        std::string err;
        int status;
    };
    // Prose failures go to err with status 1, while plug-in failures go to out as status=error
    // with status 0. Line breaks inside a plug-in value are written as a backslash and an n, which
    // keeps each pair on one line: "two\nlines" must not spill into a second line.
    const std::vector<Case> cases = {
        {"fail", [](auto& c) { c.fail("no such file: a.pdx"); }, "", "error: no such file: a.pdx\n", 1},
        {"failFor prose", [](auto& c) { c.failFor(false, "m"); }, "", "error: m\n", 1},
        {"failFor plug-in", [](auto& c) { c.failFor(true, "two\nlines"); }, "status=error\nerror=two\\nlines\n", "", 0},
        {"emitForPlugin",
         [](auto& c) {
             // The status is given second but printed first, so the output order does not follow
             // the order of the pairs passed in.
             c.emitForPlugin({{Key::presetFolderPath, "p"}, {Key::status, "ok"}});
         },
         "status=ok\npresetFolderPath=p\n", "", 0},
        {"emitForPlugin empty", [](auto& c) { c.emitForPlugin({}); }, "\n", "", 0},
        {"attempt", [](auto& c) { c.attempt("could not write: ", diskFull); }, "",
         "error: could not write: disk full\n", 1},
        {"attempt, reason alone", [](auto& c) { c.attempt("", diskFull); }, "", "error: disk full\n", 1},
        {"attemptFor prose", [](auto& c) { c.attemptFor(false, "could not write: ", diskFull); }, "",
         "error: could not write: disk full\n", 1},
        {"attemptFor plug-in", [](auto& c) { c.attemptFor(true, "could not write: ", diskFull); },
         "status=error\nerror=could not write: disk full\n", "", 0},
        {"an ending inside an attempt passes on",
         [](auto& c) { c.attempt("never shown: ", [] { throw cli::ExitRequest(3); }); }, "", "", 3},
    };
    for (const auto& c : cases) {
        Harness harness({});
        EXPECT_EQ(exitStatusOf([&] { c.call(harness.context); }), c.status) << c.title;
        EXPECT_EQ(harness.out.str(), c.out) << c.title;
        EXPECT_EQ(harness.err.str(), c.err) << c.title;
    }

    // The calls to say return instead of ending the program, and each adds a line break, so an
    // empty text gives a blank line.
    Harness harness({});
    harness.context.say("wrote a.xmp");
    harness.context.say("");
    EXPECT_EQ(harness.out.str(), "wrote a.xmp\n\n");
}

TEST(CommandContext, ExitRequestIsNotCaughtAsAStandardException) {
    Harness harness({});
    bool caughtAsStandard = false;
    EXPECT_EQ(exitStatusOf([&] {
                  // Command code may wrap its steps in a handler for std::exception. If
                  // ExitRequest derived from it, this handler would swallow the ending, the lambda
                  // would return normally and exitStatusOf would report -1 instead of 1.
                  try {
                      harness.context.fail("x");
                  } catch (const std::exception&) {
                      caughtAsStandard = true;
                  }
              }),
              1);
    EXPECT_FALSE(caughtAsStandard);
}

TEST(CommandContext, AttemptGivesTheValueOfAStepThatSucceeds) {
    Harness quiet({});
    EXPECT_EQ(quiet.context.attempt("could not count: ", [] { return 42; }), 42);
    // Plug-in mode changes only how a failure is reported: a step that succeeds prints nothing and
    // hands its value back, here a string.
    EXPECT_EQ(quiet.context.attemptFor(true, "could not count: ", [] { return std::string("7"); }), "7");
    EXPECT_EQ(quiet.out.str() + quiet.err.str(), "");
}

TEST(LookUp, AnUnreadableRecordCountsAsAbsent) {
    EXPECT_EQ(cli::lookUp([] { return std::optional<int>(7); }), 7);
    EXPECT_EQ(cli::lookUp([] { return std::optional<int>(); }), std::nullopt);
    EXPECT_EQ(cli::lookUp([]() -> std::optional<int> { throw std::runtime_error("database is locked"); }),
              std::nullopt);
    // A request to end the program is not a failed read, so lookUp must let it through instead of
    // turning it into an absent record.
    EXPECT_EQ(exitStatusOf([] { cli::lookUp([]() -> std::optional<int> { throw cli::ExitRequest(1); }); }), 1);
}

TEST(Today, IsTheLocalDateOfTheClockAndFollowsTZ) {
    struct Case {
        const char* zone;
        sys_seconds moment;
        const char* day;
    };
    // TZ offsets in this form count westwards, so the sign is the reverse of the usual one.
    // EAST-14 is 14 hours ahead of UTC, and 23:30 becomes 13:30 on the next day. WEST+5 is 5 hours
    // behind, and 01:00 on the first of January becomes 20:00 on the last day of the year before.
    const sys_seconds lateEvening = sys_days{2024y / March / 9} + 23h + 30min;
    const std::vector<Case> cases = {
        {"UTC0", lateEvening, "2024-03-09"},
        {"EAST-14", lateEvening, "2024-03-10"},
        {"WEST+5", sys_days{2024y / January / 1} + 1h, "2023-12-31"},
        {"UTC0", sys_days{2001y / May / 7}, "2001-05-07"},
    };
    for (const auto& c : cases) {
        testing_support::ScopedEnv zone("TZ", c.zone);
        EXPECT_EQ(cli::localDay(c.moment), c.day) << c.zone;

        Harness harness({});
        // Replacing the context's clock makes today() repeatable and shows that it reads this
        // clock and applies the zone as localDay does.
        harness.context.clock = [&] { return system_clock::time_point(c.moment); };
        EXPECT_EQ(harness.context.today(), c.day) << c.zone;
    }
    // The free function gets no clock to control, so only the length of a year-month-day text, 10,
    // can be checked.
    EXPECT_EQ(cli::today().size(), 10u);
}

TEST(Wrapped, GreedyWrapCountsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::size_t width;
        std::vector<std::string> lines;
    };
    const std::string longWord(100, 'w');
    const std::string precomposed = "\xC3\xA9";  // é
    const std::string decomposed = "e\xCC\x81";  // e + combining acute
    // Only spaces separate words: runs of them collapse, while tabs and line breaks stay inside a
    // word and count towards its width. A word wider than the limit gets a line of its own and is
    // not split. Width counts what a reader sees: two decomposed letters with a space between them
    // are 7 bytes but 3 characters, so they fit in 3, while three such letters and a space make 4
    // and wrap.
    const std::vector<Case> cases = {
        {"", 76, {}},
        {"   ", 76, {}},
        {"a b", 3, {"a b"}},
        {"a b", 2, {"a", "b"}},
        {longWord, 76, {longWord}},
        {"x " + longWord + " y", 76, {"x", longWord, "y"}},
        {"  aa   bb  ", 76, {"aa bb"}},
        {"aa bb cc", 5, {"aa bb", "cc"}},
        {"one\ntwo three", 7, {"one\ntwo", "three"}},
        {"tab\tstays", 4, {"tab\tstays"}},
        {precomposed + " " + precomposed, 3, {precomposed + " " + precomposed}},
        {decomposed + " " + decomposed, 3, {decomposed + " " + decomposed}},
        {decomposed + decomposed + " " + decomposed, 3, {decomposed + decomposed, decomposed}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::wrapped(c.text, c.width), c.lines) << testing::PrintToString(c.text) << " width " << c.width;
    }

    std::string prose;
    for (int i = 0; i < 60; ++i) prose += "word" + std::to_string(i % 7) + " ";
    // Leaves the width at its default. Each word has 5 characters, so 12 words with their spaces
    // take 71 and a thirteenth would need 77. The 60 words therefore fill 5 lines at a width of
    // 76.
    const auto lines = cli::wrapped(prose);
    std::string joined;
    for (const auto& line : lines) {
        EXPECT_LE(platform::graphemeCount(line), 76u) << line;
        joined += (joined.empty() ? "" : " ") + line;
    }
    // The prose ends with a space that wrapping drops, so one is added back. Equality then proves
    // that no word was lost, repeated or moved.
    EXPECT_EQ(joined + " ", prose);
    EXPECT_GT(lines.size(), 3u);
}

TEST(FrontEndTexts, VersionAndFlipTextsAreExact) {
    EXPECT_EQ(cli::toolVersion, "0.1");
    EXPECT_EQ(cli::flipIsManual,
              "Flip is a separate manual step: Photo > Flip Horizontal. Lightroom keeps flip outside develop "
              "settings, so no preset can flip or unflip a photo \xE2\x80\x94 and a flip stays with the photo when "
              "presets change, so flip back when you return to proofing.");
    EXPECT_EQ(cli::flipIsManualShort,
              "Flip for printing by hand: Photo > Flip Horizontal \xE2\x80\x94 no preset can flip.");
}

TEST(FrontEndTexts, UsageHasNinetyLinesAndTheControlPointLimit) {
    const std::string& usage = cli::usage();
    std::vector<std::string> lines;
    std::stringstream stream(usage);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 90u);
    // std::getline yields the same ninety lines with or without a final line break, so its absence
    // needs a check of its own.
    EXPECT_NE(usage.back(), '\n');
    EXPECT_EQ(usage.size(), 4865u);
    // Lower than the byte count because a character such as the em dash takes three bytes in UTF-8
    // but counts once.
    EXPECT_EQ(platform::graphemeCount(usage), 4853u);
    EXPECT_EQ(lines[0], "pellor-lr \xE2\x80\x94 Lightroom closed-loop linearization helper");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[7], "      --points <n>       control-point limit (default: 16)");
    EXPECT_EQ(lines[89], "  pair per line instead of prose \xE2\x80\x94 the format the Lightroom plugin reads.");
}

// The finder over argyll's real sRGB profile, copied where the roots say the system profiles are.
class EmbeddableSRGBProfile : public testing::Test {
protected:
    static constexpr const char* argyllProfile = "/usr/share/color/argyll/ref/sRGB.icm";

    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so a missing package is reported here and
        // not as a failed search.
        ASSERT_TRUE(std::filesystem::exists(argyllProfile)) << "the argyll package is part of the stack";
        profileBytes = platform::readFile(argyllProfile);
        first = folder.path() / "System/sRGB Profile.icc";
        second = folder.path() / "Library/sRGB.icm";
        platform::RootPaths roots = platform::RootPaths::defaults();
        // Neither path exists yet. Each test calls place() for the candidates it wants to be
        // readable, and the order in this list is the order of preference.
        roots.sRGBProfileCandidates = {first, second};
        platform::Roots::set(roots);
    }
    // Runs even when SetUp stops early, so the replaced roots do not leak into other tests of the
    // same process.
    void TearDown() override { platform::Roots::reset(); }

    void place(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::copy_file(argyllProfile, path);
    }

    platform::TemporaryDirectory folder{"pellor-srgb"};
    std::filesystem::path first;
    std::filesystem::path second;
    std::string profileBytes;
};

TEST_F(EmbeddableSRGBProfile, TakesTheFirstCandidateThatReads) {
    place(first);
    place(second);
    auto profile = cli::embeddableSRGBProfile();
    ASSERT_TRUE(profile.has_value());
    // The name is the file name without its extension. The two candidates have different names
    // because their bytes are identical, so only the name shows which one was taken.
    EXPECT_EQ(profile->name, "sRGB Profile");
    EXPECT_EQ(profile->data, profileBytes);
}

TEST_F(EmbeddableSRGBProfile, FallsBackToTheSecondCandidate) {
    place(second);
    auto profile = cli::embeddableSRGBProfile();
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->name, "sRGB");
    EXPECT_EQ(profile->data, profileBytes);

    // A folder where the first file should be does not read either.
    std::filesystem::create_directories(first);
    profile = cli::embeddableSRGBProfile();
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->name, "sRGB");
}

TEST_F(EmbeddableSRGBProfile, IsAbsentWhenNeitherCandidateReads) {
    // With nothing placed, both files are missing, and the result is an empty optional and not an
    // exception.
    EXPECT_FALSE(cli::embeddableSRGBProfile().has_value());
}

TEST_F(EmbeddableSRGBProfile, DefaultCandidatesFindAnInstalledProfile) {
    // Undoes the replacement made in SetUp, so this test searches the machine's real candidate
    // folders.
    platform::Roots::reset();
    const auto profile = cli::embeddableSRGBProfile();
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->name, "sRGB");
    // An ICC header is 128 bytes long, so a usable profile must be larger. The check is fatal
    // because substr throws when its start lies beyond the end of the data.
    ASSERT_GT(profile->data.size(), 128u);
    EXPECT_EQ(profile->data.substr(36, 4), "acsp");  // the ICC file signature
}

}  // namespace
