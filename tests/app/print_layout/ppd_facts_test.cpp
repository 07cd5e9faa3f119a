// PPD facts of the private print server's queues: found by display and queue name, read once, and checked
// against what CUPS's own tools read from the same PPDs.
#include "app/print_layout/ppd_facts.h"

#include "platform/printing/print_server.h"
#include "platform/text.h"
#include "platform/tool_runner.h"
#include "tests/app/print_layout/layout_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace print_layout::PPDFacts;

using layout_test::queues;
using namespace std::string_literals;

namespace {

// The choice keywords `lpoptions -p <queue> -l` lists for each option.
std::map<std::string, std::vector<std::string>> lpoptionsChoices(const std::string& queue) {
    // A listed line has the form "ColorModel/Color Mode: *RGB Gray", with a star before the
    // current choice. That line gives the key ColorModel with the choices RGB and Gray.
    const auto listed = platform::runTool({"lpoptions", "-p", queue, "-l"});
    EXPECT_TRUE(listed.succeeded()) << listed.standardError;
    std::map<std::string, std::vector<std::string>> options;
    std::istringstream lines(listed.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        // A line without a colon lists no choices and is skipped.
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, line.find('/'));
        std::istringstream words(line.substr(colon + 1));
        // Choices are kept in the order listed, which the later comparison with the parsed choices
        // relies on. The star is removed because it is not part of the keyword.
        for (std::string word; words >> word;) options[key].push_back(word.front() == '*' ? word.substr(1) : word);
    }
    return options;
}

// Returns the keys in the table's own order, so the other side of a comparison has to be sorted.
std::vector<std::string> keys(const MediaTypeNames& names) {
    std::vector<std::string> out;
    for (const auto& [key, value] : names) out.push_back(key);
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

class PPDFactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRINT_SERVER();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // use the queue names without checking them again.
        ASSERT_TRUE(queues().ready);
    }
    testing_support::IsolatedHome home_;
    // Facts are kept by printer name until the caches are reset, and several tests use the name
    // "Scratch Printer". An answer left by one test would hide the PPD that the next one writes.
    layout_test::FreshPPDCaches caches_;
};

}  // namespace

TEST(PPDFixtures, PassCupsTestPPD) {
    for (const char* name : {"app/layout/vendor-photo.ppd", "app/layout/quadtone-rip.ppd"}) {
        // "-W all" turns the errors of the tool's optional checks, such as filters that are not
        // installed here, into warnings. What still fails is a fixture that breaks the PPD format
        // itself.
        const auto checked = platform::runTool({"cupstestppd", "-W", "all", testing_support::fixture(name).string()});
        EXPECT_TRUE(checked.succeeded()) << name << "\n" << checked.standardOutput;
    }
}

TEST_F(PPDFactsTest, FindsEachQueueByDisplayAndQueueName) {
    const std::vector<std::pair<std::string, std::string>> printers{{"Vendor Photo 900", queues().vendor},
                                                                    {"QuadToneRIP Studio", queues().quadTone},
                                                                    {"Studio P800", queues().gutenprint}};
    for (const auto& [display, queue] : printers) {
        // Both kinds of name lead to the queue name, which is what ppdURL returns.
        EXPECT_EQ(ppdURL(display), queue);
        EXPECT_EQ(ppdURL(queue), queue);
        const auto byDisplay = ppdText(display);
        ASSERT_TRUE(byDisplay) << display;
        EXPECT_NE(byDisplay->find("*PPD-Adobe:"), std::string::npos);
        // Compares whole texts, so the two names have to reach the same PPD and not just a PPD
        // each.
        EXPECT_EQ(ppdText(queue), byDisplay);
    }
    EXPECT_NE(ppdText("Vendor Photo 900")->find("*NickName: \"Vendor Photo 900\""), std::string::npos);
}

