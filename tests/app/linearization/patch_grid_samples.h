// Measured samples for the patch grid's tests: one per name, in reading order, lighter first.
#pragma once

#include "app/linearization/patch_grid_layout.h"

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<measurement::LocatedLabSample> named(const std::vector<std::string>& names) {
    std::vector<measurement::LocatedLabSample> samples;
    for (std::size_t i = 0; i < names.size(); ++i)
        samples.emplace_back(names[i], static_cast<std::int64_t>(i),
                             documents::CIELab(90.0 - 4.0 * static_cast<double>(i), 0, 0));
    return samples;
}
