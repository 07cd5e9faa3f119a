/*
 * Checks the panels that let the user choose a file, the alert for a file that cannot be opened,
 * and the decoding of text in an unknown encoding. A ScriptedPrompter plays the user: a test
 * queues the panel's answer before the call and afterwards reads back which requests and alerts
 * were made. A panel without a queued answer counts as cancelled. A fake list of recent documents
 * shows whether a chosen file was also noted as opened.
 */
#include "app/base/file_open_panels.h"

#include "platform/text_encodings.h"
#include "app/linearization/measurement_intake_fakes.h"
#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/prompter.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iconv.h>

#include <variant>

using namespace base;
using namespace linearization;

namespace {

// EXPECT_EQ does not end the function, so the guard below it has to: front() on an empty list is
// undefined and std::get on another kind of request throws. The caller then gets an empty request,
// and its own checks fail.
platform::OpenPanelRequest onlyOpenPanel(const platform::ScriptedPrompter& prompter) {
    const auto requests = prompter.requests();
    EXPECT_EQ(requests.size(), 1u);
    if (requests.empty() || !std::holds_alternative<platform::OpenPanelRequest>(requests.front())) return {};
    return std::get<platform::OpenPanelRequest>(requests.front());
}

class FileOpenPanelsTest : public testing::Test {
protected:
    platform::TemporaryDirectory dir_{"panels"};
    platform::ScriptedPrompter prompter_;
    // Declared after prompter_, so it is built from a finished prompter and is gone before that
    // prompter is destroyed.
    platform::ScopedPrompter scopedPrompter_{prompter_};
    FakeRecentDocuments recent_;
};

TEST_F(FileOpenPanelsTest, ChooseFileOfOneType) {
    // The answer must be queued before the call, which takes it as soon as the panel is asked for.
    prompter_.pushOpenPanelResult({dir_.path() / "curve.acv"});
    EXPECT_EQ(FileOpenPanels::chooseFileToOpen("acv"), dir_.path() / "curve.acv");
    const auto request = onlyOpenPanel(prompter_);
    EXPECT_EQ(request.title, "Choose a acv file to open");
    EXPECT_THAT(request.allowedExtensions, testing::ElementsAre("acv"));
    EXPECT_TRUE(request.canChooseFiles);
    EXPECT_FALSE(request.canChooseDirectories);
    EXPECT_FALSE(request.allowsMultipleSelection);
    // Choosing does not make a recent document; opening the file does.
    EXPECT_TRUE(recent_.noted.empty());
}

TEST_F(FileOpenPanelsTest, CancelledPanelsGiveNothing) {
    // Nothing is queued, so both panels come back cancelled.
    EXPECT_FALSE(FileOpenPanels::chooseFileToOpen("pdx"));
    EXPECT_FALSE(FileOpenPanels::chooseImageFile());
    // Both panels were really asked for; an early return would give no file either.
    EXPECT_EQ(prompter_.requests().size(), 2u);
    EXPECT_TRUE(prompter_.alerts().empty());
    EXPECT_TRUE(recent_.noted.empty());
}

TEST_F(FileOpenPanelsTest, ChooseImageFileReadsTheImage) {
    // Width and height differ, so swapped dimensions would show.
    auto image = imaging::Image::create(7, 5, imaging::PixelFormat::rgb16());
    ASSERT_TRUE(image);
    const auto path = dir_.path() / "print.tif";
    ASSERT_TRUE(imaging::writeTIFF(path, *image));
    prompter_.pushOpenPanelResult({path});

    const auto chosen = FileOpenPanels::chooseImageFile();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->url, path);
    ASSERT_TRUE(chosen->image);
    EXPECT_EQ(chosen->image->width(), 7);
    EXPECT_EQ(chosen->image->height(), 5);
    // Unlike chooseFileToOpen, this call opens the file itself and therefore notes it as recent.
    EXPECT_THAT(recent_.noted, testing::ElementsAre(path));

    const auto request = onlyOpenPanel(prompter_);
    EXPECT_EQ(request.title, "Open an image file");
    EXPECT_THAT(request.allowedExtensions, testing::ElementsAre("jpg", "jpeg", "tif", "tiff"));
    EXPECT_TRUE(request.canChooseFiles);
    // Folders may be chosen here, which chooseFileToOpen does not allow.
    EXPECT_TRUE(request.canChooseDirectories);
    EXPECT_FALSE(request.allowsMultipleSelection);
}

