// The file → corrected-file job of the negative benchmark, run by this executable as a child process so that its
// time and peak memory are measured as those of the programs it is compared with.
#pragma once

#include <string>

namespace bench {

// Reads `input`, makes its digital negative through the benchmark's correction curve and writes it to `output`
// as a 16-bit gray TIFF. 0 on success; the error on standard error and 1 otherwise.
int exportNegative(const std::string& input, const std::string& output);

}  // namespace bench
