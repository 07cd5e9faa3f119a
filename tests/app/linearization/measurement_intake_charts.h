// Measurement files the intake's tests read: CGATS exports with patch names (with or without device values),
// a chart of three inks, an ink separation named by patch, and the Argyll wedges of the fixtures.
#pragma once

#include "app/linearization/measurement_file.h"
#include "support/test_support.h"

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace measurement_intake_charts {

// A CGATS export with patch names and device values; rows are (name, device, L*).
inline std::string cgats(const std::vector<std::tuple<std::string, int, double>>& rows, bool withDevice = true) {
    std::string text = "CGATS.17\nNUMBER_OF_FIELDS\t" + std::string(withDevice ? "8" : "5") +
                       "\nBEGIN_DATA_FORMAT\nSAMPLE_ID\tSAMPLE_NAME\t" + (withDevice ? "RGB_R\tRGB_G\tRGB_B\t" : "") +
                       "LAB_L\tLAB_A\tLAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t" + std::to_string(rows.size()) +
                       "\nBEGIN_DATA\n";
    int id = 1;
    for (const auto& [name, device, L] : rows) {
        text += std::to_string(id++) + "\t" + name + "\t";
        if (withDevice)
            text += std::to_string(device) + "\t" + std::to_string(device) + "\t" + std::to_string(device) + "\t";
        text += std::to_string(L) + "\t0.0\t0.0\n";
    }
    return text + "END_DATA\n";
}

// Three inks of four steps each, with device values: a chart of 3 channels × 4 steps.
inline std::vector<std::tuple<std::string, int, double>> threeInksPerStep() {
    std::vector<std::tuple<std::string, int, double>> rows;
    for (int ink = 0; ink < 3; ++ink)
        for (int step = 0; step < 4; ++step)
            rows.emplace_back(std::string(1, char('A' + ink)) + std::to_string(step + 1), step * 80,
                              90.0 - 20 * step - 15 * ink);
    return rows;
}

// Two rows of five patches named A1 … B5 without device values, each column a little darker than the last: an ink
// separation (several inks per step).
inline std::string inkSeparation() {
    std::vector<std::tuple<std::string, int, double>> rows;
    for (const char row : {'A', 'B'})
        for (int column = 1; column <= 5; ++column)
            rows.emplace_back(std::string(1, row) + std::to_string(column), 0,
                              95.0 - 12 * column - (row == 'B' ? 3 : 0));
    return cgats(rows, false);
}

// An Argyll file whose data has no Lab readings: its reader complains and reads nothing.
inline const char* argyllWithoutReadings =
    "CTI3\n\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R\nEND_DATA_FORMAT\n"
    "NUMBER_OF_SETS 2\nBEGIN_DATA\n1 100\n2 0\nEND_DATA\n";

inline linearization::MeasurementFile chartFile(const std::string& name, const std::string& text) {
    return linearization::MeasurementFile(std::filesystem::path("/measurements") / name, text);
}
inline linearization::MeasurementFile argyllFixture(const std::string& name) {
    const auto path = testing_support::fixture("app/linearization/argyll/" + name);
    return linearization::MeasurementFile(path, testing_support::readText(path));
}

}  // namespace measurement_intake_charts
