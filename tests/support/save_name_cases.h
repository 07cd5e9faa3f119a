#pragma once
// The names a user may type into a save panel and what every save panel must make of them: one table shared
// by the tests of the rule itself, the scripted panels and the real Qt panels.

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct SaveNameCase {
    std::string typed;
    std::vector<std::string> allowed;
    std::optional<std::string> written;  // the file name written; none: refused, the panel stays open
    bool typeable = true;                // false for bytes a Qt line edit cannot hold (not UTF-8)
};

inline const std::vector<SaveNameCase>& saveNameCases() {
    static const std::vector<SaveNameCase> cases = {
        {"Matte", {"icc"}, "Matte.icc"},
        {"wedge.ti3", {"icc"}, "wedge.ti3.icc"},
        {"wedge.icc", {"icc"}, "wedge.icc"},
        {"x.ICC", {"icc"}, "x.ICC"},
        {"a.b.c", {"icc"}, "a.b.c.icc"},
        {"Warm.", {"pdx"}, "Warm.pdx"},
        {"scan-skewed-SMT-21.txt", {"pdx"}, "scan-skewed-SMT-21.txt.pdx"},
        {"Sheet.TIF", {"tiff", "tif"}, "Sheet.TIF"},
        {"n.tif", {"tiff", "tif"}, "n.tif"},  // as long as ".tiff", yet a name
        {".TIF", {"tiff", "tif"}, std::nullopt},
        {"Sheet.png", {"tiff", "tif"}, "Sheet.png.tiff"},
        {"Notes", {}, "Notes"},
        {".icc", {"icc"}, std::nullopt},
        {"two\nlines", {"icc"}, std::nullopt},
        {"tab\there", {"pcp"}, std::nullopt},
        {"caf\xE9", {"icc"}, std::nullopt, false},
        {std::string(252, 'n'), {"icc"}, std::nullopt},
    };
    return cases;
}

}  // namespace testing_support
