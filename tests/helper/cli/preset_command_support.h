// Shared by the tests of the preset-writing commands (proof, capture-preset, negative-preset, import):
// process files written with the application's own encoder, and runs of pellor-lr in-process and as the
// built program, each in its own home and working folder.
#pragma once

#include "helper/cli/commands.h"
#include "shared/documents/process_file.h"

#include "platform/files.h"
#include "platform/tool_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace preset_commands {

enum class Ramps { both, targetOnly, measuredOnly, none };

// A process as the application saves it: a 256-value correction on the 0-to-100 scale and 21-entry ramps
// from paper white to maximum black, the measured one with a warm tint.
inline documents::PDXProcessFile processFile(bool negative, Ramps ramps = Ramps::both) {
    documents::PDXProcessFile process;
    process.version = 2;
    process.correctionCurveType = negative ? "negative" : "positive";
    process.avgWindowSize = 3;
    process.desampleFactor = 1.0;
    std::vector<double> correction;
    for (int i = 0; i < 256; ++i) correction.push_back(100 * std::pow(i / 255.0, 0.8));
    process.correctionCurveArray = correction;
    std::vector<documents::CIELab> measured;
    std::vector<documents::CIELab> target;
    for (int i = 0; i < 21; ++i) {
        measured.emplace_back(95.0 - 4.3 * i, 0.5 + 0.05 * i, 3.0 - 0.1 * i);
        target.emplace_back(95.0 - 4.3 * i, 0.0, 0.0);
    }
    process.originalMeasurements = measured;
    if (ramps == Ramps::both || ramps == Ramps::measuredOnly) process.smoothedMeasurements = measured;
    if (ramps == Ramps::both || ramps == Ramps::targetOnly) process.targetCIELab = target;
    return process;
}

inline std::filesystem::path writeProcessFile(const std::filesystem::path& path,
                                              const documents::PDXProcessFile& process) {
    testing_support::writeText(path, process.encodedDocument());
    return path;
}

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

// Each test gets its own home (the presets folder lives below it) and working folder.
class PresetCommandTest : public testing::Test {
protected:
    Outcome run(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {"pellor-lr"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::ostringstream out;
        std::ostringstream err;
        cli::CommandContext context(argv, out, err);
        context.home = home.home();
        context.cwd = workingFolder.path();
        const int status = cli::runProgram(context);
        return {out.str(), err.str(), status};
    }

    // The built program, started without a shell, with the test's home and working folder.
    Outcome runProgram(const std::vector<std::string>& arguments) {
        std::filesystem::path program = testing_support::binaryDir() / "bin/pellor-lr";
        if (!std::filesystem::exists(program)) program = PELLOR_LR_PROGRAM;
        std::vector<std::string> argv = {program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        platform::ToolOptions options;
        options.workingDirectory = workingFolder.path();
        options.environment["HOME"] = home.home().string();
        const platform::ToolResult result = platform::runTool(argv, options);
        EXPECT_TRUE(result.started) << result.error;
        return {result.standardOutput, result.standardError, result.exitStatus};
    }

    std::filesystem::path presetsFolder() const {
        return home.home() / "Library/Application Support/Adobe/CameraRaw/Settings";
    }

    // The names of the files in a folder, sorted; empty when the folder is missing.
    static std::vector<std::string> filesIn(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    testing_support::IsolatedHome home;
    platform::TemporaryDirectory workingFolder{"pellor-presets-cwd"};
};

// The named value of a "key=value" report.
inline std::string reportValue(const std::string& report, const std::string& key) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return "<absent>";
}

// The keys of a report, in order.
inline std::vector<std::string> reportKeys(const std::string& report) {
    std::vector<std::string> keys;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) keys.push_back(line.substr(0, line.find('=')));
    return keys;
}

// exiv2's reading of a preset: "Xmp.crs.Name  LangAlt  1  lang=..." lines. Empty output means it did not parse.
inline platform::ToolResult exiv2Values(const std::filesystem::path& preset) {
    return platform::runTool({"exiv2", "-px", preset.string()});
}

}  // namespace preset_commands
