/*
 * Checks the table of printer heads and the lookups on it: by driver, by the ink codes a job
 * needs, and the text that names the codes a head lacks. One driver can have several heads that
 * differ in channel count, so most expectations compare driver and count together. The tests share
 * no state and need no setup.
 */
#include "app/curvefiles/pellor_head_registry.h"

#include <gtest/gtest.h>

namespace registry = curvefiles::PellorHeadRegistry;

namespace {
std::vector<std::string> drivers(const std::vector<registry::Head>& heads) {
    std::vector<std::string> out;
    for (const auto& head : heads) out.push_back(head.driver + ":" + std::to_string(head.channels));
    return out;
}
}  // namespace

TEST(PellorHeadRegistry, HoldsEveryConfigurationOfEveryRow) {
    EXPECT_EQ(registry::table().size(), 42u);
    EXPECT_EQ(drivers(registry::headsForDriver("escp2-p7570")),
              (std::vector<std::string>{"escp2-p7570:8", "escp2-p7570:10", "escp2-p7570:12"}));
    EXPECT_EQ(registry::headsForDriver("escp2-p7570")[2].codes,
              (std::vector<std::string>{"K", "LK", "LLK", "C", "LC", "M", "LM", "Y", "V", "MK", "OR", "GR"}));
    EXPECT_TRUE(registry::headsForDriver("escp2-nothing").empty());
    const auto r1800 = registry::headsForDriver("escp2-r1800");
    ASSERT_EQ(r1800.size(), 7u);
    EXPECT_EQ(
        r1800.back(),
        (registry::Head{"escp2-r1800", "Epson Stylus Photo R1800", 8, {"MK", "PK", "C", "M", "Y", "R", "B", "GL"}}));
}

TEST(PellorHeadRegistry, OffersOneHeadPerDriverThatHoldsAllCodes) {
    struct Case {
        std::vector<std::string> codes;
        std::vector<std::string> expected;
    };
    // The first configuration that holds all the codes wins. escp2-p7570 comes with 8, 10 and 12
    // channels: OR is first met in the 12-channel one, so that is offered, while V is already in
    // the 10-channel one, which is taken although the 12-channel one holds V too.
    const std::vector<Case> cases{
        {{"K", "LK", "OR"},
         {"escp2-4900:10", "escp2-7900:10", "escp2-9900:10", "escp2-p5000ce:10", "escp2-p5000se:10", "escp2-p7000:10",
          "escp2-p7000c:10", "escp2-p7570:12", "escp2-p9000:10", "escp2-p9000c:10", "escp2-p9570:12"}},
        {{"K", "LK", "V"}, {"escp2-p700:10", "escp2-p7570:10", "escp2-p900:10", "escp2-p9570:10"}},
        {{"ZZ"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(drivers(registry::compatibleHeads(c.codes)), c.expected);

    const auto all = registry::compatibleHeads({});
    EXPECT_EQ(all.size(), 41u);
    for (const auto& head : all) EXPECT_FALSE(head.driver.starts_with(registry::testHeadPrefix));
    EXPECT_EQ(all.front().channels, 1);  // each driver's first configuration
}

TEST(PellorHeadRegistry, NamesMissingCodesInOrder) {
    const auto listC = registry::headsForDriver("escp2-p800").front().codes;
    EXPECT_EQ(registry::missingCodes({"K", "OR", "V"}, listC), "OR, V");
    // Repeats are kept: V is asked for twice and named twice, and K, which the head holds, drops
    // out.
    EXPECT_EQ(registry::missingCodes({"V", "K", "V"}, listC), "V, V");
    EXPECT_EQ(registry::missingCodes({"K"}, listC), "");
}
