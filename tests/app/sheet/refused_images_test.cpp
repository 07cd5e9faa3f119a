#include "app/sheet/refused_images.h"

#include <gtest/gtest.h>

using namespace sheet;

using sourceimage::Refusal;

TEST(RefusedImages, NamesAreShownAsReadableText) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"Scan 12.tif", "Scan 12.tif"},
        {"Ünïcode ✓.png", "Ünïcode ✓.png"},
        {"two\nlines.jpg", "two\u240Alines.jpg"},
        {"tab\there\r.psd", "tab\u2409here\u240D.psd"},
        {"caf\xE9.jpg", "caf\uFFFD.jpg"},            // Latin-1 bytes, not UTF-8
        {"\xFF\xFE.tif", "\uFFFD\uFFFD.tif"},
        {"del\x7F.png", "del\u2421.png"},
        {"gpj.\u202Eexe.jpg", "gpj.\uFFFDexe.jpg"},  // a direction override would show the name reversed
        {"line\u2028break.png", "line\uFFFDbreak.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayFileName(std::filesystem::path("/photos") / c.name), c.shown) << c.name;
    }
}

TEST(RefusedImages, OneAlertNamesOneFileAndWhy) {
    struct Case {
        Refusal reason;
        std::string message;
    };
    const std::vector<Case> cases = {
        {Refusal::unreadable, "The file could not be opened."},
        {Refusal::empty, "The file is empty."},
        {Refusal::notAnImage, "It is not an image the print layout can read (TIFF, PNG, JPEG or PSD)."},
        {Refusal::damaged, "The image data is damaged or incomplete."},
        {Refusal::tooLarge, "The file is larger than the 1 GB an image file may have."},
        {Refusal::tooManyPixels, "The picture has more pixels than can be placed."},
        {Refusal::unsupportedColorModel,
         "Its color model is not supported (gray or RGB; CMYK and Lab only with an embedded profile)."},
    };
    for (const Case& c : cases) {
        const platform::AlertRequest alert = refusedImagesAlert({{"/photos/bad\nname.jpg", c.reason}});
        EXPECT_EQ(alert.title, "The image \u201Cbad\u240Aname.jpg\u201D could not be added.");
        EXPECT_EQ(alert.message, c.message);
        EXPECT_EQ(alert.style, platform::AlertStyle::warning);
        EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
    }
}

TEST(RefusedImages, SeveralFilesAreListedOnePerLineAndALongListIsCounted) {
    const platform::AlertRequest two =
        refusedImagesAlert({{"/a/empty.png", Refusal::empty}, {"/a/big.psd", Refusal::tooLarge}});
    EXPECT_EQ(two.title, "2 images could not be added.");
    EXPECT_EQ(two.message,
              "empty.png: the file is empty.\n"
              "big.psd: the file is larger than the 1 GB an image file may have.");

    std::vector<RefusedImage> many;
    for (int i = 0; i < 13; ++i) many.push_back({"/a/" + std::to_string(i) + ".jpg", Refusal::damaged});
    const platform::AlertRequest alert = refusedImagesAlert(many);
    EXPECT_EQ(alert.title, "13 images could not be added.");
    const std::string& text = alert.message;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
    EXPECT_TRUE(text.starts_with("0.jpg: the image data is damaged or incomplete.\n1.jpg:")) << text;
    EXPECT_TRUE(text.ends_with("\n9.jpg: the image data is damaged or incomplete.\nand 3 more.")) << text;
}
