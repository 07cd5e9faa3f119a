// The ink-code vocabulary shared by chrome profiles, the channel headers of .quad curve files and the heads of
// PellorRIP queues: K, PK, MK, C, LC, M, LM, Y, DY, LK, LLK, OR, GR, V, R, B, GL.
//
// The tables here are built once and never change; everything that arranges curves into a QuadToneRIP channel
// order (chrome profiles, .quad files) goes through these functions so both agree on the orders.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

namespace InkCodes {

// Number of values in every curve of a .quad file (input levels 0 to 255); values run from 0 to 65535.
inline constexpr std::size_t quadCurveLength = 256;

// Ink code to the slot name the RIP uses ("K" -> "Black", "LK" -> "LightBlack"); 17 entries, case-sensitive.
const std::map<std::string, std::string>& slotNameForCode();

// The ink code in a .quad channel header: white space trimmed, leading "#" characters removed, a trailing
// "curve" (any letter case) removed. "# LK Curve" -> "LK", "LK" -> "LK", "Not Used" -> "Not Used",
// "# Curve" and "#" -> none.
std::optional<std::string> inkAbbreviation(std::string_view marker);

// An input key (an ink code or a slot name) as an ink code. A code stays as it is; a slot name becomes the
// first code with that slot name among the head codes in their order, or, without head codes, among all codes
// in code-point order ("Black" -> "K"; with a head holding PK but no K, "PK"). Any other key comes back as is.
std::string inkCode(std::string_view key, const std::optional<std::vector<std::string>>& headCodes);

// The eight QuadToneRIP ink orders, in the order they are tried.
const std::vector<std::vector<std::string>>& quadToneRIPChannelLists();

// Index into quadToneRIPChannelLists() of the first ink order that holds every one of `codes`; none when no
// order does. An empty set is covered by the first order.
std::optional<std::size_t> firstCoveringChannelList(const std::set<std::string>& codes);

// A gray input arranged as a complete .quad channel order: parallel lists of channel headers
// ("# K Curve") and 256-value curves.
struct QuadToneRIPLayout {
    std::vector<std::string> markers;
    std::vector<std::vector<double>> curves;

    bool operator==(const QuadToneRIPLayout&) const = default;
};

// Arranges a gray input (key to curve) into the first ink order that covers all its inks; inks the input
// lacks get flat zero curves. Keys are converted with inkCode(); when two keys give the same code the one
// first in key order is kept. None when no order covers the inks or a curve does not have 256 values.
std::optional<QuadToneRIPLayout> quadToneRIPLayout(const std::map<std::string, std::vector<double>>& gray,
                                                   const std::optional<std::vector<std::string>>& headCodes);

}  // namespace InkCodes

}  // namespace documents
