/*
 * Connects libtiff to the program's own inputs and descriptors through client callbacks, and reads
 * a file's tags into a plain struct. Both open functions build options that route libtiff's
 * messages into the caller's TiffMessages, then pass the callbacks for their kind of handle.
 * Neither kind is closed by libtiff, so the input or descriptor stays the caller's and must
 * outlive the returned TiffFile, as must the messages.
 */
#include "platform/imaging/tiff_common.h"

#include "platform/imaging/tiff_damage.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace imaging::detail {

namespace {

// Keeps the first error only, since later ones often follow from it. The text is cut to 511
// characters, and the module name, when there is one, goes in front.
int recordError(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* messages = static_cast<TiffMessages*>(user);
    if (messages && messages->firstError.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        messages->firstError = (module && *module ? std::string(module) + ": " : std::string()) + text;
    }
    return 1;  // handled: nothing goes to the process-wide handler (stderr)
}

int recordWarning(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* messages = static_cast<TiffMessages*>(user);
    if (!messages || !messages->firstDamage.empty()) return 1;
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    // Other warnings are dropped, and they don't use up the single slot: a harmless one that comes
    // first still leaves room for a later report of data ending early.
    if (tiffWarningSaysDataEndedEarly(text)) {
        messages->firstDamage = (module && *module ? std::string(module) + ": " : std::string()) + text;
    }
    return 1;  // handled: nothing goes to the process-wide handler (stderr)
}

// ---- Reading from InputBytes

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
    if (size < 0) return -1;
    return static_cast<tmsize_t>(static_cast<InputBytes*>(handle)->read(buffer, static_cast<std::size_t>(size)));
}

tmsize_t noWriteProc(thandle_t, void*, tmsize_t) { return -1; }

// An offset with SEEK_SET is used as it is. The type is unsigned, so a step backwards works by
// wraparound: at position 100, a step of -20 arrives as 2^64 - 20 and the sum is 80.
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* input = static_cast<InputBytes*>(handle);
    std::uint64_t position = offset;
    if (whence == SEEK_CUR) position = input->position() + offset;
    if (whence == SEEK_END) position = input->size() + offset;
    input->seek(position);
    return position;
}

// Reports success without closing anything, because the handle belongs to whoever opened the TIFF.
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<InputBytes*>(handle)->size(); }
// Zero tells libtiff that the file can't be mapped, so it reads through the read callback.
int noMapProc(thandle_t, void**, toff_t*) { return 0; }
void noUnmapProc(thandle_t, void*, toff_t) {}

// ---- Writing to a descriptor


tmsize_t fdReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    // The descriptor's number is itself stored in the handle, which is never dereferenced as a
    // pointer.
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
    std::size_t done = 0;
    // One read may return less than was asked, so the loop goes on until the buffer is full or the
    // file ends. At the end of the file the short count is returned, which libtiff can tell from
    // an error (-1).
    while (done < static_cast<std::size_t>(size)) {
        const ssize_t got = ::read(fd, static_cast<char*>(buffer) + done, static_cast<std::size_t>(size) - done);
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<tmsize_t>(done);
}

tmsize_t fdWriteProc(thandle_t handle, void* buffer, tmsize_t size) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
    std::size_t done = 0;
    // A write may accept only part of the data: of 1,000 bytes, 600 may go in the first call, and
    // the second then starts at byte 600 with 400 left.
    while (done < static_cast<std::size_t>(size)) {
        const ssize_t written = ::write(fd, static_cast<const char*>(buffer) + done, static_cast<std::size_t>(size) - done);
        if (written < 0) return -1;
        done += static_cast<std::size_t>(written);
    }
    return static_cast<tmsize_t>(done);
}

toff_t fdSeekProc(thandle_t handle, toff_t offset, int whence) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
    const off_t result = ::lseek(fd, static_cast<off_t>(offset), whence);
    return result < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(result);
}

