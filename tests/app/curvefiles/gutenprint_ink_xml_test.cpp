/*
 * Tests the XML text that gutenprintInkXML builds from a channel header, a curve and a paper name,
 * and the reference .quad written beside such files. The text is checked in two ways: against
 * expected strings, and by passing it to Gutenprint's own parser in a forked child that sends the
 * parsed points back through a pipe. The ReferenceQuad fixture puts a scripted prompter and a
 * recording workspace in place of the real ones, so alerts and revealed folders can be read back
 * afterwards. The last test joins both halves, from an opened .quad to its exported files and
 * back.
 */
#include "app/curvefiles/gutenprint_ink_xml.h"

#include "app/curvefiles/quad_file_loading.h"
#include "app/curvefiles/curve_files_workspace.h"
#include "platform/files.h"
#include "platform/prompter.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gutenprint/gutenprint.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <variant>

namespace {

using curvefiles::gutenprintInkXML;

// Answers each request with success and opens nothing on the desktop. Revealed paths alone are
// remembered, because those are what the tests check.
class RecordingWorkspace : public curvefiles::Workspace {
public:
    bool openURL(const std::string&) override { return true; }
    bool openFolder(const std::filesystem::path&) override { return true; }
    bool revealFile(const std::filesystem::path& file) override {
        revealed.push_back(file);
        return true;
    }
    std::vector<std::filesystem::path> revealed;
};

// A straight line over the full range: 257 times 255 is 65535. Each value is a whole number, so
// writing and rereading it loses nothing to rounding.
std::vector<double> ramp() {
    std::vector<double> curve(256);
    for (std::size_t i = 0; i < curve.size(); ++i) curve[i] = 257.0 * static_cast<double>(i);
    return curve;
}

// Gutenprint's own reader over each text, run in one child process: the library keeps process-wide state (its
// locale handling and error hooks) that must not reach the other tests, and starting it is slow. Per text the
// curve's points, or none when Gutenprint refuses the text.
std::vector<std::optional<std::vector<double>>> gutenprintCurves(const std::vector<std::string>& texts) {
    // Marks a refused text in the pipe. For each text the child sends an 8-byte count followed by
    // that many doubles, and no real curve can have a count with all 64 bits set.
    constexpr std::uint64_t refused = ~std::uint64_t{0};
    int channel[2];
    // Without a pipe each text gets an empty answer, so callers see refusals in a list of the
    // length they expect.
    if (::pipe(channel) != 0) return std::vector<std::optional<std::vector<double>>>(texts.size());
    const pid_t child = ::fork();
    // The child leaves through _exit, which skips exit handlers and the flushing of buffers copied
    // from the parent. A plain return would carry on running the tests a second time.
    if (child == 0) {
        ::close(channel[0]);
        stp_init();
        bool sent = true;
        for (const auto& text : texts) {
            stp_curve_t* curve = stp_curve_create_from_string(text.c_str());
            std::size_t count = 0;
            const double* data = curve ? stp_curve_get_data(curve, &count) : nullptr;
            const std::uint64_t header = data ? count : refused;
            // Once a write fails, the short circuit stops all later ones, so the stream never
            // continues after a gap. The flag becomes exit status 3, which the parent reports.
            sent = sent && ::write(channel[1], &header, sizeof header) == static_cast<ssize_t>(sizeof header);
            if (data) {
                const auto bytes = static_cast<ssize_t>(count * sizeof(double));
                sent = sent && ::write(channel[1], data, static_cast<std::size_t>(bytes)) == bytes;
            }
            if (curve) stp_curve_destroy(curve);
        }
        ::_exit(sent ? 0 : 3);
    }
    ::close(channel[1]);
    std::string received;
    char buffer[4096];
    // Reads until end of file, which comes only because the parent has closed its own copy of the
    // write end. It must happen before waitpid: a 256-point curve takes 2056 bytes, and a child
    // blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the Gutenprint reader did not finish";

    std::vector<std::optional<std::vector<double>>> curves;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < texts.size() && offset + sizeof(std::uint64_t) <= received.size(); ++i) {
        std::uint64_t count = 0;
        // Copied out byte by byte because the offset into the received text need not be aligned
        // for a 64-bit number.
        std::memcpy(&count, received.data() + offset, sizeof count);
        offset += sizeof count;
        if (count == refused) {
            curves.emplace_back();
            continue;
        }
        std::vector<double> values(static_cast<std::size_t>(count));
        // A payload cut short ends the decoding. The length check after the loop then fails, and
        // no half-filled curve is returned.
        if (offset + values.size() * sizeof(double) > received.size()) break;
        std::memcpy(values.data(), received.data() + offset, values.size() * sizeof(double));
        offset += values.size() * sizeof(double);
        curves.emplace_back(std::move(values));
    }
    EXPECT_EQ(curves.size(), texts.size()) << "the Gutenprint reader's answers were cut short";
    // Pads missing answers with empty ones, so callers can index by text even after the failure
    // above.
    curves.resize(texts.size());
    return curves;
}

