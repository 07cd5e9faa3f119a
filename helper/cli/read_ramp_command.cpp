/*
 * Turns a rendered ramp image into a list of numbers, one per band, as text for a file or standard
 * output. The command decodes the image and rejects what it cannot sample, then rampValues picks
 * one pixel per band and rampValuesText lays the values out. Those checks have to come first,
 * because rampValues itself guards against empty sizes but not against an undrawn image.
 */
#include "helper/cli/read_ramp_command.h"

#include "helper/cli/commands.h"
#include "helper/cli/error_text.h"
#include "platform/files.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

namespace cli {

// Zero is accepted as a count: rampValues then returns nothing and the text is a single line feed.
long long rampBandCount(const std::optional<std::string>& option) {
    if (!option) return defaultRampBandCount;
    const auto parsed = platform::parseInteger(*option);
    // A negative count cannot be read, so it is treated like any other value that is not a count.
    if (!parsed || *parsed < 0) return defaultRampBandCount;
    return *parsed;
}

std::vector<double> rampValues(const OwnSpaceImage& image, long long bandCount) {
    std::vector<double> values;
    if (bandCount <= 0 || image.width <= 0 || image.height <= 0) return values;
    values.reserve(static_cast<std::size_t>(bandCount));
    const auto row = static_cast<std::size_t>(image.height / 2);
    // The width stays fractional so that bands do not drift when the image is not a multiple of
    // the count. At 2048 pixels and 256 bands it is 8, so band 0 reads column 4 and band 255 reads
    // column 2044. At 1000 pixels it is 3.90625, and band 0 reads column 1.
    const double bandWidth = static_cast<double>(image.width) / static_cast<double>(bandCount);
    for (long long band = 0; band < bandCount; ++band) {
        const double middle = std::floor((static_cast<double>(band) + 0.5) * bandWidth);
        // The cap keeps the column inside the row whatever the rounding does.
        const auto column = static_cast<std::size_t>(std::min(middle, static_cast<double>(image.width - 1)));
        values.push_back(image.buffer.firstSample(row, column));
    }
    return values;
}

std::string rampValuesText(const std::vector<double>& values) {
    std::string text;
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (index > 0) text += '\n';
        text += platform::formatFixed(values[index], 0);
    }
    text += '\n';
    return text;
}

void runReadRamp(CommandContext& context) {
    const long long bandCount = rampBandCount(context.option("bands"));
    const std::optional<std::string> out = context.option("out");
    if (context.arguments.empty()) context.fail("which rendered file?");

    const std::filesystem::path file = context.cwd / context.arguments.front();
    // One message serves a file that cannot be read, one that does not decode and one that was not
    // drawn.
    const std::string unreadable = "could not read an image from " + file.string();
    std::string bytes;
    try {
        bytes = platform::readFile(file, platform::maximumImageBytes);
    } catch (const platform::FileError&) {
        context.fail(unreadable);
    }
    const std::optional<OwnSpaceImage> image = decodeOwnSpaceImage(bytes);
    if (!image) context.fail(unreadable);
    // With fewer pixels than bands, neighbouring bands would share a pixel and the list would
    // repeat values.
    if (image->width < bandCount)
        context.fail("this image is " + platform::formatInteger(image->width) + " pixels wide, which cannot hold " +
                     platform::formatInteger(bandCount) + " bands");
    // This case is tested before the general one below because the user can cure it by exporting
    // again, and the message says how.
    if (image->drawing == OwnSpaceImage::Drawing::undrawableSpace)
        context.fail("could not read " + file.filename().string() + " in its own colour space (" +
                     platform::formatInteger(image->components) + " components, " +
                     platform::formatInteger(image->bitsPerComponent) +
                     " bits). Re-export it as an 8-bit or 16-bit TIFF.");
    if (image->drawing != OwnSpaceImage::Drawing::drawn) context.fail(unreadable);

    const std::vector<double> values = rampValues(*image, bandCount);
    const std::string text = rampValuesText(values);
    // Standard output receives the bare values with no summary, so it can be piped or redirected
    // as a values file.
    if (!out) {
        context.out() << text;
        return;
    }

    // The values exist only to be read by identify: a file that never arrived must not look written.
    try {
        platform::writeFileAtomically(context.cwd / *out, text);
    } catch (const std::exception& error) {
        context.fail("could not write " + *out + ": " + errorText(error));
    }
    auto whole = [](double value) { return platform::formatInteger(static_cast<long long>(value)); };
    // The zeros stand in when --bands 0 left no values; front and back on an empty vector would be
    // undefined. With 256 values the middle one is index 128.
    const double first = values.empty() ? 0 : values.front();
    const double middle = values.empty() ? 0 : values[values.size() / 2];
    const double last = values.empty() ? 0 : values.back();
    context.say("wrote " + *out + "  (" + platform::formatInteger(static_cast<long long>(values.size())) + " values, " +
                platform::formatInteger(image->buffer.bitsPerSample) + "-bit, " +
                (image->components == 1 ? "grayscale" : "colour") + " in " +
                image->colourSpaceName.value_or("its own space") + ")");
    context.say("  first " + whole(first) + ", middle " + whole(middle) + ", last " + whole(last));
}

}  // namespace cli
