// The correction curve of one channel: for every output step, the input position (0 to 100) that makes the
// process print the tone the target asks for. It is the measured response inverted against the wanted one.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace linearization {

// Which digital-negative workflow a curve is made for. The case name `positve` is kept as it is spelled in the
// files and settings that already store it; its position value is 0, `negative`'s is 1.
enum class CorrectionCurveType { positve = 0, negative = 1 };

// 0 for `positve`, 1 for `negative`; callers that test "is negative" compare this with 1.
constexpr int positionValue(CorrectionCurveType type) {
    return static_cast<int>(type);
}

// The word a process record stores: "positive" or "negative".
std::string_view recordText(CorrectionCurveType type);
// The type of a record word; exactly "positive" or "negative", nothing for any other text.
std::optional<CorrectionCurveType> correctionCurveTypeFromRecordText(std::string_view text);

class CorrectionCurve {
public:
    // Stores both inputs and computes `correctionCurveArray` at once.
    CorrectionCurve(std::optional<std::vector<double>> densitiesToCorrect,
                    std::optional<std::vector<double>> finalTargetArray);

    // The inversion of the stored inputs; absent when either input is absent.
    //
    // Output step 0 is 0 and the last step 100. Every step between takes the measured value nearest to its
    // target (ties to the lowest index), brackets the target between that value and a neighbour as if the
    // measured values fell with the index, and interpolates the input position linearly in that bracket. The
    // position is not clamped (a target beyond the measured range extends the end segment); a position that is
    // not finite (equal bracket values, NaN or infinite values, fewer than two measured values) becomes 100.
    // The result has as many values as the target: one target value gives [0], none gives [].
    std::optional<std::vector<double>> computeCorrectionCurve() const;

    // The measured response: value j belongs to input 100·j/(n − 1).
    std::optional<std::vector<double>> densitiesToCorrect;
    // The wanted response, one value per output step, in the unit of `densitiesToCorrect`.
    std::optional<std::vector<double>> finalTargetArray;
    // The result, one input position (0 to 100 scale) per output step. The model replaces it when it reverses
    // the ends of a tone-value curve or composes the curve with a base correction; nothing else changes it.
    std::optional<std::vector<double>> correctionCurveArray;
};

}  // namespace linearization
