// The sheet's own PNG rows stop with the picture's last row: a file whose image data goes on after its rows, for
// a gibibyte of zeros, streams its rows as they are and quickly, and so does the same file cut off a little after
// its rows, which shows that nothing after them is read, so nothing after them is inflated.
#include "app/sheet/source_image_decoding.h"
#include "platform/files.h"
#include "support/inflating_png.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace sheet;

namespace {

using namespace sourceimage;

// The rows the stream hands out, or why it gave none.
std::string streamedDifference(const std::filesystem::path& path, const inflating_png::Picture& picture) {
    Refusal why = Refusal::unreadable;
    const std::optional<FileFacts> facts = readFacts(path, &why);
    if (!facts) return "no facts, refusal " + std::to_string(static_cast<int>(why));
    const std::unique_ptr<RowStream> rows = openRows(path, *facts, 0, 0, &why);
    if (!rows) return "no rows, refusal " + std::to_string(static_cast<int>(why));
    if (rows->width() != static_cast<int>(picture.width) || rows->height() != static_cast<int>(picture.height))
        return "size";
    if (rows->layout() != RowLayout{picture.channels, false, false, 8}) return "layout";
    const std::size_t rowBytes = std::size_t{picture.width} * static_cast<std::size_t>(picture.channels);
    std::string difference;
    int seen = 0;
    const bool ran = rows->run([&](int y, const std::uint8_t* row) {
        if (y != seen++) difference = "row " + std::to_string(y) + " out of order";
        if (difference.empty() && std::memcmp(row, picture.samples.data() + static_cast<std::size_t>(y) * rowBytes,
                                              rowBytes) != 0)
            difference = "row " + std::to_string(y);
        return true;
    });
    if (!ran) return "the stream failed";
    if (seen != static_cast<int>(picture.height)) return std::to_string(seen) + " rows";
    return difference;
}

TEST(SheetPngRows, StopWithTheLastRow) {
    const platform::TemporaryDirectory folder("sheet-png-rows");
    const std::vector<inflating_png::Picture> pictures = {
        inflating_png::pattern(8, 8, 3, false),
        inflating_png::pattern(5, 3, 1, false),
        inflating_png::pattern(7, 5, 1, true),  // read whole by the imaging layer
    };
    for (const inflating_png::Picture& picture : pictures) {
        SCOPED_TRACE(std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                     (picture.interlaced ? " interlaced" : ""));
        std::vector<std::uint8_t> bytes = inflating_png::bytes(picture, 1024);
        const std::filesystem::path whole = folder.path() / "inflating.png";
        platform::writeFileAtomically(whole, std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(streamedDifference(whole, picture), "");

        // libpng takes the image data 8 KiB at a time and the rows lie in the first piece: a file that ends
        // there reads just the same.
        bytes.resize(inflating_png::imageDataStart + 8192);
        const std::filesystem::path cut = folder.path() / "cut.png";
        platform::writeFileAtomically(cut, std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(streamedDifference(cut, picture), "");
    }
}

}  // namespace
