/*
 * Checks that optical density and CIE L* convert into each other, and that a CIELab reading
 * compares, sorts, prints and passes through JSON predictably. convertDensityToLab and
 * CIELab::logD are held against reference values first and then against each other as inverses,
 * also where the cube-root formula gives way to a straight line. One text test runs the formatter
 * in a forked child under a German locale and reads the result back through a pipe; it skips when
 * no such locale can be had.
 */
#include "shared/documents/cielab.h"

#include "platform/json.h"
#include "platform/tool_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace documents;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(CIELabDensity, DensityToLightnessReferenceValues) {
    const struct {
        double density;
        double lightness;
        // Half a unit in the last digit given for the lightness, so 37.84 allows 0.005; zero
        // demands an exact match.
        double tolerance;
    } cases[] = {
        {0, 100, 0},  // paper white is exact
        {1, 37.84, 0.005},
        {2, 8.99, 0.005},
        {3, 0.903, 0.0005},
    };
    for (const auto& c : cases) EXPECT_NEAR(convertDensityToLab(c.density), c.lightness, c.tolerance) << c.density;
}

TEST(CIELabDensity, LightnessToDensityReferenceValues) {
    const struct {
        double lightness;
        // L* 4 lies on the straight part, so it has half the luminance of L* 8 and log10(2) more
        // density: 2.05274 + 0.30103 = 2.35377.
        double density;
    } cases[] = {{50, 0.7347}, {8, 2.0527}, {4, 2.3538}, {100, 0}};
    for (const auto& c : cases) {
        const auto density = CIELab::logD(CIELab(c.lightness));
        ASSERT_TRUE(density.has_value()) << c.lightness;
        EXPECT_NEAR(*density, c.density, 5e-5) << c.lightness;
    }
    // White must give exactly zero, not just a value within the tolerance above. The comparison
    // uses ==, so a negative zero passes too.
    EXPECT_EQ(CIELab::logD(CIELab(100)), 0.0);
}

TEST(CIELabDensity, LightnessToDensityEdges) {
    EXPECT_FALSE(CIELab::logD(std::nullopt).has_value());
    EXPECT_EQ(CIELab::logD(CIELab(0)), kInfinity) << "black has no luminance";
    // A negative L* means a negative luminance, whose logarithm is NaN. The result still holds a
    // value, which keeps it apart from the empty answer for no reading.
    const auto negative = CIELab::logD(CIELab(-1));
    ASSERT_TRUE(negative.has_value());
    EXPECT_TRUE(std::isnan(*negative));
    // a and b play no part.
    EXPECT_EQ(CIELab::logD(CIELab(50, 20, -30)), CIELab::logD(CIELab(50)));
}

TEST(CIELabDensity, RoundTripIsExactOverTheWholeRange) {
    // Both branches meet at L* 8 (Y = 216/24389); densities on either side and right at the joint come back.
    const double joint = -std::log10(216.0 / 24389.0);
    // The neighbouring doubles put one density on each side of the joint: the smaller one has more
    // luminance and takes the cube root, the larger one takes the straight line.
    std::vector<double> densities{joint, std::nextafter(joint, 0.0), std::nextafter(joint, 10.0)};
    // Runs from -0.5 to 6.0 in steps of 0.001. Each density is computed from the step number, so
    // rounding errors do not add up along the way.
    for (int step = 0; step <= 6500; ++step) densities.push_back(-0.5 + step * 0.001);
    for (const double density : densities) {
        const double lightness = convertDensityToLab(density);
        EXPECT_NEAR(*CIELab::logD(CIELab(lightness)), density, 1e-12) << "D " << density << " L* " << lightness;
    }
}

TEST(CIELabDensity, BranchesMeetAtLightnessEight) {
    // 216/24389 is (6/29) cubed, so the cube-root formula gives 116 * 6/29 - 16 = 24 - 16 = 8.
    const double joint = -std::log10(216.0 / 24389.0);
    EXPECT_NEAR(convertDensityToLab(joint), 8.0, 1e-12);
    EXPECT_NEAR(*CIELab::logD(CIELab(8)), joint, 1e-12);
    EXPECT_NEAR(*CIELab::logD(CIELab(std::nextafter(8.0, 0.0))), joint, 1e-12) << "linear branch just below 8";
}

