// The report that answers the Lightroom plug-in: one "key=value" line per key, in a fixed order, with values
// escaped so that each stays on its own line. The plug-in parses this text, so its rules never change lightly.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

namespace PluginReport {

// The report keys in output order. The raw value of each key is its name as spelled here.
enum class Key {
    status,
    error,
    outcome,
    headline,
    report,
    conditionCode,
    conditionName,
    curveVersion,
    chartExport,
    presetPath,
    presetName,
    baseName,
    proofPresetName,
    uncorrectedPresetName,
    captureSettings,
    processVersion,
    controlPoints,
    fitInEightBitSteps,
    toneErrorLightness,
    rangeNow,
    rangeWhenSolved,
    detectionLimit,
    noiseFloor,
    helperVersion,
    helperPath,
    ledgerPath,
    presetFolderExists,
    presetFolderPath,
};

inline constexpr std::size_t keyCount = 28;

// Every key, in output order.
const std::array<Key, keyCount>& allCases();

// The key's name ("status", "presetFolderPath", ...).
std::string_view rawValue(Key key);

// The key whose name equals the text exactly (case-sensitive), or none.
std::optional<Key> keyFromRawValue(std::string_view name);

// A report: each present key with its value. Ordered by key, which is the output order.
using Report = std::map<Key, std::string>;

// Backslashes doubled, line feeds written as backslash + "n", carriage returns removed.
std::string escape(std::string_view value);

// The reverse of escape: "\n" gives a line feed, "\\" a backslash, any other escaped character stands for itself,
// and a trailing lone backslash is dropped.
std::string unescape(std::string_view escaped);

// The report's lines "key=escaped value" in output order, joined by line feeds, none after the last.
std::string encode(const Report& report);

// Reads report text back: splits at every line break (LF, VT, FF, CR, CR LF, U+0085, U+2028, U+2029), skips
// lines without "=" and lines with unknown key names; a later line for a key replaces an earlier one.
// Works on bytes: the plug-in reads the text the same way, so a combining mark never hides an "=" or a break.
Report decode(std::string_view text);

// The encoded two-line error report: status=error and the message.
std::string failure(std::string_view message);

}  // namespace PluginReport

}  // namespace cli
