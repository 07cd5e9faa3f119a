// The eyedropper's readout over real decoded TIFFs: coverage, the letterbox and the paper; the source pixel under
// the pointer through every turn, mirror and preview mode (checked against the picture the canvas shows there);
// the predicted print Lab of a profile with ramps; RGB prints through a real Little CMS probe, compared with
// transicc; the samplers' and the probe's lifetimes; and profiles that cannot be used.
#include "sheet_canvas_support.h"

#include "app/color/color_engines.h"
#include "app/sheet/image_samplers.h"

#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/numbers.h"
#include "platform/tool_runner.h"

#include "support/icc_test_profiles.h"
#include <gtest/gtest.h>
#include <lcms2.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

using namespace color;
using namespace documents;
using namespace sheet;

using canvastest::CanvasTest;
using canvastest::tile;
namespace fs = std::filesystem;

namespace {

// An 8-bit sRGB picture of `width` × `height` whose pixel (x, y), y from the top, is colours[y][x].
imaging::Image picture(const std::vector<std::vector<std::array<std::uint8_t, 3>>>& colours) {
    const int height = int(colours.size()), width = int(colours.front().size());
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::rgb8(), imaging::ColorTag::sRGB());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::copy_n(colours[y][x].data(), 3, image->rowAs<std::uint8_t>(y) + 3 * x);
    return std::move(*image);
}

// The luminance (0 … 255) of a pixel of a gray or RGB picture of 8 or 16 bits, y from the top.
double luminance(const imaging::Image& image, int x, int y) {
    const imaging::PixelFormat format = image.format();
    const int channels = format.channels();
    double c[3];
    for (int i = 0; i < 3; ++i) {
        const int channel = channels < 3 ? 0 : i;
        c[i] = format.bytesPerSample() == 1 ? image.view().rowAs<std::uint8_t>(y)[x * channels + channel]
                                            : image.view().rowAs<std::uint16_t>(y)[x * channels + channel] / 257.0;
    }
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}

// An RGB printer profile with primaries inside sRGB's, so saturated colours lose chroma in print.
std::vector<std::uint8_t> printerProfile() {
    return testing_support::rgbProfileBytes({{0.45, 0.36, 1}, {0.33, 0.45, 1}, {0.26, 0.25, 1}}, 1.8,
                                            cmsSigOutputClass);
}


void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The numbers of the readout line that begins with `label`, in order ("C*" and the like skipped).
std::vector<double> numbersOfLine(const std::string& text, const std::string& label) {
    std::vector<double> numbers;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(label, 0) != 0) continue;
        std::istringstream words(line.substr(label.size()));
        for (std::string word; words >> word;) {
            if (!word.empty() && word.back() == '%') word.pop_back();
            if (const auto value = platform::parseDouble(word)) numbers.push_back(*value);
        }
    }
    return numbers;
}