TEST(CIELabDensity, NothingIsClamped) {
    // Density -0.5 is a luminance of about 3.16 times white, which comes to an L* near 154.
    EXPECT_GT(convertDensityToLab(-0.5), 100.0);
    double previous = convertDensityToLab(3);
    // The list runs past what a double can hold: 10^-320 is still a subnormal number, while
    // 10^-400 underflows to zero.
    for (const double density : {4.0, 6.0, 10.0, 50.0, 320.0, 400.0, 1e6}) {
        const double lightness = convertDensityToLab(density);
        EXPECT_GE(lightness, 0.0) << density;
        // Not strictly less, because densities 400 and 1e6 both end at lightness zero.
        EXPECT_LE(lightness, previous) << density;
        previous = lightness;
    }
    EXPECT_GT(convertDensityToLab(10), 0.0);
}

TEST(CIELabValue, Constructors) {
    EXPECT_EQ(CIELab(52.5), CIELab(52.5, 0, 0));
    // These three floats are exact in binary, so widening them to double changes nothing and plain
    // equality holds.
    EXPECT_EQ(CIELab(std::array<float, 3>{50.25f, -1.5f, 2.75f}), CIELab(50.25, -1.5, 2.75));
    const CIELab widened(std::array<float, 3>{0.1f, 0, 0});
    EXPECT_EQ(widened.L, static_cast<double>(0.1f)) << "widened, not re-rounded to the decimal";
    EXPECT_EQ(CIELab(std::tuple<double, double, double>{1, 2, 3}), CIELab(1, 2, 3));
}

TEST(CIELabValue, EqualityNeedsAllFieldsOrderLooksAtLightnessOnly) {
    // sameL differs from a only in its a field, so the two are unequal although neither is less or
    // greater. Code must not take "neither less nor greater" to mean equal.
    const CIELab a(50, 1, 2), sameL(50, -1, 2), darker(40, 9, 9);
    EXPECT_TRUE(a == CIELab(50, 1, 2));
    EXPECT_FALSE(a == sameL);
    EXPECT_FALSE(a < sameL);
    EXPECT_FALSE(a > sameL);
    EXPECT_TRUE(a <= sameL);
    EXPECT_TRUE(a >= sameL);
    EXPECT_TRUE(darker < a);
    EXPECT_TRUE(a > darker);
    EXPECT_TRUE(darker <= a);
    EXPECT_FALSE(darker >= a);
    // <= and >= are "not greater" and "not less": with NaN they hold both ways.
    const CIELab nan(kNaN);
    EXPECT_FALSE(nan < a);
    EXPECT_FALSE(nan > a);
    EXPECT_TRUE(nan <= a);
    EXPECT_TRUE(nan >= a);
}

TEST(CIELabSorting, ComparatorsAreStableAndPutNaNLast) {
    // The a field serves as a tag here: it numbers the three readings of L* 50 and the two NaN
    // readings in input order. A plain < on L would not give std::stable_sort the strict weak
    // ordering it requires once NaN is present.
    const std::vector<CIELab> readings{CIELab(50, 1, 0), CIELab(kNaN, 1, 0), CIELab(20),      CIELab(50, 2, 0),
                                       CIELab(80),       CIELab(kNaN, 2, 0), CIELab(50, 3, 0)};
    auto darkToLight = readings;
    std::stable_sort(darkToLight.begin(), darkToLight.end(), CIELabByLightness());
    const std::vector<double> expectedUp{20, 50, 50, 50, 80};
    auto lightToDark = readings;
    std::stable_sort(lightToDark.begin(), lightToDark.end(), CIELabLightToDark());
    const std::vector<double> expectedDown{80, 50, 50, 50, 20};

    for (const auto* sorted : {&darkToLight, &lightToDark}) {
        const auto& expectedL = sorted == &darkToLight ? expectedUp : expectedDown;
        ASSERT_EQ(sorted->size(), 7u);
        for (std::size_t i = 0; i < expectedL.size(); ++i) EXPECT_EQ((*sorted)[i].L, expectedL[i]) << i;
        // Equal L keeps the input order (told apart by a); NaN readings come last, also in input order.
        const auto firstFifty = std::find_if(sorted->begin(), sorted->end(), [](const CIELab& v) { return v.L == 50; });
        EXPECT_EQ(firstFifty[0].a, 1);
        EXPECT_EQ(firstFifty[1].a, 2);
        EXPECT_EQ(firstFifty[2].a, 3);
        // Five numeric readings fill places 0 to 4 in both directions, so the NaN readings must
        // hold places 5 and 6 even when sorting from light to dark.
        EXPECT_TRUE(std::isnan((*sorted)[5].L));
        EXPECT_EQ((*sorted)[5].a, 1);
        EXPECT_EQ((*sorted)[6].a, 2);
    }
}

