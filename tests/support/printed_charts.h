// Readings of printed charts for the tests of the chart-shape check: a warm platinum/palladium print of a gray
// wedge (paper Dmin 0.08 to Dmax 1.45), an eight-ink separation in which every ink runs from the same paper white
// to its own depth and hue, the patch names of a chart's CGATS reference file, and the CGATS export a measuring
// program writes of such readings (by patch name, or by position with no names at all).
#pragma once

#include "shared/documents/cielab.h"
#include "support/test_support.h"

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace printed_charts {

// L* of an optical density (reflectance 10^-density).
inline double lightnessOfDensity(double density) {
    const double Y = std::pow(10.0, -density);
    return Y > 216.0 / 24389.0 ? 116 * std::cbrt(Y) - 16 : Y * 24389.0 / 27.0;
}

// A warm Pt/Pd print of `steps` evenly spaced tones, paper first: the density climbs from 0.08 to 1.45 with a
// long toe, and the image tone warms (a*, b* up) through the middle tones.
inline std::vector<documents::CIELab> warmPtPdRamp(std::size_t steps) {
    constexpr double pi = 3.14159265358979323846;
    std::vector<documents::CIELab> ramp;
    for (std::size_t k = 0; k < steps; ++k) {
        const double tone = steps > 1 ? static_cast<double>(k) / static_cast<double>(steps - 1) : 0.0;
        const double density = 0.08 + (1.45 - 0.08) * std::pow(tone, 0.8);
        ramp.emplace_back(lightnessOfDensity(density), 1.0 + 3.5 * std::sin(pi * tone),
                          3.0 + 11.0 * std::sin(pi * std::pow(tone, 0.8)));
    }
    return ramp;
}

// Eight inks in strips A … H of 11 patches (0 to 100 % in steps of 10), each from the paper white to its own
// maximum density and colour.
inline std::vector<std::pair<std::string, documents::CIELab>> eightInkSeparation() {
    struct Ink {
        double dmax, a, b;
    };
    const Ink inks[8] = {{1.60, 0, 1},     {1.15, -32, -38}, {1.25, 58, -4}, {0.55, -6, 72},
                         {0.70, -18, -20}, {0.75, 30, -3},   {0.95, 0, 2},   {0.45, 0, 1}};
    const double paper = 0.08;
    std::vector<std::pair<std::string, documents::CIELab>> patches;
    for (int ink = 0; ink < 8; ++ink) {
        for (int step = 0; step <= 10; ++step) {
            const double amount = step / 10.0;
            const double density = paper + (inks[ink].dmax - paper) * std::pow(amount, 0.9);
            patches.emplace_back(
                std::string(1, static_cast<char>('A' + ink)) + std::to_string(step + 1),
                documents::CIELab(lightnessOfDensity(density), 0.5 + inks[ink].a * amount, 2.0 + inks[ink].b * amount));
        }
    }
    return patches;
}

// The SAMPLE_NAME of every patch of a CGATS reference file, in the file's order.
inline std::vector<std::string> referenceNames(const std::filesystem::path& reference) {
    std::istringstream lines(testing_support::readText(reference));
    std::vector<std::string> names;
    bool data = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "BEGIN_DATA") {
            data = true;
        } else if (line == "END_DATA") {
            data = false;
        } else if (data) {
            std::istringstream fields(line);
            std::string id, name;
            if (fields >> id >> name) names.push_back(name);
        }
    }
    return names;
}

// The readings paired with the names, in order (as many as both have).
inline std::vector<std::pair<std::string, documents::CIELab>> named(const std::vector<std::string>& names,
                                                                    const std::vector<documents::CIELab>& readings) {
    std::vector<std::pair<std::string, documents::CIELab>> patches;
    for (std::size_t k = 0; k < names.size() && k < readings.size(); ++k) patches.emplace_back(names[k], readings[k]);
    return patches;
}

// A measuring program's CGATS export of Lab readings, its fields separated by tabs: with SAMPLE_NAME, or by
// position (SAMPLE_ID alone).
inline std::string cgatsOfReadings(const std::vector<std::pair<std::string, documents::CIELab>>& patches,
                                   bool byName = true) {
    std::ostringstream text;
    text << "CGATS.17\nNUMBER_OF_FIELDS\t" << (byName ? 5 : 4) << "\nBEGIN_DATA_FORMAT\nSAMPLE_ID\t"
         << (byName ? "SAMPLE_NAME\t" : "") << "LAB_L\tLAB_A\tLAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS\t"
         << patches.size() << "\nBEGIN_DATA\n";
    text.setf(std::ios::fixed);
    text.precision(2);
    for (std::size_t k = 0; k < patches.size(); ++k) {
        text << k + 1 << "\t";
        if (byName) text << patches[k].first << "\t";
        text << patches[k].second.L << "\t" << patches[k].second.a << "\t" << patches[k].second.b << "\n";
    }
    text << "END_DATA\n";
    return text.str();
}

}  // namespace printed_charts
