/*
 * Pins down how numbers turn into text and back: which strings parse as a double or an integer,
 * and the exact text each formatter gives. Tables of literal cases run in the C locale, and the
 * fixed and general formats are also compared with snprintf as an independent reference. A fixture
 * switches the calling thread to a locale with a decimal comma, to show that parsing, formatting
 * and JSON still use the dot. A round-trip test feeds formatShortest back into parseDouble and
 * compares the bits.
 */
#include "platform/numbers.h"

#include "platform/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

// GCC says it builds with AddressSanitizer through __SANITIZE_ADDRESS__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define PELLOR_WITH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The __has_feature call sits in an #if of its own because a preprocessor without that operator
// cannot parse the call, even behind a defined() test on the same line.
#define PELLOR_WITH_ASAN 1
#endif
#endif
#if defined(PELLOR_WITH_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using platform::formatFixed;
using platform::formatInteger;
using platform::formatShortest;
using platform::parseDouble;
using platform::parseInteger;

// A number out of range is accepted and saturates as strtod does: 1e-400 gives 0 and 1e999 gives
// infinity. Hexadecimal floats count too, so 0x1p3 is 1 * 2^3 = 8.
TEST(ParseDouble, AcceptsWholeCLocaleNumbers) {
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"0", 0.0},          {"1.5", 1.5},        {"-0.5", -0.5},
        {"+1", 1.0},         {"1e-3", 0.001},     {"1E3", 1000.0},
        {".5", 0.5},         {"5.", 5.0},         {"0x1p3", 8.0},
        {"0x1.8", 1.5},      {"1e-400", 0.0},     {"2.2250738585072014e-308", 2.2250738585072014e-308},
        {"inf", INFINITY},   {"-inf", -INFINITY}, {"INFINITY", INFINITY},
        {"1e999", INFINITY},
    };
    for (const auto& c : cases) {
        const auto value = parseDouble(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(*value, c.expected) << c.text;
    }
    // -0.0 compares equal to 0.0, so a lost sign would go unnoticed in the table above.
    EXPECT_TRUE(std::signbit(*parseDouble("-0")));
    ASSERT_TRUE(parseDouble("nan").has_value());
    // NaN is unequal to itself and cannot be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(*parseDouble("nan")));
    EXPECT_TRUE(std::isnan(*parseDouble("NaN")));
}

// The whole text has to be a number. Several cases start with a valid one, such as "1e" or "0x",
// where strtod would take the "1" or "0" and stop there.
TEST(ParseDouble, RejectsPartialOrDecoratedText) {
    for (const std::string text : {"", " 1", "1 ", "\t1", "1\n", "1,5", "1e", "1e+", "0x", "abc", "1.5.2", "--1", "+-1",
                                   "+", "-", ".", "1 000", "nan(", "1d"}) {
        EXPECT_FALSE(parseDouble(text).has_value()) << '"' << text << '"';
    }
    // Built from single characters to keep all three; a string made from a literal pointer would
    // end at the NUL and parse as 1.
    const std::string withNul{'1', '\0', '5'};
    EXPECT_FALSE(parseDouble(withNul).has_value()) << "embedded NUL";
    // The bytes "xyz" follow directly after the view, so a parser that ran on to the terminator
    // would reject the text.
    EXPECT_EQ(parseDouble(std::string_view("2.5xyz").substr(0, 3)), 2.5) << "a view need not be terminated";
}

