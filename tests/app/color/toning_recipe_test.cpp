/*
 * Checks how a toning recipe turns an input tone into a Lab colour and how recipes travel through
 * JSON. The characteristic curve first maps the input to L, and the trajectory then gives a* and
 * b* at that L, both by linear interpolation between sorted points with the ends held. An empty
 * curve passes the input on as L, and an empty trajectory gives neutral gray. On the JSON side,
 * decoding ignores unknown keys but refuses missing or mistyped ones with a message that names the
 * place.
 */
#include "app/color/toning_recipe.h"

#include "platform/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace color;
using namespace documents;

namespace {

// The checks are EXPECTs, so one call reports all the channels that are off. A NaN never lies
// within a tolerance, which is why the NaN cases below use std::isnan instead.
void expectLab(const CIELab& actual, double L, double a, double b, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.L, L, tolerance);
    EXPECT_NEAR(actual.a, a, tolerance);
    EXPECT_NEAR(actual.b, b, tolerance);
}

TEST(ToningRecipe, BuiltInsInOrder) {
    const std::vector<ToningRecipe>& recipes = ToningRecipe::builtIns();
    ASSERT_EQ(recipes.size(), 5u);
    EXPECT_EQ(recipes[0], ToningRecipe::neutral());
    EXPECT_EQ(recipes[1], ToningRecipe::selenium());
    EXPECT_EQ(recipes[2], ToningRecipe::warmTone());
    EXPECT_EQ(recipes[3], ToningRecipe::platinum());
    EXPECT_EQ(recipes[4], ToningRecipe::cyanotype());
    std::vector<std::string> names;
    for (const ToningRecipe& recipe : recipes) names.push_back(recipe.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Neutral", "Selenium", "Warm Tone", "Platinum", "Cyanotype"}));
    EXPECT_EQ(ToningRecipe::neutral().notes, "No toning \u2014 straight neutral gray through the paper profile.");
    EXPECT_EQ(ToningRecipe::platinum().notes, "Starting point: warm neutral; curve carries the soft Pt/Pd D-max.");
    EXPECT_EQ(ToningRecipe::warmTone().trajectory.size(), 5u);
    // Two points are enough for a straight line: input 0 gives L 18 and input 100 gives L 99.
    EXPECT_EQ(ToningRecipe::cyanotype().characteristicCurve,
              (std::vector<ToningRecipe::CurvePoint>{{0, 18}, {100, 99}}));
}

TEST(ToningRecipe, ToneLabOfTheBuiltIns) {
    for (double x : {0.0, 12.5, 50.0, 99.0, 100.0}) expectLab(ToningRecipe::neutral().toneLab(x), x, 0, 0);
    expectLab(ToningRecipe::platinum().toneLab(0), 14, 1.5, 4);
    // The expected a* and b* are rounded to four decimals, hence the wider tolerance.
    expectLab(ToningRecipe::platinum().toneLab(25), 34, 2.0556, 6.2222, 5e-5);
    // The curve maps input 100 to L 98, and the trajectory is read at 98, not at 100. That is 2
    // below the end of a bracket 15 wide, so the result keeps 2/15 of the other point's
    // difference.
    expectLab(ToningRecipe::platinum().toneLab(100), 98, 1 + (2 - 1) * 2.0 / 15, 4 + (6 - 4) * 2.0 / 15);
    expectLab(ToningRecipe::selenium().toneLab(40), 40, 1.25, -2.75);
    expectLab(ToningRecipe::cyanotype().toneLab(100), 99, -1.2, -5.6);
    expectLab(ToningRecipe::warmTone().toneLab(45), 45, 4.25, 11.5);
}

TEST(ToningRecipe, EndsAreHeld) {
    // Below the first and above the last point of either list.
    expectLab(ToningRecipe::platinum().toneLab(-20), 14, 1.5, 4);
    expectLab(ToningRecipe::platinum().toneLab(150), 98, 1 + 2.0 / 15, 4 + 4.0 / 15);
    // Without a curve L follows the input even outside 0 … 100; the holding applies to a* and b*.
    expectLab(ToningRecipe::selenium().toneLab(-5), -5, 2.5, -5);
    expectLab(ToningRecipe::selenium().toneLab(120), 120, 0, 0);
    expectLab(ToningRecipe::cyanotype().toneLab(0), 18, -2, -22);
}

TEST(ToningRecipe, PointsAreSortedStably) {
    ToningRecipe recipe;
    // Sorted, the keys are 0, 50, 50, 100 with the 1 before the 9. At 25 the result is halfway
    // from 0 to 1, and at 75 halfway from 9 to 0, which gives 4.5.
    recipe.trajectory = {{100, 0, 0}, {50, 1, 1}, {50, 9, 9}, {0, 0, 0}};
    recipe.characteristicCurve = {{100, 100}, {0, 0}};
    expectLab(recipe.toneLab(25), 25, 0.5, 0.5);
    expectLab(recipe.toneLab(50), 50, 1, 1);              // the first of the equal keys closes the lower bracket
    expectLab(recipe.toneLab(75), 75, 4.5, 4.5);          // the second opens the upper one
    // Swapping the equal keys swaps which one answers at 50. A sort that is not stable could
    // return either.
    std::swap(recipe.trajectory[1], recipe.trajectory[2]);
    expectLab(recipe.toneLab(50), 50, 9, 9);
}

TEST(ToningRecipe, EmptyListsAndNaN) {
    ToningRecipe recipe;
    recipe.name = "Bare";
    expectLab(recipe.toneLab(42), 42, 0, 0);  // no curve: L = x; no trajectory: neutral
    // This curve maps 50 to 10 + 80 / 2 = 50, and the missing trajectory still means neutral.
    recipe.characteristicCurve = {{0, 10}, {100, 90}};
    expectLab(recipe.toneLab(50), 50, 0, 0);

    const CIELab lab = ToningRecipe::selenium().toneLab(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(lab.L) && std::isnan(lab.a) && std::isnan(lab.b));
    // A bare recipe otherwise returns a* and b* of 0, so NaN has to be passed on to them
    // explicitly.
    const CIELab bare = ToningRecipe{}.toneLab(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(bare.L) && std::isnan(bare.a) && std::isnan(bare.b));
}

TEST(ToningRecipeJson, BuiltInsRoundTripThroughText) {
    for (const ToningRecipe& recipe : ToningRecipe::builtIns()) {
        const std::string text = platform::encodeJson(toJson(recipe));
        // Recipes are compared with ==, so numbers must survive the text exactly and absent notes
        // must stay absent.
        EXPECT_EQ(toningRecipeFromJson(platform::parseJson(text)), recipe) << text;
    }
}

TEST(ToningRecipeJson, NotesAreWrittenOnlyWhenPresent) {
    ToningRecipe recipe;
    recipe.name = "Tea";
    recipe.trajectory = {{0, 1.5, 2}};
    // The text is compared whole: keys in alphabetical order, empty lists written out, whole
    // numbers without a fraction, and no "notes" key.
    EXPECT_EQ(platform::encodeJson(toJson(recipe)),
              R"({"characteristicCurve":[],"name":"Tea","trajectory":[{"L":0,"a":1.5,"b":2}]})");
    // The extra "x" in a point and the extra "version" at the top are skipped without an error.
    const ToningRecipe decoded =
        toningRecipeFromJson(platform::parseJson(R"({"name":"Tea","trajectory":[{"L":0,"a":1.5,"b":2,"x":1}],
                                                     "characteristicCurve":[],"version":3})"));
    EXPECT_FALSE(decoded.notes.has_value());
    EXPECT_EQ(decoded, recipe);
    recipe.notes = "";
    EXPECT_NE(decoded, recipe);  // empty notes are notes
    EXPECT_EQ(toningRecipeFromJson(toJson(recipe)).notes, std::optional<std::string>(""));
}

TEST(ToningRecipeJson, RefusesMissingOrMistypedKeys) {
    struct Case {
        std::string text;
        std::string messagePart;
    };
    // These texts are all well-formed JSON, so the refusal comes from decoding the recipe. List
    // positions in the message count from 0, and a value that is no object at all is reported as
    // "recipe". The string "5" is not turned into a number, and notes may be missing but not of
    // another type.
    const std::vector<Case> cases = {
        {R"({"trajectory":[],"characteristicCurve":[]})", "name"},
        {R"({"name":"X","characteristicCurve":[]})", "trajectory"},
        {R"({"name":"X","trajectory":[]})", "characteristicCurve"},
        {R"({"name":"X","trajectory":[{"L":0,"a":0}],"characteristicCurve":[]})", "trajectory[0].b"},
        {R"({"name":"X","trajectory":[],"characteristicCurve":[{"input":0,"output":"5"}]})",
         "characteristicCurve[0].output"},
        {R"({"name":"X","trajectory":[{"L":0,"a":0,"b":0},7],"characteristicCurve":[]})", "trajectory[1]"},
        {R"({"name":5,"trajectory":[],"characteristicCurve":[]})", "name"},
        {R"({"name":"X","notes":false,"trajectory":[],"characteristicCurve":[]})", "notes"},
        {R"([1,2])", "recipe"},
    };
    for (const Case& c : cases) {
        try {
            toningRecipeFromJson(platform::parseJson(c.text));
            // ADD_FAILURE notes the problem and lets the remaining cases run, where FAIL would end
            // the test.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const platform::JsonError& error) {
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos)
                << error.what() << " for " << c.text;
        }
    }
}

TEST(ToningRecipeJson, NaNIsRefusedOnEncoding) {
    ToningRecipe recipe = ToningRecipe::neutral();
    recipe.trajectory[0].a = std::numeric_limits<double>::quiet_NaN();
    // JSON has no way to write NaN. Both calls sit inside the macro, so the test does not fix
    // which of them throws.
    EXPECT_THROW(platform::encodeJson(toJson(recipe)), platform::JsonError);
}

}  // namespace
