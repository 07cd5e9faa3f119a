// Saving an ink component from the linearization screen's curve file through the scripted save panel into real
// files read back with plain JSON, and the other ink-component records' JSON forms.
#include "app/library/ink_components.h"

#include "app/print_layout/correction_profile_files.h"

#include "platform/prompter.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>

using namespace curvefiles;

namespace {

namespace fs = std::filesystem;
using library::VLMInkComponentSaveManager;

// The file name is fixed to "Warm" because the factory test expects it back as the component's
// name. Passing std::nullopt for the notes leaves them absent, while an empty curve list is still
// a present value, so a test that wants no curves at all has to reset the field.
curvefiles::QuadDataFile curveFile(curvefiles::QuadDataFile::Curves curves, std::vector<std::string> inks,
                                   std::optional<std::string> notes) {
    curvefiles::QuadDataFile quad;
    quad.fileName = "Warm";
    quad.inkList = std::move(inks);
    quad.outputQuadCurveArray = std::move(curves);
    quad.quadNotes = std::move(notes);
    return quad;
}

class InkComponentSave : public ::testing::Test {
protected:
    // The declaration order matters here: scoped holds on to prompter, so it has to be built after
    // it and destroyed before it, and target reads its path from home, which must therefore exist
    // already.
    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};
    fs::path target = home.home() / "Warm.vlmc";
};

TEST_F(InkComponentSave, WritesTheCurvesInksNotesAndRampChosenInThePanel) {
    // The answer is queued before the save, because saveComponent() asks for the path while it
    // runs.
    prompter.pushSavePanelResult(target);
    VLMInkComponentSaveManager manager(
        curveFile({{0, 30000, 65535}, {0, 100, 200}}, {"# K Curve", "# LK Curve"}, "Pt/Pd\nwarm"),
        {{96.5, 0, 1}, {12, 0.5, -1}});
    manager.saveComponent();

    const auto requests = prompter.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& panel = std::get<platform::SavePanelRequest>(requests[0]);
    EXPECT_EQ(panel.allowedExtensions, std::vector<std::string>{"vlmc"});
    EXPECT_EQ(panel.title, "Save Ink Component (.vlmc)");  // what it saves
    EXPECT_TRUE(panel.message.empty() && panel.suggestedName.empty());
    EXPECT_FALSE(panel.directory);

    const std::string text = testing_support::readText(target);
    // Checked on the raw text, since parsing turns both \/ and / into the same slash and would
    // hide that the writer escapes it.
    EXPECT_NE(text.find(R"("notes":"Pt\/Pd\nwarm")"), std::string::npos) << text;
    const nlohmann::json file = nlohmann::json::parse(text);
    // Comparing whole objects also catches an unexpected extra key, which lookups by key would let
    // through.
    EXPECT_EQ(file, nlohmann::json::parse(R"({"inkList":["# K Curve","# LK Curve"],"quad":[[0,30000,65535],[0,100,200]],
                                            "lab":[[96.5,0,1],[12,0.5,-1]],"notes":"Pt/Pd\nwarm"})"));
    // The library and the print layout read it.
    const auto component = print_layout::CorrectionProfileFiles::readInkComponent(target);
    ASSERT_TRUE(component);
    EXPECT_EQ(print_layout::CorrectionProfileFiles::inkComponentTarget(*component).size(), 2u);
}