TEST_F(PPDFactsTest, FactsOfTheFixtureQueuesMatchWhatCupsReads) {
    const PPDColorModes vendor = ppdColorModes("Vendor Photo 900");
    EXPECT_EQ(vendor.blackAndWhite, "ABWMono");
    EXPECT_EQ(vendor.defaultChoice, "RGB");
    EXPECT_EQ(vendor.calibration, std::nullopt);
    EXPECT_FALSE(vendor.hasPellorCurveSet);
    // This printer changes depth through an option of its own, so only the switch is filled in.
    // Its fields are the keyword, the off choice and the on choice.
    EXPECT_EQ(bitDepthOption("Vendor Photo 900"),
              (PPDBitDepthOption{PPDBitDepthOption::VendorSwitch{"HiBitDepth", "False", "True"}, {}, {}}));

    const PPDColorModes rip = ppdColorModes(queues().quadTone);
    EXPECT_EQ(rip.calibration, "QTCAL");
    EXPECT_EQ(rip.defaultChoice, "QTRIP8");
    EXPECT_TRUE(rip.hasPellorCurveSet);
    // Here the depth is part of the color model, so the switch is empty and the pair is filled in.
    // The pair has the 16-bit choice first, the reverse of the switch's order.
    EXPECT_EQ(bitDepthOption(queues().quadTone), (PPDBitDepthOption{{}, "QTRIP16", "QTRIP8"}));

    const PPDColorModes inkjet = ppdColorModes("Studio P800");
    EXPECT_EQ(inkjet.choices, (std::vector<std::string>{"Gray", "Black", "RGB", "CMY", "CMYK", "KCMY"}));
    EXPECT_EQ(inkjet.defaultChoice, "RGB");
    EXPECT_EQ(inkjet.blackAndWhite, std::nullopt);
    EXPECT_EQ(inkjet.calibration, std::nullopt);
    EXPECT_FALSE(inkjet.hasPellorCurveSet);
    EXPECT_EQ(bitDepthOption("Studio P800"), std::nullopt);
    EXPECT_EQ(mediaTypeDisplayName("Matte", "Studio P800"), "Matte Paper");
    EXPECT_EQ(mediaTypeDisplayName("Matte", "Vendor Photo 900"), "Matte Paper");
    // An unknown choice gives no name; the keyword is not handed back in its place.
    EXPECT_EQ(mediaTypeDisplayName("Unknown", "Vendor Photo 900"), std::nullopt);

    // The choices in file order, and the MediaType table's keys, are exactly what lpoptions lists.
    for (const std::string& queue : {queues().vendor, queues().quadTone, queues().gutenprint}) {
        const auto listed = lpoptionsChoices(queue);
        EXPECT_EQ(ppdColorModes(queue).choices, listed.at("ColorModel")) << queue;
        // The table does not keep the file's order, so the listed media types are sorted first.
        // The color choices above are compared unsorted because their order matters.
        EXPECT_EQ(keys(loadMediaTypeNames(queue)), sorted(listed.at("MediaType"))) << queue;
    }
}

TEST_F(PPDFactsTest, PrintersWithoutAReadablePPDHaveNoFacts) {
    const layout_test::ScratchPPD scratch;
    const std::string scratchName = "Scratch Printer";
    // Begins with the gzip signature 1f 8b. The readable ColorModel line behind it would be found
    // if the file were parsed as plain text. The s suffix keeps the NUL byte, where a plain C
    // string would end.
    const std::string gzip = "\x1f\x8b\x08\x00*ColorModel Gray/Gray: \"\"\n"s;
    struct Case {
        const char* name;
        std::string printer;
        std::function<void()> prepare;
    };
    // In the unreadable case a directory stands where the PPD should be. In the oversized case the
    // file starts with good lines and is stretched to one byte over the limit, so only its size
    // can be the reason for finding no facts.
    const std::vector<Case> cases{
        {"an unknown printer", "Nobody Here", [] {}},
        {"an empty name", "", [] {}},
        {"a path for a name", "../x", [] {}},
        {"a PPD that cannot be read", scratchName, [&] { std::filesystem::create_directories(scratch.path()); }},
        {"a gzip-compressed PPD", scratchName, [&] { scratch.write(gzip); }},
        {"a PPD over 32 MiB", scratchName,
         [&] {
             scratch.write("*ColorModel Gray/Gray: \"\"\n*MediaType Matte/Matte Paper: \"\"\n");
             std::filesystem::resize_file(scratch.path(), printing::maximumPpdBytes + 1);
         }},
    };
    for (const Case& c : cases) {
        // Three cases share one printer name and absent results are cached too. Without this reset
        // the later ones would repeat the first answer and never look at their own file.
        resetPPDCachesForTesting();
        c.prepare();
        EXPECT_EQ(ppdText(c.printer), std::nullopt) << c.name;
        // Color modes have no absent form, so a printer without a readable PPD gets the default
        // value with every field empty.
        EXPECT_EQ(ppdColorModes(c.printer), PPDColorModes{}) << c.name;
        EXPECT_EQ(bitDepthOption(c.printer), std::nullopt) << c.name;
        // Reads the file again, for its MediaType table.
        EXPECT_EQ(mediaTypeDisplayName("Matte", c.printer), std::nullopt) << c.name;
    }
}