// A thread locale whose decimal point is a comma, built from a tiny definition with localedef into a temporary
// folder (containers rarely have real locales installed).
class CommaLocale : public ::testing::Test {
protected:
    // The order matters: the definition is compiled first, and LOCPATH has to name the folder
    // before newlocale looks for "comma" in it.
    void SetUp() override {
        testing_support::writeText(dir_.path() / "comma.def",
                                   "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                                   "grouping 3\nEND LC_NUMERIC\n");
        // The exit status is not used, because localedef can complain and still write the locale;
        // -c asks for that. Whether it worked is decided by newlocale below.
        const std::string command = "localedef -c -i '" + (dir_.path() / "comma.def").string() + "' '" +
                                    (dir_.path() / "comma").string() + "' >/dev/null 2>&1";
        [[maybe_unused]] const int status = std::system(command.c_str());  // warns about the missing categories
        env_.set("LOCPATH", dir_.path().string());
        {
#if defined(PELLOR_WITH_ASAN)
            // glibc's newlocale never frees the search list it builds from LOCPATH (argz_add_sep).
            __lsan::ScopedDisabler glibcKeepsTheLocalePath;
#endif
            locale_ = newlocale(LC_NUMERIC_MASK, "comma", static_cast<locale_t>(nullptr));
        }
        if (!locale_) GTEST_SKIP() << "localedef could not build a test locale";
        // uselocale affects the calling thread alone and returns the locale it replaces, which
        // TearDown puts back.
        previous_ = uselocale(locale_);
        // Without this check the tests would pass just as well in the C locale and prove nothing.
        ASSERT_EQ(std::strtod("1,5", nullptr), 1.5) << "the locale did not take effect";
    }
    // Runs after a skipped or failed SetUp as well, so a null locale_ means there is nothing to
    // undo. The thread must leave the locale before it is freed.
    void TearDown() override {
        if (!locale_) return;
        uselocale(previous_);
        freelocale(locale_);
    }

    platform::TemporaryDirectory dir_;
    testing_support::ScopedEnv env_;
    locale_t locale_ = nullptr;
    locale_t previous_ = nullptr;
};

// "1,5" has to fail here even though strtod accepts it in this locale, as SetUp has just
// confirmed.
TEST_F(CommaLocale, NumberTextIgnoresTheThreadLocale) {
    EXPECT_EQ(parseDouble("1.5"), 1.5);
    EXPECT_FALSE(parseDouble("1,5").has_value());
    EXPECT_EQ(formatFixed(1.5, 2), "1.50");
    EXPECT_EQ(formatShortest(1234.5), "1234.5");
    EXPECT_EQ(platform::parseJson("[1.5]")[0].get<double>(), 1.5);
    EXPECT_EQ(platform::encodeJson(platform::Json::array({1.5, 1e-05})), "[1.5,1e-05]");
}

TEST(ParseInteger, AcceptsSignedDecimalsThatFit) {
    const struct {
        const char* text;
        long long expected;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"-7", -7},
        {"+7", 7},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<long long>::max()},
        {"-9223372036854775808", std::numeric_limits<long long>::min()},
    };
    // An empty optional is unequal to any value, so a failed parse shows up here without being
    // dereferenced.
    for (const auto& c : cases) EXPECT_EQ(parseInteger(c.text), c.expected) << c.text;
}

// Integral values in another notation, such as "1.0" and "1e3", are refused as well. The last
// three are one above the maximum, one below the minimum, and a value that overflows even 64
// unsigned bits.
TEST(ParseInteger, RejectsEverythingElse) {
    for (const char* text : {"", " 1", "1 ", "1.0", "1e3", "0x10", "+", "-", "+-1", "--1", "1,000",
                             "9223372036854775808", "-9223372036854775809", "99999999999999999999"}) {
        EXPECT_FALSE(parseInteger(text).has_value()) << '"' << text << '"';
    }
}