TEST_F(InkComponentSave, WritesEmptyListsForACurveFileWithoutCurvesOrRamp) {
    prompter.pushSavePanelResult(target);
    curvefiles::QuadDataFile quad = curveFile({}, {"# K Curve"}, std::nullopt);
    // The helper stores an empty list, which still counts as a value; the reset makes the curves
    // truly absent. The file must carry "quad" as [] all the same, whereas absent notes leave out
    // their key.
    quad.outputQuadCurveArray.reset();
    VLMInkComponentSaveManager(quad, {}).saveComponent();
    const nlohmann::json file = nlohmann::json::parse(testing_support::readText(target));
    EXPECT_EQ(file, nlohmann::json::parse(R"({"inkList":["# K Curve"],"quad":[],"lab":[]})"));
    const auto component = print_layout::CorrectionProfileFiles::readInkComponent(target);
    ASSERT_TRUE(component);
    EXPECT_TRUE(component->quad.empty()) << "decodes, and carries no usable curve";
}

TEST_F(InkComponentSave, ANumberThatIsNotFiniteEndsTheSaveWithoutPanelOrMessage) {
    // JSON has no form for NaN or infinity. The first manager has the bad number in a curve, the
    // second has a finite curve and the bad number in its ramp, so both lists are covered
    // separately.
    VLMInkComponentSaveManager(curveFile({{0, std::nan("")}}, {"K"}, "x"), {}).saveComponent();
    VLMInkComponentSaveManager(curveFile({{0, 1}}, {"K"}, "x"), {{50, INFINITY, 0}}).saveComponent();
    // An empty request list shows that the numbers are checked before the panel would open; no
    // answer was queued for it either.
    EXPECT_TRUE(prompter.requests().empty());
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(InkComponentSave, CancelWritesNothingAndAFailedWriteKeepsTheOldFileAndSaysSo) {
    // std::nullopt is the scripted form of closing the panel without choosing a file.
    prompter.pushSavePanelResult(std::nullopt);
    VLMInkComponentSaveManager(curveFile({{0, 1}}, {"K"}, {}), {}).saveComponent();
    EXPECT_TRUE(prompter.alerts().empty());
    EXPECT_FALSE(fs::exists(target));

    // An existing file is replaced whole.
    testing_support::writeText(target, "old");
    prompter.pushSavePanelResult(target);
    VLMInkComponentSaveManager(curveFile({{0, 1}}, {"K"}, {}), {}).saveComponent();
    EXPECT_NE(testing_support::readText(target), "old");

    // A folder in the way and a folder that is not there: one warning each, nothing else touched.
    fs::create_directory(home.home() / "Taken.vlmc");
    prompter.pushSavePanelResult(home.home() / "Taken.vlmc");
    prompter.pushSavePanelResult(home.home() / "missing" / "Warm.vlmc");
    // Two answers are waiting, and the two passes take them in the order they were queued: first
    // the folder, then the path below a missing folder.
    for (int i = 0; i < 2; ++i) VLMInkComponentSaveManager(curveFile({{0, 1}}, {"K"}, {}), {}).saveComponent();
    const auto alerts = prompter.alerts();
    // The list covers the whole test, so a count of two also shows that the successful replacement
    // above raised no alert.
    ASSERT_EQ(alerts.size(), 2u);
    for (const auto& alert : alerts) {
        EXPECT_EQ(alert.title, "Could not save file");
        EXPECT_EQ(alert.style, platform::AlertStyle::warning);
        EXPECT_FALSE(alert.message.empty());
    }
    EXPECT_TRUE(fs::is_directory(home.home() / "Taken.vlmc"));
    // The save must not create missing parent folders on its way to the target.
    EXPECT_FALSE(fs::exists(home.home() / "missing"));
}

TEST(InkComponentSaveManagerFactory, MakesTheLibrarysManager) {
    const auto made = VLMInkComponentSaveManager::make(curveFile({{0, 1}}, {"K"}, {}), {{50, 0, 0}});
    // A fatal check, because the lines below dereference the pointer and cast it to the same type.
    ASSERT_NE(dynamic_cast<VLMInkComponentSaveManager*>(made.get()), nullptr);
    EXPECT_EQ(made->quadData().fileName, "Warm");
    EXPECT_EQ(made->lab().size(), 1u);
    const VLM_InkComponent component = dynamic_cast<VLMInkComponentSaveManager&>(*made).component();
    EXPECT_EQ(component.name, "Warm");
    EXPECT_EQ(component.curveArray, (std::vector<std::vector<double>>{{0, 1}}));
}

// ------------------------------------------------------------------------------------------------- records

TEST(InkComponentRecords, CodeByTheirKeysAndRefuseOtherValues) {
    for (const auto type : {library::KCMYInkType::gray, library::KCMYInkType::cyan, library::KCMYInkType::magenta,
                            library::KCMYInkType::yellow, library::KCMYInkType::notUsed})
        EXPECT_EQ(library::kcmyInkType(library::rawValue(type)), type);
    EXPECT_EQ(library::rawValue(library::KCMYInkType::notUsed), "notUsed");
    // Matching is exact, so a change of case alone is enough to be refused, as is empty text.
    for (const char* other : {"Gray", "CYAN", "notused", "", "black"})
        EXPECT_FALSE(library::kcmyInkType(other)) << other;

    library::BlendSetting blend{"K", std::vector<double>{60, 40}};
    EXPECT_EQ(library::BlendSetting::fromJson(blend.toJson()), blend);
    EXPECT_EQ(library::BlendSetting{}.toJson(), nlohmann::json::object()) << "absent keys are not written";
    EXPECT_EQ(library::BlendSetting::fromJson(nlohmann::json::parse(R"({"other":1})")), library::BlendSetting{});

    library::InkComponent component{"Warm", {{96, 0, 1}}, {{0, 1}}, 2};
    const nlohmann::json json = component.toJson();
    EXPECT_EQ(json.at("blackInkType"), 2) << "a number, not a text";
    EXPECT_EQ(library::InkComponent::fromJson(json), component);
    // Out of range on both sides (4 and -1), a missing key, and a boolean where a curve number
    // belongs. Unlike the archive reader below, fromJson() throws instead of returning an empty
    // result.
    for (const char* bad : {R"({"name":"x","labArray":[],"curveArray":[],"blackInkType":4})",
                            R"({"name":"x","labArray":[],"curveArray":[],"blackInkType":-1})",
                            R"({"name":"x","labArray":[],"curveArray":[]})",
                            R"({"name":"x","labArray":[],"curveArray":[[true]],"blackInkType":0})"}) {
        EXPECT_THROW(library::InkComponent::fromJson(nlohmann::json::parse(bad)), platform::JsonError) << bad;
    }

    library::InkComponents list{{component, library::InkComponent{"Cool", {}, {}, 0}}};
    EXPECT_EQ(library::InkComponents::fromJson(list.toJson()), list);
    const nlohmann::json archive = list.archive();
    EXPECT_EQ(archive.at("inkComponents").size(), 2u);
    EXPECT_EQ(library::InkComponents::fromArchive(archive), list);
    // A missing key, an element that is no object and a document that is an array all give an
    // empty result, so callers can test it without catching anything.
    EXPECT_FALSE(library::InkComponents::fromArchive(nlohmann::json::parse(R"({"profiles":[]})")));
    EXPECT_FALSE(library::InkComponents::fromArchive(nlohmann::json::parse(R"({"inkComponents":[1]})")));
    EXPECT_FALSE(library::InkComponents::fromArchive(nlohmann::json::parse("[]")));

    EXPECT_EQ(library::VLM_Profile::inkListfor8Ink().size(), 8u);
    EXPECT_EQ(library::VLM_Profile::inkListfor4Ink().front(), "K");
}

}  // namespace
