// Prose pieces shared by the condition and history commands.
#pragma once

#include "helper/ledger/print_condition.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// The text cut or padded with spaces to exactly `width` characters (user-perceived characters).
std::string paddedOrCut(std::string_view text, std::size_t width);

// "  * Label                Value": the mark is "*" for a setting entered by hand, a space for one the software
// read; the label takes exactly 20 characters.
std::string fieldLine(const ledger::PrintCondition::Field& field);

}  // namespace cli
