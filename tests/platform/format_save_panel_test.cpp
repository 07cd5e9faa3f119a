/*
 * Checks a save panel that also offers a choice of file formats, without opening a window. A
 * request goes to FormatSavePanel::make, which uses the installed factory or, with none, asks the
 * prompter. The scripted factory plays prepared picks through the format callback, lets that
 * callback change the allowed extensions, then closes with a path or a cancel and records what
 * happened. The extensions allowed at closing decide what is added to a name without one.
 */
#include "platform/format_save_panel.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

using platform::FormatSavePanel;
using platform::FormatSavePanelRequest;
using platform::ScopedFormatSavePanelFactory;
using platform::ScriptedFormatSavePanels;

FormatSavePanelRequest sheetRequest(std::size_t selected = 0) {
    FormatSavePanelRequest request;
    request.panel.title = "Save Sheet";
    request.panel.suggestedName = "VLM sheet";
    request.panel.allowedExtensions = {"tiff", "tif"};
    request.formats = {"16-bit TIFF", "8-bit TIFF", "PNG (8-bit)"};
    request.selectedFormat = selected;
    return request;
}

// The way a caller answers a pick: PNG allows png, anything else the TIFF types.
void followPicks(FormatSavePanel& panel) {
    panel.setFormatChanged([&panel](std::size_t index) {
        panel.setAllowedExtensions(index == 2 ? std::vector<std::string>{"png"}
                                              : std::vector<std::string>{"tiff", "tif"});
    });
}

TEST(FormatSavePanel, WithoutAFactoryThePrompterAsksAndThePreselectedFormatStays) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    // The queued answers are used in order: a name without an extension, then a cancel.
    prompter.pushSavePanelResult(std::filesystem::path("/tmp/out/sheet"));
    prompter.pushSavePanelResult(std::nullopt);

    auto panel = FormatSavePanel::make(sheetRequest(1));
    // Set before the panel runs, so it replaces the TIFF types from the request: sheet becomes
    // sheet.png, and the prompter is asked with png alone.
    panel->setAllowedExtensions({"png"});
    EXPECT_EQ(panel->runModal(), std::filesystem::path("/tmp/out/sheet.png"));
    EXPECT_EQ(panel->selectedFormat(), 1u);
    EXPECT_EQ(FormatSavePanel::make(sheetRequest())->runModal(), std::nullopt);

    const auto requests = prompter.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& first = std::get<platform::SavePanelRequest>(requests[0]);
    EXPECT_EQ(first.title, "Save Sheet");
    EXPECT_EQ(first.suggestedName, "VLM sheet");
    EXPECT_EQ(first.allowedExtensions, std::vector<std::string>{"png"});
}

TEST(FormatSavePanel, ScriptedPicksReachTheCallbackInOrderAndAreRecorded) {
    ScriptedFormatSavePanels scripted;
    ScopedFormatSavePanelFactory factory(scripted.factory());
    bool ranWhileModal = false;
    // Item 7 lies beyond the three formats and is skipped, so the callback sees 2, 0, 2 and the
    // types go png, then tiff and tif, then png again.
    scripted.push({{2, 7, 0, 2}, std::filesystem::path("/tmp/out/sheet"), [&] { ranWhileModal = true; }});
    scripted.push({{1}, std::filesystem::path("/tmp/out/kept.tif"), {}});

    auto panel = FormatSavePanel::make(sheetRequest(1));
    std::vector<std::size_t> seen;
    panel->setFormatChanged([&, inner = panel.get()](std::size_t index) {
        seen.push_back(index);
        inner->setAllowedExtensions(index == 2 ? std::vector<std::string>{"png"}
                                               : std::vector<std::string>{"tiff", "tif"});
    });
    // The last pick was PNG: the name without an extension gets png.
    EXPECT_EQ(panel->runModal(), std::filesystem::path("/tmp/out/sheet.png"));
    EXPECT_EQ(panel->selectedFormat(), 2u);
    EXPECT_EQ(seen, (std::vector<std::size_t>{2, 0, 2}));  // the pop-up has no item 7
    EXPECT_TRUE(ranWhileModal);

    auto second = FormatSavePanel::make(sheetRequest());
    followPicks(*second);
    EXPECT_EQ(second->runModal(), std::filesystem::path("/tmp/out/kept.tif"));  // a typed extension stays
    EXPECT_EQ(FormatSavePanel::make(sheetRequest())->runModal(), std::nullopt);  // unscripted: cancelled

    // Each run leaves a record, the unscripted one too. The stored request keeps the preselected
    // format 1, although the panel closed on 2.
    const auto records = scripted.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].request.formats.size(), 3u);
    EXPECT_EQ(records[0].request.selectedFormat, 1u);
    using Types = std::vector<std::string>;
    EXPECT_EQ(records[0].allowedAfterPicks, (std::vector<Types>{{"png"}, {"tiff", "tif"}, {"png"}}));
    EXPECT_EQ(records[0].allowedAtClose, Types{"png"});
    EXPECT_EQ(records[0].selectedAtClose, 2u);
    EXPECT_EQ(records[1].allowedAtClose, (Types{"tiff", "tif"}));
    EXPECT_EQ(records[2].selectedAtClose, 0u);
}

TEST(FormatSavePanel, AScopedFactoryIsRemovedAgain) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    {
        ScriptedFormatSavePanels scripted;
        // The factory guard is declared after scripted, so it is destroyed first and the installed
        // factory does not outlive the object it came from.
        ScopedFormatSavePanelFactory factory(scripted.factory());
        FormatSavePanel::make(sheetRequest())->runModal();
        EXPECT_EQ(scripted.records().size(), 1u);
    }
    FormatSavePanel::make(sheetRequest())->runModal();
    EXPECT_EQ(prompter.requests().size(), 1u);  // back to the prompter
}

}  // namespace