TEST(GutenprintInkXML, FileNameFromTheChannelsSlot) {
    // The code needs a word after it but not the "# " before it: "K curve" gives Black.xml, while
    // a bare "K" gives nothing. Case counts for the code, so "# k Curve" has no slot. PK and K
    // share one file name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"# MK Curve", "MatteBlack.xml"}, {"# PK Curve", "Black.xml"},    {"# K Curve", "Black.xml"},
        {"# LLK Curve", "LightLightBlack.xml"}, {"# GL Curve", "Gloss.xml"}, {"K curve", "Black.xml"},
        {"K", ""},                       {"# Q Curve", ""},               {"# k Curve", ""},
        {"Not Used", ""},                {"", ""},
    };
    for (const auto& [header, name] : cases) {
        const gutenprintInkXML channel(header, ramp(), "Paper");
        EXPECT_EQ(channel.channelFileName, name) << header;
        // The text is made whether or not the channel has a slot.
        EXPECT_THAT(channel.lut, testing::HasSubstr("<channelname>\n" + header + "\n</channelname>\n"));
    }
}

TEST(GutenprintInkXML, WholeFileText) {
    // The halves show the rounding, 0.5 to 0 and 1.5 to 2. Three values are enough because the
    // count attribute is a fixed 256, whatever the curve's length. The paper name goes into the
    // comment exactly as given.
    const gutenprintInkXML channel("# K Curve", {0.5, 1.5, 65535}, "Arches -- Platine & <cold>");
    EXPECT_EQ(channel.lut,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!-- Arches -- Platine & <cold> -->\n"
              "<channelname>\n"
              "# K Curve\n"
              "</channelname>\n"
              "<gutenprint>\n"
              "<curve wrap=\"nowrap\" type=\"spline\" gamma=\"0\">\n"
              "<sequence count=\"256\" lower-bound=\"0\" upper-bound=\"65535\">\n"
              "0\n"
              "2\n"
              "65535\n"
              "</sequence>\n"
              "</curve>\n"
              "</gutenprint>");
    EXPECT_EQ(channel.channelName, "# K Curve");
    EXPECT_EQ(channel.paperName, "Arches -- Platine & <cold>");
    EXPECT_EQ(channel.i, 0);
}

TEST(GutenprintInkXML, EmptyCurveStillSaysTwoHundredFiftySix) {
    // An empty curve still yields the whole frame, with the closing tag directly after the opening
    // one. Gutenprint's refusal of such a file is checked further down.
    const gutenprintInkXML channel("# C Curve", {}, "P");
    EXPECT_THAT(channel.lut, testing::HasSubstr("<sequence count=\"256\" lower-bound=\"0\" upper-bound=\"65535\">\n"
                                                "</sequence>\n"));
}