// Three numbers per triple through transicc (double precision, no precalculation).
std::vector<std::array<double, 3>> transicc(const fs::path& folder, const std::vector<std::string>& flags,
                                            const std::string& inFields,
                                            const std::vector<std::array<double, 3>>& values) {
    const auto tool = platform::findInPath("transicc");
    if (!tool) return {};
    std::string in = "CGATS.17\nNUMBER_OF_FIELDS 3\nBEGIN_DATA_FORMAT\n" + inFields +
                     "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " + std::to_string(values.size()) + "\nBEGIN_DATA\n";
    for (const auto& v : values)
        in += platform::formatFixed(v[0], 6) + " " + platform::formatFixed(v[1], 6) + " " +
              platform::formatFixed(v[2], 6) + "\n";
    in += "END_DATA\n";
    testing_support::writeText(folder / "in.txt", in);
    std::vector<std::string> argv{tool->string(), "-c0"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back((folder / "in.txt").string());
    argv.push_back((folder / "out.txt").string());
    const auto result = platform::runTool(argv);
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    const std::string out = testing_support::readText(folder / "out.txt");
    const auto format = out.find("BEGIN_DATA_FORMAT");
    const auto data = out.find("BEGIN_DATA\n");
    EXPECT_NE(data, std::string::npos) << out;
    if (format == std::string::npos || data == std::string::npos) return {};
    // Output columns may carry a sample id first; take the named fields.
    std::istringstream header(out.substr(format + 17, out.find("END_DATA_FORMAT") - format - 17));
    std::vector<std::string> fields;
    for (std::string field; header >> field;) fields.push_back(field);
    std::istringstream rows(out.substr(data + 11));
    std::vector<std::array<double, 3>> results;
    for (std::size_t row = 0; row < values.size(); ++row) {
        std::array<double, 3> r{};
        std::size_t taken = 0;
        for (const std::string& field : fields) {
            std::string word;
            rows >> word;
            if (field == "SAMPLE_ID") continue;
            if (taken < 3) r[taken++] = platform::parseDouble(word).value_or(NAN);
        }
        results.push_back(r);
    }
    return results;
}

class CanvasEyedropper : public CanvasTest {
protected:
    CanvasEyedropper() {
        // Page 24 points from the left and bottom edges at a fit scale of 1.
        host.bounds = {48 + 612, 48 + 792};
        canvas.zoomMode = SheetZoomMode::fit;
        canvas.setEyedropperEnabled(true);
    }
    PlacedImage decoded(PlacedImage image) {
        EXPECT_TRUE(canvas.cache->entry(image.sourceURL.path()).has_value());
        return image;
    }
    fs::path written(const std::string& name, const imaging::Image& image) {
        const fs::path path = folder.path() / name;
        EXPECT_TRUE(imaging::writeTIFF(path, image));
        return path;
    }
    // The readout at a point of the sheet.
    std::optional<std::string> at(PagePoint sheetPoint) {
        return canvas.eyedropperReadout(canvas.sheetTransform().apply(sheetPoint));
    }
    void rgbPrint(std::optional<std::string> profilePath) {
        SheetLayout& layout = canvas.document().layout;
        layout.outputMode = SheetOutputMode::positivePrint;
        layout.pixelColorMode = PixelColorMode::appManagedRGB;
        layout.colorProfilePath = std::move(profilePath);
    }

    platform::TemporaryDirectory folder{"canvas-eyedropper"};
};

// ---- gray readouts ----

TEST_F(CanvasEyedropper, CoverageOfWhiteAndBlackAndNothingOffThePicture) {
    // White left half, black right half, 2:1 in a square frame: bands of letterbox above and below.
    const fs::path file = written("halves.tif", picture({{{255, 255, 255}, {0, 0, 0}}}));
    const PlacedImage square = decoded(tile(100, 100, 200, 200, file.string()));
    const PlacedImage undecoded = tile(400, 100, 100, 100, (folder.path() / "later.tif").string());
    canvas.setImages({square, undecoded});

    EXPECT_EQ(at({150, 200}), "K: 0.0%");
    EXPECT_EQ(at({250, 200}), "K: 100.0%");
    EXPECT_EQ(at({150, 120}), std::nullopt);  // the letterbox below the picture
    EXPECT_EQ(at({250, 290}), std::nullopt);  // and above it
    EXPECT_EQ(at({350, 200}), std::nullopt);  // the paper
    EXPECT_EQ(at({450, 150}), std::nullopt);  // a tile whose source is not decoded
    EXPECT_EQ(canvas.graySamplers.size(), 1u);
    EXPECT_TRUE(canvas.rgbSamplers.empty());
}

TEST_F(CanvasEyedropper, ATileProfileWithRampsAddsThePrintLabOfTheEditedGray) {
    const fs::path file = written("mid.tif", picture({{{255, 255, 255}, {0, 0, 0}}}));
    PlacedImage image = decoded(tile(100, 100, 200, 100, file.string()));
    TileProfile profile;
    profile.ramps = SoftProofRamps{{}, {CIELab(96, 1, 2), CIELab(12, -1, -2)}};
    image.profile = profile;
    canvas.setImages({image});
    EXPECT_EQ(at({150, 150}), "K: 0.0%\nL: 96.00\na: 1.00\nb: 2.00");
    EXPECT_EQ(at({250, 150}), "K: 100.0%\nL: 12.00\na: -1.00\nb: -2.00");

    // The edits move the gray along the ramp; the coverage stays that of the source.
    canvas.document().images[0].edits.brightness = 0.5;
    const std::optional<std::string> edited = at({250, 150});
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->substr(0, 10), "K: 100.0%\n");
    EXPECT_GT(numbersOfLine(*edited, "L:").at(0), 12.5);
}

