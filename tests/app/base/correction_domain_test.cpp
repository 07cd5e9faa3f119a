/*
 * Checks how a correction curve's domain, positive or negative, is named, converted, marked in a
 * file and remembered per path. The first tests are pure: enum texts and JSON, the flip of a curve
 * between domains, and the marker line found in a curve file's text. The later ones share a
 * fixture with a home folder of its own and go through the standard settings store, some comparing
 * the store's answers with the file on disk. Tables of cases drive the flip, the marker and the
 * damaged settings, so a new edge case usually needs only a new row.
 */
#include "app/base/correction_domain.h"

#include "support/test_support.h"

#include "platform/json.h"
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace base;

namespace {

using testing_support::IsolatedHome;
using testing_support::readText;
using testing_support::writeText;

// ---- the domain type

TEST(CorrectionDomain, CasesAndTexts) {
    // ASSERT rather than EXPECT, because the lines below index the list and must not run if it is
    // shorter.
    ASSERT_EQ(allCorrectionDomains.size(), 2u);
    EXPECT_EQ(allCorrectionDomains[0], CorrectionDomain::positive);
    EXPECT_EQ(allCorrectionDomains[1], CorrectionDomain::negative);
    EXPECT_EQ(rawValue(CorrectionDomain::positive), "positive");
    EXPECT_EQ(rawValue(CorrectionDomain::negative), "negative");
    EXPECT_EQ(displayName(CorrectionDomain::positive), "Positive");
    EXPECT_EQ(displayName(CorrectionDomain::negative), "Negative");
    EXPECT_EQ(explanation(CorrectionDomain::positive), "Applied to the positive image, before it is inverted.");
    EXPECT_EQ(explanation(CorrectionDomain::negative), "Applied to the finished negative, after inversion.");
}

TEST(CorrectionDomain, RawValuesMatchExactly) {
    EXPECT_EQ(correctionDomainFromRawValue("positive"), CorrectionDomain::positive);
    EXPECT_EQ(correctionDomainFromRawValue("negative"), CorrectionDomain::negative);
    // Matching is exact: other letter case, a misspelling, a leading blank and the empty text are
    // each refused.
    for (const char* other : {"Positive", "NEGATIVE", "positve", " negative", "both", ""}) {
        EXPECT_FALSE(correctionDomainFromRawValue(other)) << other;
    }
}

TEST(CorrectionDomain, JsonFormIsTheRawValue) {
    EXPECT_EQ(platform::encodeJson(toJson(CorrectionDomain::negative)), "\"negative\"");
    EXPECT_EQ(correctionDomainFromJson(platform::parseJson("\"positive\"")), CorrectionDomain::positive);
    // Each text is valid JSON, so the error has to come from the conversion and not from the
    // parser. The first two are strings that name no domain, the others are of the wrong type.
    for (const char* bad : {"\"Positive\"", "\"both\"", "1", "null", "[\"negative\"]"}) {
        EXPECT_THROW(correctionDomainFromJson(platform::parseJson(bad)), platform::JsonError) << bad;
    }
}

// ---- flipping curves between domains

struct FlipCase {
    // A flip reverses the order and replaces each value v by 100 − v: {10, 20, 30, 40} reversed is
    // {40, 30, 20, 10}, which becomes {60, 70, 80, 90}.
    std::vector<double> curve;
    std::vector<double> flipped;
};

class CurveFlip : public ::testing::TestWithParam<FlipCase> {};

TEST_P(CurveFlip, ReversesAndInverts) {
    EXPECT_EQ(CorrectionCurveOrientation::flipped(GetParam().curve), GetParam().flipped);
    // Flipping twice restores the curve.
    EXPECT_EQ(CorrectionCurveOrientation::flipped(GetParam().flipped), GetParam().curve);
}

// The single value 42 stays 42 instead of becoming 58, so a curve with fewer than two points comes
// back unchanged. {0, 100} and {100, 0} are their own flips. The last row shows that nothing is
// clamped: 110 becomes -10 and -5 becomes 105.
INSTANTIATE_TEST_SUITE_P(Curves, CurveFlip,
                         ::testing::Values(FlipCase{{0, 25, 100}, {0, 75, 100}},
                                           FlipCase{{10, 20, 30, 40}, {60, 70, 80, 90}}, FlipCase{{42}, {42}},
                                           FlipCase{{}, {}}, FlipCase{{0, 100}, {0, 100}}, FlipCase{{100, 0}, {100, 0}},
                                           FlipCase{{-5, 50, 110}, {-10, 50, 105}}));

TEST(CorrectionCurveOrientation, FlipsOnlyAcrossDomains) {
    // The middle value is not 50 on purpose: {0, 50, 100} is its own flip and could not show
    // whether a flip took place.
    const std::vector<double> curve{0, 30, 100};
    const std::vector<double> flipped{0, 70, 100};
    EXPECT_EQ(CorrectionCurveOrientation::negativeCurve(curve, CorrectionDomain::negative), curve);
    EXPECT_EQ(CorrectionCurveOrientation::negativeCurve(curve, CorrectionDomain::positive), flipped);
    EXPECT_EQ(CorrectionCurveOrientation::positiveCurve(curve, CorrectionDomain::positive), curve);
    EXPECT_EQ(CorrectionCurveOrientation::positiveCurve(curve, CorrectionDomain::negative), flipped);
}

// ---- the marker line

TEST(CorrectionDomainMarker, LineReadsBack) {
    EXPECT_EQ(CorrectionDomainMarker::line(CorrectionDomain::negative), "# VLM-DOMAIN: negative\n");
    for (const CorrectionDomain domain : allCorrectionDomains) {
        const std::string line = CorrectionDomainMarker::line(domain);
        // The prefix with its blank is 14 characters, either domain word is 8 and the line feed is
        // 1, so both lines have the same length.
        EXPECT_EQ(line.size(), 23u);
        EXPECT_EQ(CorrectionDomainMarker::domain(line), domain);
        // The marker must also be found between other lines, here after a title and before the
        // table.
        EXPECT_EQ(CorrectionDomainMarker::domain("TITLE \"x\"\n" + line + "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n"), domain);
    }
}

struct MarkerCase {
    // Becomes the last part of the test's name, so it must be unique within the list and made of
    // letters, digits or underscores as GoogleTest demands.
    std::string name;
    std::string text;
    // Empty when the text holds no valid marker.
    std::optional<CorrectionDomain> expected;
};

class MarkerVariants : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerVariants, ReadAsStated) {
    EXPECT_EQ(CorrectionDomainMarker::domain(GetParam().text), GetParam().expected);
}

