#include "app/sheet/export_log.h"
#include "app/sheet/render_probe.h"
#include "platform/files.h"
#include "platform/system_log.h"
#include "platform/tool_runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace sheet;

using imaging::Image;
using imaging::PixelFormat;

namespace {

Image page(int width, int height, PixelFormat format, std::uint8_t value) {
    auto image = Image::create(width, height, format);
    for (int y = 0; y < height; ++y) std::memset(image->row(y), value, image->rowBytes());
    return std::move(*image);
}

void blacken(Image& image, int fromRow) {
    for (int y = fromRow; y < image.height(); ++y) std::memset(image.row(y), 0, image.rowBytes());
}

// A one-page PDF of `width` × `height` points with a black rectangle over its bottom `blackHeight` points.
std::string pdf(double width, double height, double blackHeight) {
    const std::string content = "0 0 0 rg 0 0 " + std::to_string(width) + " " + std::to_string(blackHeight) + " re f\n";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
            "] /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    std::string text = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(text.size());
        text += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = text.size();
    text += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        text += line;
    }
    text += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    return text;
}

std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

TEST(SheetRenderProbeTest, BlackBottomStretchIsFoundBySampledRows) {
    Image image = page(6120, 7920, PixelFormat::gray16(), 0xFF);
    blacken(image, 7520);
    const SheetRenderProbe probe(image.view(), 240);
    EXPECT_DOUBLE_EQ(probe.blackRowFraction, 12.0 / 240);
    EXPECT_EQ(probe.firstBlackRow, 7524);
    EXPECT_EQ(probe.lastBlackRow, 7887);
    EXPECT_EQ(probe.height, 7920);
    EXPECT_EQ(probe.summary(), "BLACK 5.0% of rows, from row 7524 to 7887 of 7920");
}

TEST(SheetRenderProbeTest, BlackRowNearTheBottomMarksATruncatedRender) {
    // 100 rows, 50 samples: step 2, last sampled row 98 ≥ 100 − 2.
    Image image = page(50, 100, PixelFormat::rgba8(imaging::AlphaMode::premultiplied), 0xFF);
    blacken(image, 60);
    const SheetRenderProbe probe(image.view(), 50);
    EXPECT_EQ(probe.lastBlackRow, 98);
    EXPECT_EQ(probe.summary(), "BLACK 40.0% of rows, from row 60 to 98 of 100 — reaches the bottom edge (truncated render)");
}

TEST(SheetRenderProbeTest, WhiteAndDarkButNotBlackPagesAreClean) {
    const SheetRenderProbe white(page(300, 200, PixelFormat::gray8(), 255).view(), 240);
    EXPECT_EQ(white.blackRowFraction, 0);
    EXPECT_FALSE(white.firstBlackRow);
    EXPECT_FALSE(white.lastBlackRow);
    EXPECT_EQ(white.summary(), "black 0.0% — clean");
    // γ2.2 value 14 averages to linear 0 at 8 bits (the probe's rule); 20 does not.
    EXPECT_EQ(SheetRenderProbe(page(64, 10, PixelFormat::gray8(), 14).view(), 10).blackRowFraction, 1.0);
    EXPECT_EQ(SheetRenderProbe(page(64, 10, PixelFormat::gray8(), 20).view(), 10).blackRowFraction, 0.0);
    // Exactly 2 % is still clean.
    SheetRenderProbe two;
    two.blackRowFraction = 0.02;
    two.height = 100;
    EXPECT_EQ(two.summary(), "black 2.0% — clean");
    SheetRenderProbe unknown;
    unknown.blackRowFraction = 0.5;
    unknown.height = 10;
    EXPECT_EQ(unknown.summary(), "BLACK 50.0% of rows, from row ? to ? of 10");
}

TEST(SheetRenderProbeTest, SampleRowCountSetsTheStep) {
    Image image = page(10, 40, PixelFormat::gray8(), 0);
    for (int rows : {0, 1}) {
        const SheetRenderProbe probe(image.view(), rows);
        EXPECT_EQ(probe.firstBlackRow, 0);
        EXPECT_EQ(probe.lastBlackRow, 0) << rows;
        EXPECT_EQ(probe.blackRowFraction, 1.0);
    }
    const SheetRenderProbe every(image.view(), 40);
    EXPECT_EQ(every.lastBlackRow, 39);
    EXPECT_EQ(SheetRenderProbe(Image().view(), 10).height, 0);
}

