// What the print layout window tells the user about the files of an add that gave no picture: one alert per
// batch, naming each file and why it was not added. File names are shown as text a person can read: invalid
// UTF-8 becomes U+FFFD and control characters (a newline in a name) their visible symbols, so a name can neither
// break the alert's lines nor pass for another.
#pragma once

#include "app/sheet/source_image_decoding.h"
#include "platform/prompter.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace sheet {

struct RefusedImage {
    std::filesystem::path file;
    sourceimage::Refusal reason = sourceimage::Refusal::unreadable;
    friend bool operator==(const RefusedImage&, const RefusedImage&) = default;
};

// Why a file was not added, as a phrase that follows "name: ".
std::string refusalReason(sourceimage::Refusal reason);

// The file's name (its last path component) fit to show in a message.
std::string displayFileName(const std::filesystem::path& file);

// Files named one per line, at most this many; the rest are counted.
inline constexpr std::size_t maximumRefusedImagesListed = 10;

// The warning alert for the refused files of one batch (at least one).
platform::AlertRequest refusedImagesAlert(const std::vector<RefusedImage>& refused);

}  // namespace sheet
