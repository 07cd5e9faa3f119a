#include "app/curvefiles/quad_file_loading.h"

#include "app/base/recent_documents.h"
#include "platform/files.h"
#include "platform/prompter.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace base;

namespace {

using curvefiles::openQuadFile;
using curvefiles::QuadDataFile;

class RecordingRecentDocuments : public RecentDocuments {
public:
    // The object makes itself the current list for its own lifetime and clears that pointer on
    // destruction, so no pointer to a dead fixture member stays behind.
    RecordingRecentDocuments() { RecentDocuments::setCurrent(this); }
    ~RecordingRecentDocuments() override { RecentDocuments::setCurrent(nullptr); }
    void noteNewRecentDocument(const std::filesystem::path& url) override { noted.push_back(url); }
    std::vector<std::filesystem::path> noted;
};

// A four-ink .quad with the given note line and line end, values i * (channel + 1).
std::string quadText(const std::string& note, const std::string& lineEnd) {
    std::string text = "## QuadToneRIP K,C,M,Y" + lineEnd + "# " + note + lineEnd;
    for (int c = 0; c < 4; ++c) {
        text += "# " + std::string(1, "KCMY"[c]) + " Curve" + lineEnd;
        for (int i = 0; i < 256; ++i) text += std::to_string(i * (c + 1)) + lineEnd;
    }
    return text;
}

class OpenQuadFile : public testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto path = dir_.path() / name;
        testing_support::writeText(path, bytes);
        return path;
    }

    platform::TemporaryDirectory dir_{"quadopen"};
    // scopedPrompter_ is built from prompter_, so prompter_ must be declared first: members are
    // built in this order and destroyed in reverse.
    platform::ScriptedPrompter prompter_;
    platform::ScopedPrompter scopedPrompter_{prompter_};
    RecordingRecentDocuments recent_;
};

TEST_F(OpenQuadFile, LinesAndNameForTheReaderAndNotedAsRecent) {
    const auto path = write("Pt.quad", quadText("Platinum", "\n"));
    const auto file = openQuadFile(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileName, "Pt.quad");
    // Two opening lines, then four channels of one heading and 256 values each: 2 + 1028 + 1 =
    // 1031.
    EXPECT_EQ(file->rawQuadData.size(), 2u + 4u * 257u + 1u);  // the final line feed gives an empty last line
    EXPECT_THAT(recent_.noted, testing::ElementsAre(path));
    EXPECT_TRUE(prompter_.requests().empty());
    // Left unread for the caller.
    EXPECT_EQ(file->numInks, 0);
    file->parse(file->rawQuadData);
    EXPECT_EQ(file->numInks, 4);
    EXPECT_EQ(file->quadNotes, "Platinum");
    ASSERT_TRUE(file->inputQuadCurveArray);
    // Index 3 is Y, whose values are i * 4, so the last one is 255 * 4 = 1020.
    EXPECT_EQ((*file->inputQuadCurveArray)[3][255], 1020.0);
}

TEST_F(OpenQuadFile, LineEnds) {
    const auto lf = openQuadFile(write("lf.quad", quadText("n", "\n")));
    const auto crlf = openQuadFile(write("crlf.quad", quadText("n", "\r\n")));
    const auto cr = openQuadFile(write("cr.quad", quadText("n", "\r")));
    ASSERT_TRUE(lf && crlf && cr);
    EXPECT_EQ(crlf->rawQuadData, lf->rawQuadData);
    // Carriage returns are dropped, not taken as line ends.
    ASSERT_EQ(cr->rawQuadData.size(), 1u);
    // With no line feed left, the K heading runs straight into its first value, 0, which gives
    // "Curve0".
    EXPECT_EQ(cr->rawQuadData[0].rfind("## QuadToneRIP K,C,M,Y# n# K Curve0", 0), 0u);
}

TEST_F(OpenQuadFile, NotesInAnyEncoding) {
    // The last two cases turn on a count. "\x81 caf\xE9" has one byte in 0x80 to 0x9F and one
    // above 0xDF, which is not more, so Mac OS Roman is not chosen; the quoted word has two
    // against none, so it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Caf\xC3\xA9 UTF-8", "Caf\u00E9 UTF-8"},
        {"Caf\xE9 Windows", "Caf\u00E9 Windows"},
        {"Caf\x8E Mac", "Caf\u00E9 Mac"},
        {"\x81 caf\xE9", "\u0081 caf\u00E9"},  // 0x81 is not Windows-1252: ISO Latin-1
        // More bytes in 0x80 to 0x9F than above 0xDF: Mac OS Roman, even where Windows quotes were meant.
        {"\x93Quoted\x94", "\u00ECQuoted\u00EE"},
    };
    for (const auto& [bytes, note] : cases) {
        const auto file = openQuadFile(write("n.quad", quadText(bytes, "\n")));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->rawQuadData[1], "# " + note);
    }
}

TEST_F(OpenQuadFile, UnreadableFileIsToldByName) {
    // The first path names a file that was never written, the second a directory that exists but
    // cannot be read as a file.
    for (const auto& path : {dir_.path() / "Pt.quad", dir_.path()}) {
        EXPECT_FALSE(openQuadFile(path));
        const auto alerts = prompter_.alerts();
        ASSERT_FALSE(alerts.empty());
        EXPECT_EQ(alerts.back().title, "Can't open Quad File");
        EXPECT_EQ(alerts.back().message, "Could not read \u201C" + path.filename().string() +
                                             "\u201D. Make sure the file is still there, then try again.");
        EXPECT_THAT(alerts.back().buttons, testing::ElementsAre("OK"));
        EXPECT_EQ(alerts.back().style, platform::AlertStyle::informational);
    }
    EXPECT_EQ(prompter_.alerts().front().message,
              "Could not read \u201CPt.quad\u201D. Make sure the file is still there, then try again.");
    EXPECT_TRUE(recent_.noted.empty());
}

TEST_F(OpenQuadFile, EmptyFileGivesOneEmptyLine) {
    const auto file = openQuadFile(write("empty.quad", ""));
    ASSERT_TRUE(file);
    EXPECT_THAT(file->rawQuadData, testing::ElementsAre(""));
    // Parsing the single empty line must leave the curves unset rather than give an empty set.
    file->parse(file->rawQuadData);
    EXPECT_FALSE(file->inputQuadCurveArray);
}

}  // namespace