TEST(SheetRenderProbeTest, FlatRowFraction) {
    const Image gray = page(100, 100, PixelFormat::gray8(), 128);
    EXPECT_EQ(SheetRenderProbe::flatRowFraction(gray.view(), 10, {10, 10, 50, 50}), 1.0);
    EXPECT_EQ(SheetRenderProbe::flatRowFraction(gray.view(), 10, {10, 10, 50, 1.5}), 0.0);
    EXPECT_EQ(SheetRenderProbe::flatRowFraction(gray.view(), 10, {99, 10, 50, 50}), 0.0);  // clipped to 1 wide
    // A horizontal ramp is never flat.
    auto ramp = Image::create(256, 20, PixelFormat::gray8());
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 256; ++x) ramp->row(y)[x] = static_cast<std::uint8_t>(x);
    }
    EXPECT_EQ(SheetRenderProbe::flatRowFraction(ramp->view(), 20, {0, 0, 256, 20}), 0.0);
    EXPECT_EQ(SheetRenderProbe::flatRowFraction(ramp->view(), 20, {-50, -50, 1000, 1000}), 0.0);
}

TEST(SheetRenderProbeTest, PDFPageIsRasterisedAtTheCallersWidth) {
    platform::TemporaryDirectory dir;
    const std::string letter = pdf(612, 792, 792 * 0.05);
    auto raster = SheetRenderProbe::rasterizedPDFPage(bytes(letter), 400);
    ASSERT_TRUE(raster);
    EXPECT_EQ(raster->width(), 400);
    EXPECT_EQ(raster->height(), 518);
    auto probe = SheetRenderProbe::fromPDFData(bytes(letter), 400);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->height, 518);
    EXPECT_NEAR(probe->blackRowFraction, 0.05, 0.01);
    EXPECT_GE(probe->lastBlackRow.value_or(0), 516);

    // poppler's own tool agrees on the size.
    const auto file = dir.path() / "letter.pdf";
    std::ofstream(file, std::ios::binary) << letter;
    const auto result = platform::runTool({"pdftoppm", "-scale-to-x", "400", "-scale-to-y", "-1", "-gray",
                                           "-singlefile", file.string(), (dir.path() / "out").string()});
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    {
        std::ifstream pgm(dir.path() / "out.pgm");
        std::string magic;
        int width = 0, height = 0;
        pgm >> magic >> width >> height;
        EXPECT_EQ(width, 400);
        EXPECT_EQ(height, 518);
    }
}

TEST(SheetRenderProbeTest, DataThatIsNotAPDFGivesNoProbe) {
    EXPECT_FALSE(SheetRenderProbe::fromPDFData(bytes("not a pdf at all"), 400));
    EXPECT_FALSE(SheetRenderProbe::fromPDFData({}, 400));
    EXPECT_FALSE(SheetRenderProbe::fromPDFData(bytes(pdf(612, 792, 10)), 0));
    EXPECT_FALSE(SheetRenderProbe::fromPDFData(bytes(pdf(0, 792, 10)), 400));
}

TEST(SheetRenderProbeTest, LogMemoryWritesTheFootprintToTheExportLog) {
    platform::SystemLogCapture capture;
    SheetRenderProbe::peakMemoryMiB = 0;
    const long long current = SheetRenderProbe::logMemory("x");
    ASSERT_GT(current, 0);
    SheetRenderProbe::peakMemoryMiB = current + 1000;
    SheetRenderProbe::logMemory("after");
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].subsystem, "com.Rurizozovi.DerovevAzevud");
    EXPECT_EQ(entries[0].category, "export");
    EXPECT_EQ(entries[0].level, platform::LogLevel::info);
    EXPECT_EQ(entries[0].message, "memory: x — " + std::to_string(current) + " MiB (peak " + std::to_string(current) + " MiB)");
    EXPECT_NE(entries[1].message.find("(peak " + std::to_string(current + 1000) + " MiB)"), std::string::npos);
    SheetRenderProbe::resetPeakMemory();
    EXPECT_GT(SheetRenderProbe::peakMemoryMiB.load(), 0);
}

TEST(SheetRenderProbeTest, APeakThatCannotBeMeasuredRestartsAtMinusOne) {
    SheetRenderProbe::peakMemoryMiB = 512;
    SheetRenderProbe::resetPeakMemory(std::nullopt);
    EXPECT_EQ(SheetRenderProbe::peakMemoryMiB.load(), -1);
    SheetRenderProbe::resetPeakMemory(std::uint64_t{3} * 1'048'576 + 1);
    EXPECT_EQ(SheetRenderProbe::peakMemoryMiB.load(), 3);
    // A later reading that works raises the peak from there.
    SheetRenderProbe::resetPeakMemory(std::nullopt);
    const long long current = SheetRenderProbe::logMemory("after an unreadable start");
    EXPECT_EQ(SheetRenderProbe::peakMemoryMiB.load(), current);
}
