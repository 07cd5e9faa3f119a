// Opening a .quad file from disk: the bytes decoded whatever encoding the file was saved in, split into lines
// and handed to a QuadDataFile for reading. Main thread (a file that cannot be opened is told in an alert).
#pragma once

#include "app/curvefiles/quad_data_file.h"

#include <filesystem>
#include <memory>

namespace curvefiles {

// The file's lines ("\r" removed, split at "\n") in rawQuadData and its name in fileName, not yet parsed; the
// file is noted in the recent documents. A file that cannot be read or decoded shows "Can't open Quad File"
// naming the file and gives none.
std::unique_ptr<QuadDataFile> openQuadFile(const std::filesystem::path& path);

}  // namespace curvefiles
