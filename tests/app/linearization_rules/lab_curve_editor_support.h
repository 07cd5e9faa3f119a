// What the Lab curve editor's tests share: a delegate that records what the editor reports, and the plot they
// draw in.
#pragma once

#include "app/linearization_rules/lab_curve_editor.h"

#include <vector>

struct RecordingLabDelegate : linearization_rules::HMLabViewDelegate {
    struct Change {
        std::vector<documents::CIELab> labs;
        bool endPointChanged;
    };
    std::vector<Change> changes;
    std::vector<int> selections;
    void labValuesDidChange(const std::vector<documents::CIELab>& labs, bool endPointChanged) override {
        changes.push_back({labs, endPointChanged});
    }
    void labPointSelected(int index) override { selections.push_back(index); }
};

// A 440 × 240 view: plot 400 × 200, so view x = 20 + 4·x and view y = 20 + 2·L*.
inline constexpr linearization_rules::LabViewSize bounds{440, 240};