// Exact ties round to the even digit: 0.125 gives 0.12, 0.375 gives 0.38 and 2.5 gives 2. The sign
// survives rounding to zero, so -0.004 gives -0.00.
TEST(FormatFixed, MatchesPrintfInTheCLocale) {
    const struct {
        double value;
        int decimals;
        const char* expected;
    } cases[] = {
        {0.5, 2, "0.50"},
        {-0.004, 2, "-0.00"},
        {2.675, 2, "2.67"},  // 2.675 is stored just below
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {1.0, 0, "1"},
        {2.5, 0, "2"},
        {-1.5, 0, "-2"},
        {123456789.0, 1, "123456789.0"},
        {1e21, 0, "1000000000000000000000"},
        {52.5, 2, "52.50"},
        {-1.25, 2, "-1.25"},
        {0.1, 20, "0.10000000000000000555"},
        {INFINITY, 2, "inf"},
        {-INFINITY, 2, "-inf"},
        {NAN, 2, "nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.expected) << c.value << " with " << c.decimals;
        char printed[512];
        std::snprintf(printed, sizeof printed, "%.*f", c.decimals, c.value);  // the test runs in the C locale
        EXPECT_EQ(formatFixed(c.value, c.decimals), printed);
    }
    // The largest double has 309 digits before the point; the point and two decimals add 3. A
    // small fixed buffer would not hold it.
    EXPECT_EQ(formatFixed(1.7976931348623157e308, 2).size(), 309u + 3u);
    EXPECT_EQ(formatFixed(3.14159, -1), "3") << "a negative precision counts as none";
}

// The exponent form starts when the decimal exponent is below -4 or reaches the digit count: with
// 3 digits, 0.0001234 (exponent -4) stays plain and 1234.5 (exponent 3) does not. Rounding comes
// first, so 999.5 becomes 1e+03. A count of 0 is treated as 1.
TEST(FormatGeneral, MatchesPrintfG) {
    const struct {
        double value;
        int digits;
        const char* expected;
    } cases[] = {
        {0.25, 3, "0.25"}, {1.0, 3, "1"}, {0.5000004, 3, "0.5"}, {1234.5, 3, "1.23e+03"}, {0.0001234, 3, "0.000123"},
        {0.00001234, 3, "1.23e-05"}, {-2.54, 3, "-2.54"}, {0.0, 3, "0"}, {999.5, 3, "1e+03"}, {12.345, 0, "1e+01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::formatGeneral(c.value, c.digits), c.expected) << c.value;
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.*g", c.digits, c.value);  // the test runs in the C locale
        EXPECT_EQ(platform::formatGeneral(c.value, c.digits), printed) << c.value;
    }
}

// Uses the fewest digits that read back to the same double, with ".0" added to whole numbers in
// plain form. Plain form runs from 0.0001 up to 2^53; the next double, 2^53 + 2, already takes an
// exponent.
TEST(FormatShortest, TakesTheFormOfADoubleDescription) {
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {100.0, "100.0"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1e-05"},
        {-0.00001, "-1e-05"},
        {1.5e-7, "1.5e-07"},
        {123456.789, "123456.789"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {9007199254740992.0, "9007199254740992.0"},  // 2^53 still prints in full
        {9007199254740994.0, "9.007199254740994e+15"},
        {-9007199254740992.0, "-9007199254740992.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {1e22, "1e+22"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {NAN, "nan"},
        {-NAN, "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatShortest(c.value), c.expected);
}

TEST(FormatShortest, ReadsBackToTheSameDouble) {
    // Random bit patterns are mostly huge or tiny; every other value is drawn near the fixed-form range.
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-7, 17);
    for (int i = 0; i < 20000; ++i) {
        // Even turns give up to 10 * 10^17 in size and go down past 10^-7, which crosses both
        // points where the form changes, 0.0001 and 2^53.
        const double value =
            i % 2 ? std::bit_cast<double>(random()) : mantissa(random) * std::pow(10.0, exponent(random));
        // A random pattern with all exponent bits set is infinity or NaN, and the text "nan"
        // cannot carry a NaN's payload back.
        if (!std::isfinite(value)) continue;
        const std::string text = formatShortest(value);
        const auto back = parseDouble(text);
        ASSERT_TRUE(back.has_value()) << text;
        // Comparing bits also catches a zero that lost its sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(value)) << text;
    }
}

// The minimum has no positive counterpart in long long, so a formatter that simply negated it
// would overflow.
TEST(FormatInteger, WritesPlainDigits) {
    EXPECT_EQ(formatInteger(3), "3");
    EXPECT_EQ(formatInteger(0), "0");
    EXPECT_EQ(formatInteger(-1234567), "-1234567");
    EXPECT_EQ(formatInteger(std::numeric_limits<long long>::min()), "-9223372036854775808");
}

}  // namespace