// The rows fix these rules. The marker must start its line apart from blanks, tabs or no-break
// spaces, with exactly one blank between # and the word, while blanks after the colon are
// optional. Letter case is ignored for prefix and value alike, unlike in
// correctionDomainFromRawValue(). An invalid marker is skipped and the search goes on, so "both"
// followed by "negative" gives negative. Lines may end in LF, CR, CR LF, U+0085 or U+2028, and
// broken UTF-8 on other lines does not matter.
INSTANTIATE_TEST_SUITE_P(
    Texts, MarkerVariants,
    ::testing::Values(
        MarkerCase{"LowerCasePrefixWithBlanks", "TITLE \"c\"\nLUT_1D_SIZE 2\n   # vlm-domain:   Positive  \n0 0 0\n",
                   CorrectionDomain::positive},
        MarkerCase{"FirstValidMarkerWins",
                   "# VLM-DOMAIN: both\n0 0 0\n# VLM-DOMAIN: negative\n# VLM-DOMAIN: positive\n",
                   CorrectionDomain::negative},
        MarkerCase{"OnlyAnInvalidMarker", "# VLM-DOMAIN: both\n0 0 0\n", std::nullopt},
        MarkerCase{"NoBlankAfterHash", "#VLM-DOMAIN: negative\n", std::nullopt},
        MarkerCase{"NoBlankAfterColon", "# VLM-DOMAIN:negative\n", CorrectionDomain::negative},
        MarkerCase{"OnlyThePrefix", "# VLM-DOMAIN:", std::nullopt},
        MarkerCase{"PrefixAndBlanks", "# VLM-DOMAIN:   \n", std::nullopt},
        MarkerCase{"TwoWords", "# VLM-DOMAIN: negative positive\n", std::nullopt},
        MarkerCase{"NotAtTheStartOfTheLine", "0 0 0 # VLM-DOMAIN: negative\n", std::nullopt},
        MarkerCase{"Tabs", "\t# VLM-DOMAIN:\tnegative\t\n", CorrectionDomain::negative},
        MarkerCase{"NoFinalLineFeed", "0 0 0\n# VLM-DOMAIN: positive", CorrectionDomain::positive},
        MarkerCase{"CarriageReturnLineFeed", "TITLE \"c\"\r\n# VLM-DOMAIN: positive\r\n0 0 0\r\n",
                   CorrectionDomain::positive},
        MarkerCase{"OldMacLineEnds", "TITLE \"c\"\r# VLM-DOMAIN: negative\r0 0 0\r", CorrectionDomain::negative},
        MarkerCase{"UnicodeLineSeparator", "0 0 0\u2028# VLM-DOMAIN: negative", CorrectionDomain::negative},
        MarkerCase{"NextLine", "0 0 0\u0085# VLM-DOMAIN: positive", CorrectionDomain::positive},
        MarkerCase{"NoBreakSpaceIsTrimmed", "\u00A0# VLM-DOMAIN: negative\u00A0", CorrectionDomain::negative},
        MarkerCase{"InvalidUTF8Elsewhere", "\xff\xfe\n# VLM-DOMAIN: negative\n\xc3", CorrectionDomain::negative},
        MarkerCase{"EmptyText", "", std::nullopt}, MarkerCase{"NoMarker", "TITLE \"c\"\n0 0 0\n", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// ---- the per-file memory

class CorrectionDomainMemoryTest : public ::testing::Test {
protected:
    std::filesystem::path settingsFile() const { return platform::Settings::standard().file(); }

    // Replaces the settings file by hand and makes the store read it again.
    void writeSettings(const std::string& text) {
        const std::filesystem::path file = settingsFile();
        // A fresh home need not contain the settings folder yet, and the file can't be written
        // without it.
        std::filesystem::create_directories(file.parent_path());
        writeText(file, text);
        platform::Settings::standard().reload();
    }

    platform::Json storedObject() const {
        // Reads the file itself and not the store, so a test using this also proves that the
        // change reached the disk.
        return platform::parseJson(readText(settingsFile())).at("CorrectionDomainByPath");
    }

    // GoogleTest builds a new fixture object for each test, so each starts with its own home and
    // entries do not carry over from one test to the next.
    IsolatedHome home_;
};

TEST_F(CorrectionDomainMemoryTest, RemembersUnderTheStandardizedPath) {
    // The path is stored as "/a/c.cube": the ".." removes "b". No such file exists, so the
    // cleaning works on the text alone.
    CorrectionDomainMemory::remember(CorrectionDomain::positive, "/a/b/../c.cube");
    EXPECT_EQ(CorrectionDomainMemory::domain("/a/c.cube"), CorrectionDomain::positive);
    EXPECT_EQ(CorrectionDomainMemory::domain("/a/./c.cube"), CorrectionDomain::positive);
    EXPECT_FALSE(CorrectionDomainMemory::domain("/a/b/c.cube"));
    // Written to the real settings file as an object of texts.
    EXPECT_EQ(storedObject(), platform::parseJson(R"({"/a/c.cube": "positive"})"));

    CorrectionDomainMemory::forget("/a/c.cube");
    EXPECT_FALSE(CorrectionDomainMemory::domain("/a/b/../c.cube"));
    // Forgetting the last entry leaves an empty object under the key; the key itself stays.
    EXPECT_EQ(storedObject(), platform::Json::object());

    // The same again with the spellings swapped, to show that forget() standardizes its path just
    // as remember() does.
    CorrectionDomainMemory::remember(CorrectionDomain::negative, "/a/c.cube");
    CorrectionDomainMemory::forget("/a/b/../c.cube");
    EXPECT_FALSE(CorrectionDomainMemory::domain("/a/c.cube"));
}

TEST_F(CorrectionDomainMemoryTest, ALaterAnswerReplacesTheEarlierOne) {
    CorrectionDomainMemory::remember(CorrectionDomain::positive, "/curves/one.cube");
    CorrectionDomainMemory::remember(CorrectionDomain::negative, "/curves/two.cube");
    // The second answer for one.cube must replace the first without touching two.cube, which was
    // stored in between.
    CorrectionDomainMemory::remember(CorrectionDomain::negative, "/curves/one.cube");
    EXPECT_EQ(CorrectionDomainMemory::storedDomains(),
              (std::map<std::string, std::string>{{"/curves/one.cube", "negative"}, {"/curves/two.cube", "negative"}}));
}

TEST_F(CorrectionDomainMemoryTest, SurvivesARestartOfTheProgram) {
    CorrectionDomainMemory::remember(CorrectionDomain::negative, "/curves/kept.cube");
    // Drops the store that remember() wrote to, so the answer below has to come from what was
    // already saved.
    platform::Settings::resetStandard();
    EXPECT_EQ(CorrectionDomainMemory::domain("/curves/kept.cube"), CorrectionDomain::negative);
}

TEST_F(CorrectionDomainMemoryTest, RelativePathsAreMadeAbsolute) {
    CorrectionDomainMemory::remember(CorrectionDomain::positive, "some/folder/../curve.cube");
    // The expected path is worked out from the current folder, so the test does not depend on
    // where it is run.
    const std::string expected = (std::filesystem::current_path() / "some/curve.cube").lexically_normal().string();
    EXPECT_EQ(CorrectionDomainMemory::standardizedPath("some/folder/../curve.cube"), expected);
    EXPECT_EQ(CorrectionDomainMemory::storedDomains().count(expected), 1u);
    // A trailing slash is dropped, except for the root, which would otherwise become an empty
    // path.
    EXPECT_EQ(CorrectionDomainMemory::standardizedPath("/a/b/"), "/a/b");
    EXPECT_EQ(CorrectionDomainMemory::standardizedPath("/"), "/");
}

TEST_F(CorrectionDomainMemoryTest, SymbolicLinksAreNotResolved) {
    const std::filesystem::path real = home_.home() / "real.cube";
    const std::filesystem::path link = home_.home() / "link.cube";
    writeText(real, "0 0 0\n");
    // The link and its target both really exist here; with invented paths, code that resolved
    // links would go unnoticed.
    std::filesystem::create_symlink(real, link);
    CorrectionDomainMemory::remember(CorrectionDomain::negative, link);
    EXPECT_EQ(CorrectionDomainMemory::domain(link), CorrectionDomain::negative);
    EXPECT_FALSE(CorrectionDomainMemory::domain(real));
}

TEST_F(CorrectionDomainMemoryTest, ExplicitDomainWins) {
    CorrectionDomainMemory::remember(CorrectionDomain::positive, "/x.cube");
    // The order is the explicit domain, then the remembered one, then none. The remembered answer
    // differs from the explicit one, so the winner can be told.
    EXPECT_EQ(CorrectionDomainMemory::resolvedDomain(CorrectionDomain::negative, "/x.cube"),
              CorrectionDomain::negative);
    EXPECT_EQ(CorrectionDomainMemory::resolvedDomain(std::nullopt, "/x.cube"), CorrectionDomain::positive);
    EXPECT_FALSE(CorrectionDomainMemory::resolvedDomain(std::nullopt, "/y.cube"));
}

TEST_F(CorrectionDomainMemoryTest, AStoredTextThatIsNoDomainCountsAsNoEntry) {
    writeSettings(R"({"CorrectionDomainByPath": {"/a.cube": "sideways", "/b.cube": "negative"}})");
    EXPECT_FALSE(CorrectionDomainMemory::domain("/a.cube"));
    EXPECT_EQ(CorrectionDomainMemory::domain("/b.cube"), CorrectionDomain::negative);
    // storedDomains() still lists the unknown text, since it returns the raw strings; only
    // domain() turns it away.
    EXPECT_EQ(CorrectionDomainMemory::storedDomains().size(), 2u);
}

struct DamagedCase {
    std::string name;
    // Raw JSON, pasted into the settings text as the value of the key, so it can be of any type.
    std::string storedValue;
};

// Takes the parameter through WithParamInterface, because TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class DamagedMemory : public CorrectionDomainMemoryTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedMemory, ReadsAsEmptyAndTheNextWriteCleansIt) {
    writeSettings(R"({"OtherSetting": 7, "CorrectionDomainByPath": )" + GetParam().storedValue + "}");
    // One member of the wrong type spoils the whole object: in two of the rows "/a.cube" or its
    // neighbour is damaged, and even a valid "/a.cube" is then not reported.
    EXPECT_TRUE(CorrectionDomainMemory::storedDomains().empty());
    EXPECT_FALSE(CorrectionDomainMemory::domain("/a.cube"));

    CorrectionDomainMemory::remember(CorrectionDomain::negative, "/c.cube");
    // The damaged value is replaced, not merged: only the new entry is left, while the unrelated
    // setting beside it keeps its 7.
    EXPECT_EQ(storedObject(), platform::parseJson(R"({"/c.cube": "negative"})"));
    EXPECT_EQ(platform::Settings::standard().integerValue("OtherSetting"), 7);

    // Damaged afresh, because remember() has just repaired it. Forgetting a path that has no entry
    // must still write the cleaned, empty object.
    writeSettings(R"({"CorrectionDomainByPath": )" + GetParam().storedValue + "}");
    CorrectionDomainMemory::forget("/c.cube");
    EXPECT_EQ(storedObject(), platform::Json::object());
}

// Covers a value that is no object at all as well as objects in which one member is not a text.
INSTANTIATE_TEST_SUITE_P(Values, DamagedMemory,
                         ::testing::Values(DamagedCase{"Number", "5"}, DamagedCase{"Text", R"("positive")"},
                                           DamagedCase{"Array", R"(["/a.cube", "positive"])"},
                                           DamagedCase{"Null", "null"},
                                           DamagedCase{"ObjectWithANumber", R"({"/a.cube": "positive", "/b.cube": 3})"},
                                           DamagedCase{"ObjectWithAnObject", R"({"/a.cube": {"domain": "positive"}})"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(CorrectionDomainMemoryTest, NothingStoredIsAnEmptyMemory) {
    EXPECT_TRUE(CorrectionDomainMemory::storedDomains().empty());
    EXPECT_FALSE(CorrectionDomainMemory::domain("/a.cube"));
    // Looking something up must not write: a settings file appears only once there is something to
    // save.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

}  // namespace
