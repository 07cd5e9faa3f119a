// Toning recipes: the colour a monochrome print takes on after toning or in an alternative process. A recipe is
// a trajectory of L*a*b* values from shadow to highlight and, optionally, a characteristic curve mapping an input
// tone to the L* the process actually reaches; together they give the toned colour of any input tone.
#pragma once

#include "platform/json.h"
#include "shared/documents/cielab.h"

#include <optional>
#include <string>
#include <vector>

namespace color {

struct ToningRecipe {
    struct TrajectoryPoint {
        double L = 0;
        double a = 0;
        double b = 0;
        friend bool operator==(const TrajectoryPoint&, const TrajectoryPoint&) = default;
    };

    // Both on the L* scale 0 to 100.
    struct CurvePoint {
        double input = 0;
        double output = 0;
        friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
    };

    std::string name;
    std::optional<std::string> notes;
    std::vector<TrajectoryPoint> trajectory;
    std::vector<CurvePoint> characteristicCurve;

    friend bool operator==(const ToningRecipe&, const ToningRecipe&) = default;

    // The toned colour of input tone x (L* scale): L from the characteristic curve (x itself without one), then
    // a* and b* from the trajectory at that L. Both are read piecewise-linearly over their points sorted by key
    // (equal keys keep their order) and held at the end values outside them. An empty trajectory is neutral
    // (a* = b* = 0); an input that is not a number gives NaN.
    documents::CIELab toneLab(double x) const;

    // The built-in recipes, each made on first use; builtIns() lists them in this order.
    static const ToningRecipe& neutral();
    static const ToningRecipe& selenium();
    static const ToningRecipe& warmTone();
    static const ToningRecipe& platinum();
    static const ToningRecipe& cyanotype();
    static const std::vector<ToningRecipe>& builtIns();
};

// {"name", "notes" (only when present), "trajectory": [{"L", "a", "b"}], "characteristicCurve": [{"input",
// "output"}]}. Encoding a recipe that holds NaN or an infinity throws platform::JsonError.
platform::Json toJson(const ToningRecipe& recipe);
// Reads the form above; other keys are ignored. Throws platform::JsonError naming the key for a missing required
// key or a value of the wrong type.
ToningRecipe toningRecipeFromJson(const platform::Json& json);

}  // namespace color