TEST_F(FileOpenPanelsTest, ChosenFileThatIsNoImageGivesTheURLWithoutImage) {
    const auto notAnImage = dir_.path() / "notes.jpg";
    testing_support::writeText(notAnImage, "not a JPEG");
    // A file with the wrong content, a folder and a path that does not exist: each comes back as a
    // path without an image, and the caller decides what to tell the user.
    for (const auto& path : {notAnImage, dir_.path(), dir_.path() / "gone.tif"}) {
        prompter_.pushOpenPanelResult({path});
        const auto chosen = FileOpenPanels::chooseImageFile();
        ASSERT_TRUE(chosen) << path;
        EXPECT_EQ(chosen->url, path);
        EXPECT_FALSE(chosen->image) << path;
    }
    // Paths are noted as recent even when no image could be read from them.
    EXPECT_EQ(recent_.noted.size(), 3u);
    EXPECT_TRUE(prompter_.alerts().empty());
}

TEST(FileOpenPanels, CannotOpenAlert) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    FileOpenPanels::showCannotOpenAlert("Quad", "Could not read \u201CPt.quad\u201D.");
    const auto alerts = prompter.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Can't open Quad File");
    EXPECT_EQ(alerts[0].message, "Could not read \u201CPt.quad\u201D.");
    EXPECT_THAT(alerts[0].buttons, testing::ElementsAre("OK"));
    EXPECT_EQ(alerts[0].style, platform::AlertStyle::informational);
}

TEST(FileOpenPanels, DecodeTextOfUnknownEncoding) {
    // Valid UTF-8 wins. Otherwise the bytes in 0x80 to 0x9F, where Mac OS Roman has its accented
    // letters, are weighed against those of a higher range: 0x8E alone gives Mac OS Roman, 0x80
    // with 0xE9 is a tie and gives Windows-1252. One encoding holds for the whole text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"plain ASCII\n", "plain ASCII\n"},
        {"\xC3\xA9 ", "\u00E9 "},               // valid UTF-8 stays UTF-8
        {"\xE9 ", "\u00E9 "},                   // Windows-1252
        {"\x8E ", "\u00E9 "},                   // Mac OS Roman
        {"\x80\xE9", "\u20AC\u00E9"},           // as many of each: Windows-1252
        {"\x81\xE9", "\u0081\u00E9"},           // undefined in Windows-1252: ISO Latin-1
        {"\x8E\x8F\xE9", "\u00E9\u00E8\u00C8"},  // more in 0x80 to 0x9F: Mac OS Roman throughout
        {"\xC3\x28", "\u00C3("},                // broken UTF-8, no bytes in either range: Windows-1252
        {"\xDB\xF0\xCA", "\u00DB\u00F0\u00CA"},  // nothing of 0x80 to 0x9F: Windows-1252 (Latin-1 letters)
    };
    for (const auto& [bytes, text] : cases) {
        const auto decoded = FileOpenPanels::decodeTextFileData(bytes);
        // Empty input must give an empty text here and not a missing one.
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, text);
    }
}

// Every byte against the C library's own Macintosh table. The two differ at two bytes only: 0xF0, a
// private-use character that each maps to a code point of its own, and 0xC6, where the C library keeps the
// older Greek capital delta (U+0394) and we the increment sign (U+2206) of the current mapping.
TEST(MacOSRoman, AgreesWithTheSystemConverter) {
    iconv_t converter = iconv_open("UTF-8", "MACINTOSH");
    // iconv_open reports failure with the value -1 cast to its handle type, not with a null
    // pointer.
    if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no MACINTOSH converter in this C library";
    for (int byte = 0; byte < 256; ++byte) {
        if (byte == 0xF0 || byte == 0xC6) continue;
        char in[1] = {static_cast<char>(byte)};
        char out[8] = {};
        // iconv moves these pointers and lowers the counts as it converts, so they are set up anew
        // for each byte.
        char* inPointer = in;
        char* outPointer = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        ASSERT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<std::size_t>(-1)) << byte;
        // The input is built with its length, so that byte 0 is kept. The output length is what
        // iconv used: a two-byte character leaves 6 of 8, and 8 - 6 = 2 bytes are compared.
        EXPECT_EQ(platform::TextEncoding::fromMacOSRoman(std::string(1, in[0])), std::string(out, sizeof out - outLeft))
            << "byte " << byte;
    }
    iconv_close(converter);
    // The two bytes left out of the loop are checked against our own mapping.
    EXPECT_EQ(platform::TextEncoding::fromMacOSRoman("\xF0"), "\uF8FF");
    EXPECT_EQ(platform::TextEncoding::fromMacOSRoman("\xC6"), "\u2206");
    EXPECT_EQ(platform::TextEncoding::fromMacOSRoman("Caf\x8E \xDB\xD2\xD3"), "Caf\u00E9 \u20AC\u201C\u201D");
}

}  // namespace