// ---- the pixel under the pointer ----

struct Orientation {
    SheetPreviewMode mode;
    SheetOutputMode output;
    std::int64_t turns;
    bool mirror;
};

class EyedropperOrientation : public CanvasEyedropper, public ::testing::WithParamInterface<Orientation> {};

// Red, green / blue, white: four different grays in four quadrants.
TEST_P(EyedropperOrientation, TheReadoutIsThatOfTheSourcePixelShownUnderThePointer) {
    const Orientation o = GetParam();
    const fs::path file = written("four.tif", picture({{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 255}}}));
    PlacedImage image = decoded(tile(100, 100, 200, 200, file.string()));
    image.rotationQuarterTurns = o.turns;
    image.mirrorOverride = o.mirror;
    canvas.document().layout.outputMode = o.output;
    canvas.previewMode = o.mode;
    canvas.setImages({image});

    const SourceImageCache::Entry entry = *canvas.cache->peek(file);
    const auto shown = canvas.previewImage(canvas.document().images[0], entry);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->width(), 2);
    // The coverage read at each quadrant's centre, and the brightness of the picture drawn there.
    std::vector<std::pair<double, double>> quadrants;
    for (const int column : {0, 1})
        for (const int row : {0, 1}) {  // row 0 is the top
            const auto text = at({100 + 50 + 100.0 * column, 300 - 50 - 100.0 * row});
            ASSERT_TRUE(text) << column << row;
            const double coverage = numbersOfLine(*text, "K:").at(0);
            quadrants.emplace_back(coverage, luminance(*shown, column, row));
        }
    // Four different coverages; the picture shown is brighter where the coverage is lower, or higher for a
    // negative, in the same order: the readout came from the source pixel drawn under the pointer.
    const bool negative = o.mode == SheetPreviewMode::negative || o.mode == SheetPreviewMode::correctedNegative;
    std::sort(quadrants.begin(), quadrants.end());
    for (std::size_t i = 1; i < quadrants.size(); ++i) {
        EXPECT_GT(quadrants[i].first, quadrants[i - 1].first + 5);
        if (negative) {
            EXPECT_GT(quadrants[i].second, quadrants[i - 1].second) << i;
        } else {
            EXPECT_LT(quadrants[i].second, quadrants[i - 1].second) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    TurnsMirrorsAndModes, EyedropperOrientation,
    ::testing::Values(Orientation{SheetPreviewMode::negative, SheetOutputMode::negativeFilm, 1, true},
                      Orientation{SheetPreviewMode::negative, SheetOutputMode::negativeFilm, 3, true},
                      Orientation{SheetPreviewMode::correctedNegative, SheetOutputMode::negativeFilm, 2, true},
                      Orientation{SheetPreviewMode::negative, SheetOutputMode::negativeFilm, -1, false},
                      Orientation{SheetPreviewMode::original, SheetOutputMode::positivePrint, 1, true},
                      Orientation{SheetPreviewMode::original, SheetOutputMode::negativeFilm, 2, true},
                      Orientation{SheetPreviewMode::finalSoftProof, SheetOutputMode::negativeFilm, 1, true}));

TEST_F(CanvasEyedropper, OneTurnMirroredInNegativeModeReadsTheTopLeftSourcePixelAtTheTopLeft) {
    // Black at the source's top left only.
    const fs::path file = written("corner.tif", picture({{{0, 0, 0}, {255, 255, 255}}, {{255, 255, 255}, {255, 255, 255}}}));
    PlacedImage image = decoded(tile(100, 100, 200, 200, file.string()));
    image.rotationQuarterTurns = 1;
    image.mirrorOverride = true;
    canvas.previewMode = SheetPreviewMode::negative;
    canvas.setImages({image});
    // Turned once clockwise the top left goes to the top right; mirrored it comes back to the top left.
    EXPECT_EQ(at({150, 250}), "K: 100.0%");
    for (const PagePoint other : {PagePoint{250, 250}, PagePoint{150, 150}, PagePoint{250, 150}})
        EXPECT_EQ(at(other), "K: 0.0%") << other.x << "," << other.y;
}

// ---- RGB prints ----

TEST_F(CanvasEyedropper, RGBPrintsShowLabAndThePrintOnlyWithAPrinterProfile) {
    const fs::path file = written("red.tif", picture({{{255, 0, 0}, {30, 60, 90}}}));
    canvas.setImages({decoded(tile(100, 100, 200, 100, file.string()))});
    rgbPrint(std::nullopt);

    const std::optional<std::string> bare = at({150, 150});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->substr(0, bare->find('\n')), "RGB: 255, 0, 0");
    EXPECT_EQ(bare->find("Lab: "), bare->find('\n') + 1);
    EXPECT_EQ(bare->find("Print:"), std::string::npos);
    EXPECT_EQ(bare->find("ΔC*"), std::string::npos);
    ASSERT_NE(canvas.labProbe(), nullptr);
    EXPECT_EQ(canvas.labProbe()->cacheKey(), "-|relativeColorimetric|true");
    EXPECT_EQ(canvas.rgbSamplers.size(), 1u);
    EXPECT_TRUE(canvas.graySamplers.empty());

    const fs::path profile = folder.path() / "printer.icc";
    writeBytes(profile, printerProfile());
    rgbPrint(profile.string());
    const std::optional<std::string> printed = at({150, 150});
    ASSERT_TRUE(printed);
    const std::vector<double> lab = numbersOfLine(*printed, "Lab:");
    const std::vector<double> print = numbersOfLine(*printed, "Print:");
    const std::vector<double> delta = numbersOfLine(*printed, "ΔC*");
    ASSERT_EQ(lab.size(), 4u) << *printed;
    ASSERT_EQ(print.size(), 4u) << *printed;
    ASSERT_EQ(delta.size(), 1u) << *printed;
    EXPECT_LT(print[3], lab[3]);  // the printer cannot reach sRGB's red
    EXPECT_NEAR(delta[0], print[3] - lab[3], 0.11);
    // The Lab line reads the same: the probe is kept only while its key stays.
    EXPECT_EQ(printed->substr(0, printed->find("\nPrint:")), *bare);
}

