/*
 * Computes the toned colour of an input tone, holds the built-in recipes and converts recipes to
 * and from JSON. toneLab() chains two lookups through the same interpolation: tone to L over the
 * characteristic curve, then L to a* and b* over the trajectory. Points may be stored in any
 * order, as each lookup sorts its own copy; neither the JSON reader nor the recipes need to sort
 * them.
 */
#include "app/color/toning_recipe.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

using namespace documents;

namespace color {

namespace {

// One sample of a lookup: `key` is the position, `p` and `q` the values interpolated there. The
// characteristic curve needs a single value and leaves `q` at 0.
struct LookupPoint {
    double key;
    double p;
    double q;
};

struct LookupResult {
    double p;
    double q;
};

// Piecewise-linear (p, q) at `x` over points sorted by key. No points give (x, 0). NaN keys sort last and are
// never bracketed; an x that nothing brackets (NaN) gives NaN.
LookupResult piecewiseLinear(std::vector<LookupPoint> points, double x) {
    if (points.empty()) return {x, 0};
    // The NaN branches give the sort a consistent order; a plain `<` on NaN keys would break what
    // std::stable_sort requires. Stability keeps equal keys in their stored order, which decides
    // the value at a jump.
    std::stable_sort(points.begin(), points.end(), [](const LookupPoint& lhs, const LookupPoint& rhs) {
        if (std::isnan(lhs.key)) return false;
        if (std::isnan(rhs.key)) return true;
        return lhs.key < rhs.key;
    });
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (std::isnan(x)) return {nan, nan};
    if (x <= points.front().key) return {points.front().p, points.front().q};
    if (x >= points.back().key) return {points.back().p, points.back().q};
    for (std::size_t j = 0; j + 1 < points.size(); ++j) {
        const LookupPoint& lower = points[j];
        const LookupPoint& upper = points[j + 1];
        // The first pair whose upper key reaches x is used. With two points at key 50, x = 50
        // therefore takes the values of the first one, while an x just above 50 starts from the
        // second: a doubled key makes a step.
        if (x <= upper.key) {
            const double u = upper.key > lower.key ? (x - lower.key) / (upper.key - lower.key) : 0;
            return {lower.p + u * (upper.p - lower.p), lower.q + u * (upper.q - lower.q)};
        }
    }
    return {nan, nan};
}

std::string element(std::string_view key, std::size_t index) {
    return std::string(key) + "[" + std::to_string(index) + "]";
}

// A required number inside an array element, named by its full path ("trajectory[2].L") when it fails.
double requiredNumber(const platform::Json& item, std::string_view key, const std::string& path) {
    const std::string what = path + "." + std::string(key);
    const platform::Json* value = platform::json::optional(item, key);
    if (!value) throw platform::JsonError("key \"" + what + "\": missing");
    return platform::json::asDouble(*value, what);
}

// Lets the built-ins be written as nested braces. The aggregate is filled by position, so the
// arguments must follow the order of the fields in ToningRecipe. Notes passed here are stored as
// present, even when the text is empty.
ToningRecipe makeRecipe(std::string name, std::string notes, std::vector<ToningRecipe::TrajectoryPoint> trajectory,
                        std::vector<ToningRecipe::CurvePoint> curve) {
    return ToningRecipe{std::move(name), std::move(notes), std::move(trajectory), std::move(curve)};
}

}  // namespace

CIELab ToningRecipe::toneLab(double x) const {
    std::vector<LookupPoint> curvePoints;
    curvePoints.reserve(characteristicCurve.size());
    for (const CurvePoint& point : characteristicCurve) curvePoints.push_back({point.input, point.output, 0});
    const double L = piecewiseLinear(std::move(curvePoints), x).p;

    // Without a trajectory the print stays neutral; the bare lookup would report a* = L.
    if (trajectory.empty()) {
        // Passes a NaN lightness on to all three values, as the lookup below does when there is a
        // trajectory.
        return std::isnan(L) ? CIELab(L, L, L) : CIELab(L, 0, 0);
    }
    std::vector<LookupPoint> trajectoryPoints;
    trajectoryPoints.reserve(trajectory.size());
    for (const TrajectoryPoint& point : trajectory) trajectoryPoints.push_back({point.L, point.a, point.b});
    const LookupResult ab = piecewiseLinear(std::move(trajectoryPoints), L);
    return CIELab(L, ab.p, ab.q);
}

const ToningRecipe& ToningRecipe::neutral() {
    static const ToningRecipe recipe = makeRecipe(
        "Neutral", "No toning \u2014 straight neutral gray through the paper profile.", {{0, 0, 0}, {100, 0, 0}}, {});
    return recipe;
}

// With no characteristic curve the input is itself L: tone 40 lies midway between the points at 25
// and 55 and gives a* 1.25 and b* -2.75.
const ToningRecipe& ToningRecipe::selenium() {
    static const ToningRecipe recipe =
        makeRecipe("Selenium", "Starting point: cool aubergine shadows, neutral above the mids.",
                   {{0, 2.5, -5}, {25, 2, -4}, {55, 0.5, -1.5}, {100, 0, 0}}, {});
    return recipe;
}

const ToningRecipe& ToningRecipe::warmTone() {
    static const ToningRecipe recipe =
        makeRecipe("Warm Tone", "Starting point: sepia-leaning warmth, peak in the midtones.",
                   {{0, 2, 4}, {30, 4, 10}, {60, 4.5, 13}, {90, 2.5, 8}, {100, 1.5, 5}}, {});
    return recipe;
}

const ToningRecipe& ToningRecipe::platinum() {
    static const ToningRecipe recipe =
        makeRecipe("Platinum", "Starting point: warm neutral; curve carries the soft Pt/Pd D-max.",
                   {{14, 1.5, 4}, {50, 2.5, 8}, {85, 2, 6}, {100, 1, 4}}, {{0, 14}, {50, 54}, {100, 98}});
    return recipe;
}

// The curve starts at output 18, the L of the first trajectory point, so input 0 takes exactly
// that point's colour, a* -2 and b* -22.
const ToningRecipe& ToningRecipe::cyanotype() {
    static const ToningRecipe recipe =
        makeRecipe("Cyanotype", "Starting point: Prussian blue, gentle shadow floor.",
                   {{18, -2, -22}, {45, -7, -32}, {75, -6, -20}, {100, -1, -5}}, {{0, 18}, {100, 99}});
    return recipe;
}

// The list holds copies, so an entry equals the recipe its own function returns but has a
// different address; compare by value, not by pointer.
const std::vector<ToningRecipe>& ToningRecipe::builtIns() {
    static const std::vector<ToningRecipe> recipes = {neutral(), selenium(), warmTone(), platinum(), cyanotype()};
    return recipes;
}

platform::Json toJson(const ToningRecipe& recipe) {
    // Created as an array before any point is added, so a recipe without points still writes an
    // empty list. toningRecipeFromJson() requires both lists to be present.
    platform::Json trajectory = platform::Json::array();
    for (const ToningRecipe::TrajectoryPoint& point : recipe.trajectory) {
        trajectory.push_back({{"L", point.L}, {"a", point.a}, {"b", point.b}});
    }
    platform::Json curve = platform::Json::array();
    for (const ToningRecipe::CurvePoint& point : recipe.characteristicCurve) {
        curve.push_back({{"input", point.input}, {"output", point.output}});
    }
    platform::Json json = {{"name", recipe.name}, {"trajectory", trajectory}, {"characteristicCurve", curve}};
    // Written only when present, so that absent notes stay distinct from empty ones after reading
    // back.
    if (recipe.notes) json["notes"] = *recipe.notes;
    return json;
}

ToningRecipe toningRecipeFromJson(const platform::Json& json) {
    namespace pj = platform::json;
    pj::asObject(json, "recipe");
    ToningRecipe recipe;
    recipe.name = pj::get<std::string>(json, "name");
    recipe.notes = pj::getOptional<std::string>(json, "notes");

    // The key must exist and hold an array, but the array may be empty: toneLab() then gives a
    // neutral colour.
    const platform::Json& trajectory = pj::asArray(pj::required(json, "trajectory"), "trajectory");
    for (std::size_t i = 0; i < trajectory.size(); ++i) {
        const std::string path = element("trajectory", i);
        const platform::Json& item = pj::asObject(trajectory[i], path);
        // Braced initializers are evaluated left to right, so when several numbers are missing the
        // error names the first of L, a and b.
        recipe.trajectory.push_back(
            {requiredNumber(item, "L", path), requiredNumber(item, "a", path), requiredNumber(item, "b", path)});
    }

    const platform::Json& curve = pj::asArray(pj::required(json, "characteristicCurve"), "characteristicCurve");
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const std::string path = element("characteristicCurve", i);
        const platform::Json& item = pj::asObject(curve[i], path);
        recipe.characteristicCurve.push_back({requiredNumber(item, "input", path), requiredNumber(item, "output", path)});
    }
    return recipe;
}

}  // namespace color