TEST(CIELabText, DebugDescription) {
    const struct {
        CIELab value;
        // a and b carry a sign even when they round to zero, L* only when it is negative. Rounding
        // works on the stored binary value: the double nearest to -0.005 lies slightly beyond the
        // half, hence -0.01.
        const char* text;
    } cases[] = {
        {CIELab(52.5, 0, -1.25), "L*: 52.50 a*: +0.00 b*: -1.25"},
        {CIELab(100, -0.004, 0.004), "L*: 100.00 a*: -0.00 b*: +0.00"},
        {CIELab(-3.456, 12.345, -0.005), "L*: -3.46 a*: +12.35 b*: -0.01"},
        {CIELab(0, -0.0, 0), "L*: 0.00 a*: -0.00 b*: +0.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.debugDescription(), c.text);
    EXPECT_EQ(debugDescription(std::vector<CIELab>{}), "[]");
    EXPECT_EQ(debugDescription({CIELab(50), CIELab(8.5, 1, -1)}),
              "[L*: 50.00 a*: +0.00 b*: +0.00, L*: 8.50 a*: +1.00 b*: -1.00]");
}

// Formats the debug texts in a child process under the named locale (thread locale, as uselocale sets it).
// A child, because glibc's newlocale leaks its copy of LOCPATH, which the leak checker would report.
// Answers the lines: printf's "%.2f" of 1.5, a reading's text, a list's text; none when the locale is missing.
std::optional<std::vector<std::string>> debugTextsUnderLocale(const char* name) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return std::nullopt;
    }
    // The child must leave through _exit and never return into the test runner. _exit also skips
    // exit handlers and the flushing of stdio buffers copied from the parent, which would
    // otherwise print twice.
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string out;
        // newlocale answers null for a locale it cannot load. Then out stays empty, the child
        // still exits with 0, and the parent recognises the case by receiving nothing.
        if (const locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr))) {
            uselocale(locale);
            char probe[16];
            // This probe goes through printf directly and so shows whether the locale is really in
            // force, independently of the code under test.
            std::snprintf(probe, sizeof probe, "%.2f", 1.5);
            out = std::string(probe) + "\n" + CIELab(100, -0.004, 0.004).debugDescription() + "\n" +
                  debugDescription({CIELab(52.5, 0, -1.25)});
        }
        // The text is far smaller than a pipe's buffer, so one write takes it all without waiting
        // for the parent to read.
        const ssize_t written = ::write(pipeEnds[1], out.data(), out.size());
        ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string received;
    char buffer[256];
    // read returns 0 only when no write end is open any more. That is why the parent closes its
    // own copy first; otherwise this loop would wait forever.
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, count);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || received.empty()) return std::nullopt;
    std::vector<std::string> lines;
    std::size_t begin = 0;
    // Two line breaks separate three texts, so this loop yields the first two and the push after
    // it adds the remainder.
    for (std::size_t end; (end = received.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(received.substr(begin, end - begin));
    lines.push_back(received.substr(begin));
    return lines;
}

// The GUI process runs under the user's locale; a German one writes "1,50" through printf. The debug text must
// keep its points. The locale is compiled into a temporary folder when the system has none installed.
TEST(CIELabText, DebugDescriptionIgnoresAGermanLocale) {
    auto texts = debugTextsUnderLocale("de_DE.UTF-8");
    // Both objects are declared outside the branch so that they last until the end of the test.
    // localePath, declared later, is destroyed before the folder it points to.
    std::optional<platform::TemporaryDirectory> localeFolder;
    testing_support::ScopedEnv localePath;
    if (!texts) {
        localeFolder.emplace("pellor-locale");
        const auto built = platform::runTool(
            {"localedef", "-i", "de_DE", "-f", "UTF-8", (localeFolder->path() / "de_DE.UTF-8").string()});
        if (!built.succeeded()) GTEST_SKIP() << "no German locale and localedef failed: " << built.standardError;
        // Has to happen before the next call, since the forked child inherits the environment and
        // newlocale looks up LOCPATH there.
        localePath.set("LOCPATH", localeFolder->path().string());
        texts = debugTextsUnderLocale("de_DE.UTF-8");
        if (!texts) GTEST_SKIP() << "German locale could not be loaded";
    }
    ASSERT_EQ(texts->size(), 3u);
    // Without a decimal comma here the checks below would pass under any locale and prove nothing,
    // so the test stops.
    ASSERT_EQ((*texts)[0], "1,50") << "the locale did not take effect";
    EXPECT_EQ((*texts)[1], "L*: 100.00 a*: -0.00 b*: +0.00");
    EXPECT_EQ((*texts)[2], "[L*: 52.50 a*: +0.00 b*: -1.25]");
}

TEST(CIELabJson, EncodesLThenAThenB) {
    EXPECT_EQ(platform::encodeJson(toJson(CIELab(52.5, 0, -1.25))), R"({"L":52.5,"a":0,"b":-1.25})");
    EXPECT_EQ(platform::encodeJson(toJson(std::vector<CIELab>{CIELab(1), CIELab(2, 3, 4)})),
              R"([{"L":1,"a":0,"b":0},{"L":2,"a":3,"b":4}])");
    // JSON has no way to write NaN, so encoding must fail instead of producing a document that
    // cannot be read back.
    EXPECT_THROW(platform::encodeJson(toJson(CIELab(kNaN))), platform::JsonError);
}

TEST(CIELabJson, DecodesAndRoundTrips) {
    EXPECT_EQ(cielabFromJson(platform::parseJson(R"({"L":50,"a":0,"b":-1.25})")), CIELab(50, 0, -1.25));
    // Keys are found by name: their order does not matter, and unknown ones are skipped whatever
    // they hold.
    EXPECT_EQ(cielabFromJson(platform::parseJson(R"({"b":3,"extra":"ignored","L":1.5,"a":-2,"more":[1]})")),
              CIELab(1.5, -2, 3));
    // 0.1 + 0.2 is 0.30000000000000004, which needs 17 digits to survive. The comparison is exact,
    // so any shortening in the written text shows up.
    const CIELab awkward(0.1 + 0.2, -1e-300, 123456.789);
    EXPECT_EQ(cielabFromJson(platform::parseJson(platform::encodeJson(toJson(awkward)))), awkward);
    EXPECT_EQ(cielabListFromJson(platform::parseJson("[]")), std::vector<CIELab>{});
}

// A reading that is not exactly three numbers fails the whole document it sits in.
TEST(CIELabJson, BadReadingFailsTheEnclosingDocument) {
    for (const char* reading : {R"({"L":50,"a":0})", R"({"L":"50","a":0,"b":0})", R"({"L":50,"a":null,"b":0})",
                                R"({"L":50,"a":0,"b":true})", R"([50,0,0])", R"("L*: 50")", R"(50)"}) {
        // A good reading comes first, so a decoder that merely dropped the bad one would return a
        // list of one instead of throwing.
        const std::string document = std::string(R"({"readings":[{"L":1,"a":0,"b":0},)") + reading + "]}";
        // Parsed outside the throw check, so a syntax mistake in the test text cannot pass for the
        // expected decoding error.
        const platform::Json parsed = platform::parseJson(document);
        EXPECT_THROW(cielabListFromJson(platform::json::required(parsed, "readings")), platform::JsonError) << reading;
    }
}

}  // namespace
