/*
 * Checks how alerts and file panels are answered without a user, first by the prompter in place at
 * the start, then by a scripted one that hands out queued answers and records what it was asked.
 * Alerts, open panels and save panels each draw on their own queue, while the requests share one
 * log in call order. Prompter::current() is state shared between tests, so a test that replaces
 * the prompter must put the earlier one back before its own local prompter is destroyed.
 */
#include "platform/prompter.h"

#include <gtest/gtest.h>

namespace {

using platform::AlertRequest;
using platform::AlertResponse;
using platform::OpenPanelRequest;
using platform::Prompter;
using platform::SavePanelRequest;
using platform::ScopedPrompter;
using platform::ScriptedPrompter;

TEST(Prompter, DefaultAnswersFirstButtonAndCancelsPanels) {
    Prompter& prompter = Prompter::current();
    AlertRequest request;
    request.title = "QuadToneRIP has not been installed";
    request.buttons = {"OK", "Cancel"};
    request.suppressionText = "Don't show this again";
    const AlertResponse response = prompter.alert(request);
    EXPECT_EQ(response.buttonIndex, 0);
    EXPECT_FALSE(response.suppressed);
    EXPECT_TRUE(prompter.openPanel(OpenPanelRequest{}).empty());
    EXPECT_EQ(prompter.savePanel(SavePanelRequest{}), std::nullopt);
}

TEST(Prompter, ScriptedAnswersInOrderThenDefaultsAndRecordsRequests) {
    ScriptedPrompter scripted;
    scripted.pushAlertResponse({1, true});
    scripted.pushAlertResponse({-1, false});
    scripted.pushOpenPanelResult({"/a.quad", "/b.quad"});
    scripted.pushSavePanelResult(std::filesystem::path("/out/curve.quad"));
    // A queued nullopt is a scripted cancel and uses up an entry, unlike the empty queue met by
    // the third savePanel call below.
    scripted.pushSavePanelResult(std::nullopt);

    AlertRequest first;
    first.title = "first";
    AlertRequest second;
    second.title = "second";
    AlertRequest third;
    third.title = "third";
    const AlertResponse a = scripted.alert(first);
    EXPECT_EQ(a.buttonIndex, 1);
    EXPECT_TRUE(a.suppressed);
    OpenPanelRequest open;
    open.allowedExtensions = {"quad"};
    EXPECT_EQ(scripted.openPanel(open), (std::vector<std::filesystem::path>{"/a.quad", "/b.quad"}));
    EXPECT_EQ(scripted.alert(second).buttonIndex, -1);
    SavePanelRequest save;
    save.suggestedName = "curve.quad";
    EXPECT_EQ(scripted.savePanel(save), std::filesystem::path("/out/curve.quad"));
    EXPECT_EQ(scripted.savePanel(save), std::nullopt);
    // Both queued alert answers are spent, so this gets the default button 0 rather than a repeat
    // of -1.
    EXPECT_EQ(scripted.alert(third).buttonIndex, 0);
    EXPECT_TRUE(scripted.openPanel(open).empty());
    EXPECT_EQ(scripted.savePanel(save), std::nullopt);

    const auto requests = scripted.requests();
    // Three alerts, two open panels and three save panels make 8; requests answered by default are
    // logged too.
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_EQ(std::get<AlertRequest>(requests[0]).title, "first");
    EXPECT_EQ(std::get<OpenPanelRequest>(requests[1]).allowedExtensions, std::vector<std::string>{"quad"});
    // Index 3, because the second alert took index 2.
    EXPECT_EQ(std::get<SavePanelRequest>(requests[3]).suggestedName, "curve.quad");
    const auto alerts = scripted.alerts();
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[0].title, "first");
    EXPECT_EQ(alerts[1].title, "second");
    EXPECT_EQ(alerts[2].title, "third");
}

TEST(Prompter, ScopedPrompterInstallsAndRestoresNested) {
    Prompter* const original = &Prompter::current();
    ScriptedPrompter outer;
    ScriptedPrompter inner;
    {
        ScopedPrompter installOuter(outer);
        EXPECT_EQ(&Prompter::current(), &outer);
        {
            ScopedPrompter installInner(inner);
            EXPECT_EQ(&Prompter::current(), &inner);
            Prompter::current().alert(AlertRequest{});
        }
        EXPECT_EQ(&Prompter::current(), &outer);
    }
    EXPECT_EQ(&Prompter::current(), original);
    EXPECT_EQ(inner.alerts().size(), 1u);
    // The alert raised in the inner scope reached only the innermost prompter; nothing was passed
    // on to the outer one.
    EXPECT_TRUE(outer.requests().empty());

    Prompter::setCurrent(&outer);
    EXPECT_EQ(&Prompter::current(), &outer);
    // Null brings back the prompter that was current at the start.
    Prompter::setCurrent(nullptr);
    EXPECT_EQ(&Prompter::current(), original);
}

}  // namespace
