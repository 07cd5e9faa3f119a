// The small file-opening helpers of the linearization screen and the image windows: an open panel for one file
// type, an open panel for images, the decoding of text files of unknown encoding (curve files come from every
// platform and era) and the alert shown when a file cannot be opened. Panels and alerts go through the current
// platform::Prompter; everything here runs on the main thread and blocks in the panel or alert.
#pragma once

#include "platform/imaging/image.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

namespace FileOpenPanels {

// A single file with the extension `type` (e.g. "acv"), chosen in a panel titled "Choose a <type> file to
// open"; none when the panel is cancelled.
std::optional<std::filesystem::path> chooseFileToOpen(std::string_view type);

// The image the user chose, as the image reader made it: none when the file does not decode (a folder, a
// damaged or unsupported file); the reason is then in the system log.
struct ChosenImage {
    std::filesystem::path url;
    std::optional<imaging::Image> image;
};

// A JPEG or TIFF file (or a folder) chosen in the "Open an image file" panel, noted in the recent documents;
// none when the panel is cancelled.
std::optional<ChosenImage> chooseImageFile();
// The same file without reading it (the caller decodes it as it needs).
std::optional<std::filesystem::path> chooseImageURL();

// Text of unknown encoding: UTF-8 when the bytes are valid UTF-8; otherwise the bytes 0x80 to 0x9F are counted
// against those of 0xE0 and above: with no more of the first, Windows-1252 (ISO Latin-1 where Windows-1252 leaves
// a byte undefined), else Mac OS Roman, whose accented letters lie in 0x80 to 0x9F. None when no decoding fits.
std::optional<std::string> decodeTextFileData(std::string_view bytes);

// The modal alert "Can't open <kind> File" with `message` as its informative text and one "OK".
void showCannotOpenAlert(std::string_view kind, std::string_view message);

}  // namespace FileOpenPanels

}  // namespace base
