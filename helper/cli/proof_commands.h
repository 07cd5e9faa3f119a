// The three commands that each write one develop preset and touch no ledger: the soft proof of a process
// file (proof), the pinned raw rendering for photographed targets (capture-preset) and the uncorrected
// negative (negative-preset); and what the import command shares with them.
#pragma once

#include "helper/cli/front_end.h"
#include "helper/ledger/adobe_camera_raw.h"
#include "shared/documents/process_file.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The straight inversion with no correction curve, tied to no process file.
ledger::DevelopPreset uncorrectedNegativePreset();

// The pinned raw rendering that makes every photographed step-wedge target render the same way.
ledger::DevelopPreset capturePreset();

// A path named on the command line; a relative one is taken against the context's working folder.
std::filesystem::path pathFromArgument(const CommandContext& context, std::string_view argument);

// The .pdx process file at `file`, read and decoded. The command ends (failFor in plug-in mode) with "could not
// read <path>" or "<file name> is not a <kind> this version understands".
documents::PDXProcessFile readProcessFile(const CommandContext& context, const std::filesystem::path& file, bool plugin,
                                          std::string_view kind = "process file");

// Where a preset goes: the user presets folder with --install (which wins), else the --out folder, else the
// fallback.
std::filesystem::path presetFolder(const CommandContext& context, bool install, const std::optional<std::string>& out,
                                   const std::filesystem::path& fallback);

}  // namespace cli