TEST(GutenprintInkXML, ValuesRoundHalfToEvenWithoutClamping) {
    const double inf = std::numeric_limits<double>::infinity();
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -3.5 gives -4. A result of
    // negative zero is written without its sign. Finite values pass the bounds freely, as 70000.6
    // does, while infinities become 0 or 65535 and NaN becomes 0. The last value is 2^52 + 1,
    // where adding 0.5 before rounding down would give the wrong number.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.5, "0"},   {1.5, "2"},        {2.5, "2"},   {3.5, "4"},     {65535, "65535"}, {-3.2, "-3"},
        {-2.5, "-2"}, {-3.5, "-4"},      {-0.4, "0"},  {2.4999, "2"},  {70000.6, "70001"}, {1e6, "1000000"},
        {std::nan(""), "0"}, {inf, "65535"}, {-inf, "0"}, {4503599627370497.0, "4503599627370497"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(gutenprintInkXML::valueText(value), text) << value;
}

TEST(GutenprintInkXML, GutenprintReadsOurFilesAndRefusesValuesOutsideItsBounds) {
    std::vector<std::string> texts;
    for (const std::string header : {"# K Curve", "# LLK Curve", "# MK Curve"}) {
        std::vector<double> values = ramp();
        // Exactly between two whole numbers, so it shows that the even one reaches Gutenprint too.
        // The comparison below makes an exception for this index.
        values[10] = 2570.5;  // written 2570
        texts.push_back(gutenprintInkXML(header, values, "Hahnem\u00FChle -- Platinum Rag").lut);
    }
    // Values are written as they are, so a negative value or an empty curve gives a file Gutenprint refuses.
    std::vector<double> negative = ramp();
    // Written as "-3", which lies below the lower bound of 0 stated in the same file.
    negative[3] = -3.2;
    texts.push_back(gutenprintInkXML("# K Curve", negative, "P").lut);
    texts.push_back(gutenprintInkXML("# K Curve", {}, "P").lut);

    const auto read = gutenprintCurves(texts);
    // Stops here on a mismatch, because the checks below index read by position: three good
    // curves, then the two refused ones.
    ASSERT_EQ(read.size(), texts.size());
    for (std::size_t t = 0; t < 3; ++t) {
        ASSERT_TRUE(read[t]) << "Gutenprint refused:\n" << texts[t].substr(0, 400);
        ASSERT_EQ(read[t]->size(), 256u);
        for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ((*read[t])[i], i == 10 ? 2570.0 : 257.0 * i) << i;
    }
    EXPECT_FALSE(read[3]);
    EXPECT_FALSE(read[4]);
}

class ReferenceQuad : public testing::Test {
protected:
    // Each scoped replacement is declared after the object it installs, so it is undone before
    // that object is destroyed.
    platform::TemporaryDirectory dir_{"gutenprint"};
    platform::ScriptedPrompter prompter_;
    platform::ScopedPrompter scopedPrompter_{prompter_};
    RecordingWorkspace workspace_;
    curvefiles::ScopedWorkspace scopedWorkspace_{workspace_};
};

TEST_F(ReferenceQuad, WrittenBesideTheChannelFilesAndFolderRevealed) {
    const auto folder = dir_.path() / "Pt-Pd";
    std::filesystem::create_directory(folder);
    // The old content is longer than the new, so a write that failed to shorten the file would
    // leave a visible tail.
    testing_support::writeText(folder / "Pt-Pd_ref.quad", "old curve that is much longer than the new one");
    gutenprintInkXML::writeReferenceQuad("## QuadToneRIP K,C,M,Y\n# note", folder);
    EXPECT_EQ(testing_support::readText(folder / "Pt-Pd_ref.quad"), "## QuadToneRIP K,C,M,Y\n# note");
    EXPECT_THAT(workspace_.revealed, testing::ElementsAre(folder));
    EXPECT_TRUE(prompter_.requests().empty());
    // A count of one shows that the old file was replaced in place, with no temporary or backup
    // file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST_F(ReferenceQuad, FolderWithTrailingSeparator) {
    const auto folder = dir_.path() / "Cyano";
    std::filesystem::create_directory(folder);
    // Appending an empty path adds a trailing separator, and the last path component is then
    // empty. Taking the file name from that directly would give "_ref.quad" instead of
    // "Cyano_ref.quad".
    EXPECT_EQ(gutenprintInkXML::referenceQuadPath(folder / ""), folder / "Cyano_ref.quad");
    gutenprintInkXML::writeReferenceQuad("x", folder / "");
    EXPECT_EQ(testing_support::readText(folder / "Cyano_ref.quad"), "x");
}

TEST_F(ReferenceQuad, FailedWriteIsToldAndTheFolderStillRevealed) {
    // Two ways to fail: a folder that doesn't exist, and one that does exist but where the system
    // lets nobody create files.
    for (const auto& folder : {dir_.path() / "missing", std::filesystem::path("/proc/self")}) {
        prompter_.pushAlertResponse({});
        // Cleared so that each round sees its own folder alone. The prompter's alerts pile up
        // across rounds, which is why the checks read the last one.
        workspace_.revealed.clear();
        gutenprintInkXML::writeReferenceQuad("text", folder);
        const auto alerts = prompter_.alerts();
        ASSERT_FALSE(alerts.empty());
        EXPECT_EQ(alerts.back().title, "can't save xml referecne quad file");
        EXPECT_THAT(alerts.back().message, testing::HasSubstr(gutenprintInkXML::referenceQuadPath(folder).string()));
        EXPECT_THAT(alerts.back().buttons, testing::ElementsAre("OK"));
        EXPECT_EQ(alerts.back().style, platform::AlertStyle::warning);
        EXPECT_THAT(workspace_.revealed, testing::ElementsAre(folder));
    }
    // The failed write must not have created the folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing"));
}

// The whole export as the linearization screen runs it: a .quad opened from disk, one Gutenprint file per
// channel under its slot name, and the reference copy, which opens again as the same curve.
TEST_F(ReferenceQuad, ExportOfAnOpenedQuadFileRoundTrips) {
    // Uses CRLF line ends throughout, so the parser has to strip the carriage return from headers,
    // notes and numbers alike.
    std::string text = "## QuadToneRIP K,C,M,Y,LC,LM,LK,LLK\r\n# Pt-Pd on Arches\r\n";
    const std::vector<std::string> inks = {"K", "C", "M", "Y", "LC", "LM", "LK", "LLK"};
    for (std::size_t c = 0; c < inks.size(); ++c) {
        text += "# " + inks[c] + " Curve\r\n";
        // The first four inks stay at zero, to cover channels without ink. The others rise by ten
        // times their index per step: LC reaches 255 * 40 = 10200 and LLK 255 * 70 = 17850. As
        // whole numbers within the bounds they survive the XML unchanged.
        for (int i = 0; i < 256; ++i) text += std::to_string(c < 4 ? 0 : i * static_cast<int>(c * 10)) + "\r\n";
    }
    const auto source = dir_.path() / "Pt-Pd.quad";
    testing_support::writeText(source, text);
    const auto file = curvefiles::openQuadFile(source);
    ASSERT_TRUE(file);
    file->parse(file->rawQuadData);
    ASSERT_TRUE(file->inputQuadCurveArray);
    const auto& channels = *file->inputQuadCurveArray;

    const auto folder = dir_.path() / "Pt-Pd";
    std::filesystem::create_directory(folder);
    std::vector<std::string> names;
    std::vector<std::string> texts;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        // Headers and curves are separate lists matched by position, so inkList and the parsed
        // curves must keep the same order for each file to get its proper name.
        const gutenprintInkXML channel(file->inkList[c], channels[c], "Arches Platine");
        names.push_back(channel.channelFileName);
        testing_support::writeText(folder / channel.channelFileName, channel.lut);
        texts.push_back(channel.lut);
    }
    // Gutenprint reads every file back as the channel's curve, the inkless ones included.
    const auto read = gutenprintCurves(texts);
    for (std::size_t c = 0; c < channels.size(); ++c) {
        ASSERT_TRUE(read[c]) << names[c];
        EXPECT_EQ(*read[c], channels[c]) << names[c];
    }
    EXPECT_THAT(names, testing::ElementsAre("Black.xml", "Cyan.xml", "Magenta.xml", "Yellow.xml", "LightCyan.xml",
                                            "LightMagenta.xml", "LightBlack.xml", "LightLightBlack.xml"));

    const auto written = file->quadText(channels);
    // The pointer looks into written, which must stay alive until the text has been saved. It is
    // null when the variant holds something other than a text.
    const auto* quad = std::get_if<curvefiles::QuadDataFile::WrittenText>(&written);
    ASSERT_TRUE(quad);
    gutenprintInkXML::writeReferenceQuad(quad->text, folder);
    EXPECT_TRUE(prompter_.requests().empty());
    EXPECT_THAT(workspace_.revealed, testing::ElementsAre(folder));

    const auto reference = curvefiles::openQuadFile(folder / "Pt-Pd_ref.quad");
    ASSERT_TRUE(reference);
    reference->parse(reference->rawQuadData);
    // Curves and inks are compared with those of the first file, not with the constants above, so
    // the check covers the complete path through writing and reopening.
    EXPECT_EQ(reference->inputQuadCurveArray, file->inputQuadCurveArray);
    EXPECT_EQ(reference->inkList, file->inkList);
    // The comment mark and the carriage return are both gone, and the QuadToneRIP header line
    // isn't counted among the notes.
    EXPECT_EQ(reference->quadNotes, "Pt-Pd on Arches");
}

}  // namespace
