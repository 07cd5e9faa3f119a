/*
 * Converts between L* and optical density, formats readings as text, orders them by lightness and
 * maps them to and from JSON. The two conversions go through the luminance Y, each with a linear
 * branch for very dark values and a cubic one for the rest. The functions keep no state, and the
 * list versions apply the single-reading versions item by item.
 */
#include "shared/documents/cielab.h"

#include "platform/numbers.h"

#include <cmath>

namespace documents {

namespace {

// The sign is taken from the formatted text, so a plus is added exactly when the text does not
// begin with a minus: 1.5 gives "+1.50".
std::string signedFixed(double value) {
    std::string text = platform::formatFixed(value, 2);
    return text[0] == '-' ? text : "+" + text;
}

}  // namespace

std::string CIELab::debugDescription() const {
    return "L*: " + platform::formatFixed(L, 2) + " a*: " + signedFixed(a) + " b*: " + signedFixed(b);
}

std::optional<double> CIELab::logD(const std::optional<CIELab>& reading) {
    if (!reading) return std::nullopt;
    const double L = reading->L;
    // The branches meet at L* 8, where both give Y = 216/24389, about 0.00886. For L* 50, Y is
    // (66/116)³, about 0.184, and the density about 0.73. L* 0 gives Y = 0 and so an infinite
    // density.
    const double Y = L < 8 ? L * 27.0 / 24389.0 : std::pow((L + 16.0) / 116.0, 3.0);
    return -std::log10(Y);
}

double convertDensityToLab(double density) {
    const double Y = std::pow(10.0, -density);
    // Linear branch: 116 · (7.787037037037035 · Y + 16/116) − 16, with the 16s cancelled before rounding.
    // Written out literally, the subtraction loses up to 1.7e-12 of density at D = 6 in the round trip.
    if (Y < 216.0 / 24389.0) return 116.0 * (7.787037037037035 * Y);
    return 116.0 * std::cbrt(Y) - 16.0;
}

std::string debugDescription(const std::vector<CIELab>& readings) {
    std::string text = "[";
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (i) text += ", ";
        text += readings[i].debugDescription();
    }
    return text + "]";
}

bool CIELabByLightness::operator()(const CIELab& lhs, const CIELab& rhs) const {
    // This test has to come first: two NaN readings then compare as equivalent, whereas in the
    // other order each would sort before the other and break the strict ordering that sorting
    // requires.
    if (std::isnan(lhs.L)) return false;
    if (std::isnan(rhs.L)) return true;
    return lhs.L < rhs.L;
}

bool CIELabLightToDark::operator()(const CIELab& lhs, const CIELab& rhs) const {
    // The NaN tests are the same as in CIELabByLightness, not mirrored, so swapping the arguments
    // of that comparator is no substitute for this one.
    if (std::isnan(lhs.L)) return false;
    if (std::isnan(rhs.L)) return true;
    return lhs.L > rhs.L;
}

platform::Json toJson(const CIELab& lab) {
    return platform::Json{{"L", lab.L}, {"a", lab.a}, {"b", lab.b}};
}

CIELab cielabFromJson(const platform::Json& json) {
    platform::json::asObject(json, "CIELab");
    return CIELab(platform::json::get<double>(json, "L"), platform::json::get<double>(json, "a"),
                  platform::json::get<double>(json, "b"));
}

platform::Json toJson(const std::vector<CIELab>& labs) {
    platform::Json array = platform::Json::array();
    for (const CIELab& lab : labs) array.push_back(toJson(lab));
    return array;
}

std::vector<CIELab> cielabListFromJson(const platform::Json& json) {
    std::vector<CIELab> labs;
    // One malformed item throws and abandons the whole list; no partial result is returned.
    for (const auto& item : platform::json::asArray(json, "CIELab list")) labs.push_back(cielabFromJson(item));
    return labs;
}

}  // namespace documents