TEST_F(CanvasEyedropper, LabAndPrintNumbersAgreeWithTransicc) {
    if (!platform::findInPath("transicc")) GTEST_SKIP() << "transicc (liblcms2-utils) is not installed";
    const fs::path profile = folder.path() / "printer.icc";
    writeBytes(profile, printerProfile());
    rgbPrint(profile.string());
    canvas.document().layout.colorIntent = PellorRenderingIntent::relativeColorimetric;
    canvas.document().layout.blackPointCompensation = true;

    const std::vector<std::array<double, 3>> triples{{255, 0, 0}, {30, 60, 90}, {128, 128, 128}, {240, 200, 160}};
    const auto lab = transicc(folder.path(), {"-t1", "-i*sRGB", "-o*Lab"}, "RGB_R RGB_G RGB_B", triples);
    const auto device =
        transicc(folder.path(), {"-t1", "-b", "-i*sRGB", "-o" + profile.string()}, "RGB_R RGB_G RGB_B", triples);
    const auto printed = transicc(folder.path(), {"-t1", "-i" + profile.string(), "-o*Lab"}, "RGB_R RGB_G RGB_B",
                                  device);
    ASSERT_EQ(lab.size(), triples.size());
    ASSERT_EQ(printed.size(), triples.size());
    for (std::size_t i = 0; i < triples.size(); ++i) {
        const auto& t = triples[i];
        const std::string text = canvas.rgbReadout(int(t[0]), int(t[1]), int(t[2]));
        const std::vector<double> ours = numbersOfLine(text, "Lab:");
        const std::vector<double> ourPrint = numbersOfLine(text, "Print:");
        ASSERT_EQ(ours.size(), 4u) << text;
        ASSERT_EQ(ourPrint.size(), 4u) << text;
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(ours[c], lab[i][c], 0.1) << text;
            EXPECT_NEAR(ourPrint[c], printed[i][c], 0.1) << text;
        }
    }
}

