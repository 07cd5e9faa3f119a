// Measurements of the built-in calibration target as the instruments and the scanned-target tool write them,
// made from the target's own reference: a CGATS export named A1 … R18, an Argyll .ti3 with quoted SAMPLE_LOC
// names, and the scanned-target tool's GRAY text without names. A smooth printer reads L* 10 at maximum ink
// (device 0) up to 95 at paper white (device 255); a test may read the cells its own way.
#pragma once

#include "platform/numbers.h"
#include "shared/target/calibration_target_reference.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace target_texts {

inline const target::VLMCalibrationTargetReference& builtIn() {
    static const target::VLMCalibrationTargetReference reference = target::VLMCalibrationTargetReference::builtInV1();
    return reference;
}

// The smooth printer: L* rises linearly from 10 at maximum ink to 95 at paper white.
inline double lightnessOfDevice(std::int64_t dv8) {
    return 10.0 + 85.0 * static_cast<double>(dv8) / 255.0;
}

// What a cell reads as L*.
using Reading = std::function<double(const target::VLMCalibrationPatch&)>;
inline double smoothReading(const target::VLMCalibrationPatch& cell) {
    return lightnessOfDevice(cell.dv8);
}

// The built-in target's patch on each cell, row by row from the top-left.
inline std::vector<target::VLMCalibrationPatch> cellsRowByRow() {
    std::vector<target::VLMCalibrationPatch> cells;
    for (std::int64_t i = 0; i < 324; ++i) cells.push_back(*builtIn().patch(i / 18, i % 18));
    return cells;
}

inline std::string gridName(const target::VLMCalibrationPatch& patch) {
    return std::string(1, static_cast<char>('A' + patch.row)) + std::to_string(patch.col + 1);
}

inline std::string fixed(double value) {
    return platform::formatFixed(value, 4);
}

// The cells as an instrument's CGATS export, named A1…R18, in the given order of cells.
inline std::string cgatsOfTheTarget(const std::vector<target::VLMCalibrationPatch>& cells,
                                    const Reading& reading = smoothReading) {
    std::string text =
        "CGATS.17\nORIGINATOR\t\"test: target written from the built-in reference\"\nNUMBER_OF_FIELDS\t8\n"
        "BEGIN_DATA_FORMAT\nSAMPLE_ID\tSAMPLE_NAME\tRGB_R\tRGB_G\tRGB_B\tLAB_L\tLAB_A\tLAB_B\nEND_DATA_FORMAT\n"
        "NUMBER_OF_SETS\t" +
        std::to_string(cells.size()) + "\nBEGIN_DATA\n";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string dv = std::to_string(cells[i].dv8);
        text += std::to_string(i + 1) + "\t" + gridName(cells[i]) + "\t" + dv + "\t" + dv + "\t" + dv + "\t" +
                fixed(reading(cells[i])) + "\t0.1000\t-1.0000\n";
    }
    return text + "END_DATA\n";
}

// The same cells as an Argyll .ti3 with quoted SAMPLE_LOC names, in the given order of cells.
inline std::string ti3OfTheTarget(const std::vector<target::VLMCalibrationPatch>& cells,
                                  const Reading& reading = smoothReading) {
    std::string text =
        "CTI3\n\nDESCRIPTOR \"Argyll Calibration Target chart information 3\"\nORIGINATOR \"test\"\n"
        "COLOR_REP \"RGB_LAB\"\n\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\n"
        "SAMPLE_ID SAMPLE_LOC RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS " +
        std::to_string(cells.size()) + "\nBEGIN_DATA\n";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string percent = fixed(static_cast<double>(cells[i].dv8) * 100.0 / 255.0);
        text += std::to_string(i + 1) + " \"" + gridName(cells[i]) + "\" " + percent + " " + percent + " " + percent +
                " " + fixed(reading(cells[i])) + " 0.1000 -1.0000\n";
    }
    return text + "END_DATA\n";
}

// The scanned-target tool's text: gray, L*, a*, b* per cell in reading order, without names.
inline std::string scannedTargetText(const std::vector<target::VLMCalibrationPatch>& cells) {
    std::string text = "GRAY\tLab_L\tA\tB\n";
    for (const auto& cell : cells)
        text += std::to_string(cell.dv8) + "\t" + fixed(lightnessOfDevice(cell.dv8)) + "\t0.1000\t-1.0000\n";
    return text;
}

}  // namespace target_texts
