// What the colour sample tests share: gray samples from lightness values and back.
#pragma once

#include "shared/documents/cielab.h"

#include <vector>

inline std::vector<double> lightness(const std::vector<documents::CIELab>& labs) {
    std::vector<double> values;
    for (const auto& lab : labs) values.push_back(lab.L);
    return values;
}

inline std::vector<documents::CIELab> grays(const std::vector<double>& L) {
    std::vector<documents::CIELab> labs;
    for (const double l : L) labs.emplace_back(l, 0, 0);
    return labs;
}