TEST_F(CanvasEyedropper, SamplersLiveUntilTheCachesAreEmptiedOrTheEyedropperIsTurnedOff) {
    const fs::path file = written("two.tif", picture({{{255, 255, 255}, {0, 0, 0}}}));
    canvas.setImages({decoded(tile(100, 100, 200, 100, file.string())), decoded(tile(100, 300, 200, 100, file.string()))});
    ASSERT_TRUE(at({150, 150}));
    const GraySampler* first = canvas.graySamplers.at(file).get();
    ASSERT_TRUE(at({250, 350}));
    EXPECT_EQ(canvas.graySamplers.size(), 1u);  // one per source, shared by its tiles
    EXPECT_EQ(canvas.graySamplers.at(file).get(), first);

    canvas.invalidatePreviewCaches();
    EXPECT_TRUE(canvas.graySamplers.empty());
    ASSERT_TRUE(at({150, 150}));
    host.tracking.clear();
    canvas.setEyedropperEnabled(false);
    EXPECT_TRUE(canvas.graySamplers.empty());
    EXPECT_EQ(host.tracking, std::vector<bool>{false});

    // The probe is made once per key: same key, same probe; another intent, another probe.
    rgbPrint(std::nullopt);
    canvas.rgbReadout(1, 2, 3);
    const PellorLabProbe* probe = canvas.labProbe();
    canvas.rgbReadout(4, 5, 6);
    EXPECT_EQ(canvas.labProbe(), probe);
    canvas.document().layout.colorIntent = PellorRenderingIntent::perceptual;
    canvas.rgbReadout(4, 5, 6);
    ASSERT_NE(canvas.labProbe(), nullptr);
    EXPECT_EQ(canvas.labProbe()->cacheKey(), "-|perceptual|true");
}

// Readouts are kept by pixel value for the probe that made them: read again they are the same text, and a new
// profile or intent reads every pixel afresh (as a canvas that never read them does).
TEST_F(CanvasEyedropper, KeptReadoutsFollowTheProbe) {
    const fs::path profile = folder.path() / "printer.icc";
    writeBytes(profile, printerProfile());
    const std::vector<std::array<int, 3>> pixels{{255, 0, 0}, {30, 60, 90}, {255, 0, 0}, {240, 200, 160}};
    const auto readAll = [&](SheetCanvas& reader) {
        std::vector<std::string> texts;
        for (const auto& p : pixels) texts.push_back(reader.rgbReadout(p[0], p[1], p[2]));
        return texts;
    };
    const auto fresh = [&](const SheetLayout& layout) {
        SheetCanvas other;
        other.document().layout = layout;
        return readAll(other);
    };
    rgbPrint(std::nullopt);
    const std::vector<std::string> bare = readAll(canvas);
    EXPECT_EQ(bare[0], bare[2]);
    EXPECT_EQ(readAll(canvas), bare);
    EXPECT_EQ(bare, fresh(canvas.document().layout));
    canvas.document().layout.colorProfilePath = profile.string();
    const std::vector<std::string> printed = readAll(canvas);
    EXPECT_NE(printed[0], bare[0]);
    EXPECT_NE(printed[0].find("\nPrint:"), std::string::npos) << printed[0];
    EXPECT_EQ(printed, fresh(canvas.document().layout));
    canvas.document().layout.colorIntent = PellorRenderingIntent::perceptual;
    EXPECT_EQ(readAll(canvas), fresh(canvas.document().layout));
    canvas.document().layout.colorProfilePath.reset();
    EXPECT_EQ(readAll(canvas), bare);
}

TEST_F(CanvasEyedropper, ProfilesThatCannotPrintGiveTheShorterReadoutWithoutHanging) {
    const fs::path gray = folder.path() / "gray.icc";
    writeBytes(gray, testing_support::grayProfileBytes(2.2));
    const fs::path text = folder.path() / "notes.icc";
    testing_support::writeText(text, "not a profile\n");
    const fs::path fifo = folder.path() / "pipe.icc";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& path : {gray, text, fifo, folder.path() / "missing.icc", folder.path()}) {
        rgbPrint(path.string());
        const std::string readout = canvas.rgbReadout(200, 100, 50);
        EXPECT_EQ(readout.substr(0, readout.find('\n')), "RGB: 200, 100, 50") << path;
        EXPECT_NE(readout.find("\nLab: "), std::string::npos) << path;
        EXPECT_EQ(readout.find("Print:"), std::string::npos) << path;
    }
    // A picture without pixels gives no sampler, hence no readout.
    EXPECT_EQ(GraySampler::make(imaging::Image()), nullptr);
    EXPECT_EQ(RGBSampler::make(imaging::Image()), nullptr);
}

}  // namespace
