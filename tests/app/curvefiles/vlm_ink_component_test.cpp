// The .vlmc record's writing side: the file text (compact, "\/", NaN refused), the record made from an
// in-memory component, a round trip through plain JSON, and the save-manager seam's factory.
#include "app/curvefiles/vlm_ink_component.h"
#include "app/curvefiles/ink_component_save_manager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace curvefiles;
using namespace documents;

namespace {

// Builds records by hand or from an in-memory component, encodes them and checks the text twice:
// as raw characters for layout and escapes, and parsed by nlohmann for values. Numbers JSON cannot
// hold must make the encoder throw. The last test covers a factory kept behind static calls, which
// outlives the test body and so has to be cleared at its end.
TEST(VLMInkComponentFile, WritesCompactJsonWithEscapedSlashesAndAlwaysTheThreeLists) {
    VLMInkComponent record;
    record.inkList = {"K", "LK"};
    record.quad = {{0, 65535}, {0, 1.5}};
    record.lab = {{96.5, 0, -1}};
    record.notes = "Pt/Pd\nwarm";
    const std::string text = record.encodedDocument();

    // The values hold no spaces, and the newline in notes must come out escaped, so a hit here can
    // only be layout whitespace. Keep the test strings free of spaces.
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << "compact: " << text;
    // Checked on the raw text because a parser reads "\/" and "/" alike and would hide a lost
    // escape.
    EXPECT_NE(text.find(R"("notes":"Pt\/Pd\nwarm")"), std::string::npos) << text;
    // The closing quote in the pattern keeps "inkList" from matching.
    EXPECT_EQ(text.find("\"ink\""), std::string::npos) << "the save path never writes \"ink\"";

    const nlohmann::json parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed.at("notes"), "Pt/Pd\nwarm");
    EXPECT_EQ(parsed.at("inkList"), nlohmann::json({"K", "LK"}));
    // The pairs start with numbers, so nlohmann builds nested arrays; pairs starting with strings
    // would become an object.
    EXPECT_EQ(parsed.at("quad"), nlohmann::json({{0, 65535}, {0, 1.5}}));
    EXPECT_EQ(VLMInkComponent::decodeDocument(text), record) << "the text reads back as the same record";

    const std::string empty = VLMInkComponent{}.encodedDocument();
    const nlohmann::json bare = nlohmann::json::parse(empty);
    // Comparing parsed values ignores key order but still fails on an extra key, such as a null
    // "notes".
    EXPECT_EQ(bare, nlohmann::json::parse(R"({"inkList":[],"quad":[],"lab":[]})")) << empty;
}

TEST(VLMInkComponentFile, ANumberThatIsNotFiniteWritesNoText) {
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity()};
    for (const double value : bad) {
        // A new record for each list, so the bad number is the only possible cause of the throw.
        VLMInkComponent inCurve;
        inCurve.quad = {{0, value}};
        EXPECT_THROW(inCurve.encodedDocument(), platform::JsonError);
        VLMInkComponent inLab;
        inLab.lab = {{50, value, 0}};
        EXPECT_THROW(inLab.encodedDocument(), platform::JsonError);
    }
}

TEST(VLMInkComponentFile, IsMadeFromAnInMemoryComponent) {
    VLM_InkComponent component;
    component.name = "Warm";  // has no key in the file
    component.inkList = std::vector<std::string>{"K", "C"};
    component.labArray = std::vector<CIELab>{{95, 0.5, 2}, {20, -0.25, 1}};
    component.curveArray = std::vector<std::vector<double>>{{0, 10}, {0, 20}};
    const VLMInkComponent record = VLMInkComponent::fromComponent(component);
    EXPECT_FALSE(record.ink);
    EXPECT_EQ(record.inkList, (std::vector<std::string>{"K", "C"}));
    EXPECT_EQ(record.quad, (std::vector<std::vector<double>>{{0, 10}, {0, 20}}));
    // Each CIELab becomes a plain row of three numbers in the order L, a, b.
    EXPECT_EQ(record.lab, (std::vector<std::vector<double>>{{95, 0.5, 2}, {20, -0.25, 1}}));
    EXPECT_FALSE(record.notes) << "no notes, no key";
    EXPECT_EQ(nlohmann::json::parse(record.encodedDocument()).count("notes"), 0u);
    EXPECT_EQ(nlohmann::json::parse(record.encodedDocument()).count("name"), 0u);

    // Absent lists are empty ones.
    const VLMInkComponent none = VLMInkComponent::fromComponent(VLM_InkComponent{});
    EXPECT_TRUE(none.inkList.empty() && none.quad.empty() && none.lab.empty());
}

// Counts saves in an int owned by the test, which must outlive the manager.
class RecordingManager : public curvefiles::InkComponentSaveManager {
public:
    RecordingManager(curvefiles::QuadDataFile quadData, std::vector<CIELab> lab, int& saves)
        : InkComponentSaveManager(std::move(quadData), std::move(lab)), saves_(saves) {}
    void saveComponent() override { ++saves_; }

private:
    int& saves_;
};

TEST(InkComponentSaveManagerSeam, MakesManagersFromTheInstalledFactoryOnly) {
    curvefiles::QuadDataFile quad;
    quad.fileName = "Warm";
    EXPECT_EQ(curvefiles::InkComponentSaveManager::make(quad, {}), nullptr) << "no factory, no manager";

    int saves = 0;
    // The lambda holds a reference to the local counter, so it must not stay installed after this
    // test.
    curvefiles::InkComponentSaveManager::setFactory([&saves](curvefiles::QuadDataFile data, std::vector<CIELab> lab) {
        return std::make_unique<RecordingManager>(std::move(data), std::move(lab), saves);
    });
    auto manager = curvefiles::InkComponentSaveManager::make(quad, {{50, 0, 0}});
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->quadData().fileName, "Warm");
    EXPECT_EQ(manager->lab().size(), 1u);
    manager->saveComponent();
    EXPECT_EQ(saves, 1);

    // An empty factory counts as none, so make returns null again, as it did at the start.
    curvefiles::InkComponentSaveManager::setFactory({});
    EXPECT_EQ(curvefiles::InkComponentSaveManager::make(quad, {}), nullptr);
}

}  // namespace