TEST_F(PPDFactsTest, ReadsLatin1AndOddBytesWithoutLosingTheRest) {
    const layout_test::ScratchPPD scratch;
    // Mixes a NUL inside a keyword, a ColorModel line with nothing after it, CR LF line ends and
    // the single Latin-1 byte e9. The s suffix covers all the joined pieces, so the text does not
    // stop at the NUL.
    scratch.write(
        "*ColorModel Gr\0ay/G: \"\"\r\n*ColorModel \r\n*OpenUI *HiBitDepth/16-Bit: PickOne\r\n"
        "*HiBitDepth False/Off: \"\"\r\n*HiBitDepth True/On: \"\"\r\n"
        "*MediaType Matte/Papier mat\xe9: \"\"\r\n"s);
    EXPECT_EQ(ppdColorModes("Scratch Printer").choices, std::vector<std::string>{"Gr\0ay"s});
    // The byte e9 comes back as the two-byte UTF-8 form of the same letter.
    EXPECT_EQ(mediaTypeDisplayName("Matte", "Scratch Printer"), "Papier mat\u00e9");
    ASSERT_TRUE(bitDepthOption("Scratch Printer"));
    EXPECT_EQ(bitDepthOption("Scratch Printer")->vendorSwitch->keyword, "HiBitDepth");
}

TEST_F(PPDFactsTest, EachFactIsReadOnceAndAbsentResultsAreKept) {
    const layout_test::ScratchPPD scratch;
    scratch.write("*DefaultColorModel: Gray\n*ColorModel Gray/Gray: \"\"\n*MediaType Matte/Matte Paper: \"\"\n");
    EXPECT_EQ(ppdColorModes("Scratch Printer").defaultChoice, "Gray");
    EXPECT_EQ(mediaTypeDisplayName("Matte", "Scratch Printer"), "Matte Paper");
    // This asks while the PPD has no 16-bit choice, so that "nothing found" is the answer put in
    // the cache.
    EXPECT_EQ(bitDepthOption("Scratch Printer"), std::nullopt);

    // A changed PPD is seen only after a restart (here: a reset of the caches).
    scratch.write(
        "*DefaultColorModel: RGB\n*ColorModel RGB/RGB: \"\"\n*MediaType Matte/Mat: \"\"\n"
        "*ColorModel Q16/x: \"cupsBitsPerColor 16\"\n*ColorModel Q8/x: \"\"\n");
    EXPECT_EQ(ppdColorModes("Scratch Printer").defaultChoice, "Gray");
    EXPECT_EQ(mediaTypeDisplayName("Matte", "Scratch Printer"), "Matte Paper");
    // The new text does hold a pair, Q16 and Q8, so a second read would find it. Still getting
    // nothing shows that the absent result was kept.
    EXPECT_EQ(bitDepthOption("Scratch Printer"), std::nullopt);
    // The text under another name (the queue's) is read afresh.
    EXPECT_EQ(ppdColorModes(queues().scratch).defaultChoice, "RGB");

    resetPPDCachesForTesting();
    EXPECT_EQ(ppdColorModes("Scratch Printer").defaultChoice, "RGB");
    // Q16 is the 16-bit choice because its mark stands after the colon, and replacing the 16 in
    // its name with 8 finds Q8.
    EXPECT_EQ(bitDepthOption("Scratch Printer"), (PPDBitDepthOption{{}, "Q16", "Q8"}));

    // Many threads asking at once for a new printer all get the same answer.
    resetPPDCachesForTesting();
    // Sized before the threads start, so each one writes its own element without a lock and the
    // vector never moves.
    std::vector<PPDColorModes> answers(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&answers, i] { answers[i] = ppdColorModes("Scratch Printer"); });
    // All threads have to end before the answers are read, and a std::thread destroyed unjoined
    // would end the program.
    for (std::thread& thread : threads) thread.join();
    for (const PPDColorModes& answer : answers)
        EXPECT_EQ(answer.choices, (std::vector<std::string>{"RGB", "Q16", "Q8"}));
}