toff_t fdSizeProc(thandle_t handle) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
    // The size is found by moving to the end, so the current offset is saved first and put back
    // afterwards; otherwise the next read or write would happen at the end of the file.
    const off_t current = ::lseek(fd, 0, SEEK_CUR);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, current, SEEK_SET);
    return end < 0 ? 0 : static_cast<toff_t>(end);
}

// Gives null when the options can't be allocated. The handlers keep the address of `messages` and
// are called for as long as the TIFF is open. A limit of zero or less leaves libtiff's own
// allocation limit in place.
TIFFOpenOptions* makeOptions(TiffMessages& messages, tmsize_t allocationLimit) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, recordError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, recordWarning, &messages);
    if (allocationLimit > 0) TIFFOpenOptionsSetMaxSingleMemAlloc(options, allocationLimit);
    return options;
}

}  // namespace

TiffFile openTiffForReading(InputBytes& input, const std::string& name, TiffMessages& messages,
                            tmsize_t allocationLimit) {
    TIFFOpenOptions* options = makeOptions(messages, allocationLimit);
    if (!options) return TiffFile();
    input.seek(0);
    TIFF* tif = TIFFClientOpenExt(name.c_str(), "rm", &input, readProc, noWriteProc, seekProc, closeProc, sizeProc,
                                  noMapProc, noUnmapProc, options);
    // libtiff has taken what it needs from the options by now, so they are freed whether or not
    // the open succeeded. A failed open gives a TiffFile holding null, with the reason in
    // `messages`.
    TIFFOpenOptionsFree(options);
    return TiffFile(tif);
}

TiffFile openTiffForWriting(int fd, const std::string& name, const char* mode, TiffMessages& messages) {
    TIFFOpenOptions* options = makeOptions(messages, 0);
    if (!options) return TiffFile();
    TIFF* tif = TIFFClientOpenExt(name.c_str(), mode, reinterpret_cast<thandle_t>(static_cast<intptr_t>(fd)),
                                  fdReadProc, fdWriteProc, fdSeekProc, closeProc, fdSizeProc, noMapProc, noUnmapProc,
                                  options);
    TIFFOpenOptionsFree(options);
    return TiffFile(tif);
}

bool everyStripIsStored(TIFF* tif) {
    // TIFFNumberOfStrips counts rows per strip even for a tiled image.
    const std::uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (count == 0) return false;
    for (std::uint32_t strip = 0; strip < count; ++strip) {
        // Offset zero is where the TIFF header lies, so no strip or tile can start there; it marks
        // one whose data was never written. A file with no strips at all counts as incomplete too.
        if (TIFFGetStrileOffset(tif, strip) == 0) return false;
    }
    return true;
}

TiffTags readTiffTags(TIFF* tif) {
    TiffTags tags;
    // A plain get leaves the field at its initial value in TiffTags when the tag is absent, while
    // the defaulted gets below fill in the value libtiff assumes for a missing tag.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &tags.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &tags.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &tags.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &tags.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &tags.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &tags.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &tags.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &tags.orientation);
    // Without the tag the meaning is guessed from the sample count: three or more are taken as
    // RGB, one or two as gray with zero as black.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &tags.photometric)) {
        tags.photometric = tags.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    if (tags.photometric == PHOTOMETRIC_SEPARATED) TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &tags.inkSet);
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    tags.hasExtraSamplesTag = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) != 0;
    if (tags.hasExtraSamplesTag && extraCount > 0 && extraTypes) tags.firstExtraSample = extraTypes[0];
    std::uint32_t iccLength = 0;
    void* iccData = nullptr;
    // The profile's memory belongs to the TIFF handle, so it is copied to let the tags outlive
    // that handle.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &iccData) && iccData && iccLength > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(iccData);
        tags.icc.assign(bytes, bytes + iccLength);
    }
    float x = 0, y = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // The resolution stays unset unless both axes are present and the unit is a real length; a
    // file with RESUNIT_NONE gives only an aspect ratio.
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) &&
        (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
        // Values per centimetre become values per inch: 100 per centimetre gives 254 per inch.
        const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        tags.resolution = Resolution{x * scale, y * scale};
    }
    return tags;
}

}  // namespace imaging::detail
