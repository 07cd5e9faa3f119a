// One colour reading in CIE 1976 L*a*b*, and the conversions between lightness and optical density.
#pragma once

#include "platform/json.h"

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace documents {

struct CIELab {
    double L = 0;
    double a = 0;
    double b = 0;

    CIELab() = default;
    CIELab(double L_, double a_, double b_) : L(L_), a(a_), b(b_) {}
    explicit CIELab(double L_) : L(L_) {}
    explicit CIELab(const std::array<float, 3>& v) : L(v[0]), a(v[1]), b(v[2]) {}
    explicit CIELab(const std::tuple<double, double, double>& t)
        : L(std::get<0>(t)), a(std::get<1>(t)), b(std::get<2>(t)) {}

    // "L*: %.2f a*: %+.2f b*: %+.2f", independent of the process locale.
    std::string debugDescription() const;

    // Optical density of a reading's lightness (white point Y = 1); none in, none out.
    static std::optional<double> logD(const std::optional<CIELab>& reading);

    // Readings are ordered by L alone. Sorting code must use the NaN-safe comparators below instead.
    friend bool operator==(const CIELab& lhs, const CIELab& rhs) {
        return lhs.L == rhs.L && lhs.a == rhs.a && lhs.b == rhs.b;
    }
    friend bool operator<(const CIELab& lhs, const CIELab& rhs) { return lhs.L < rhs.L; }
    friend bool operator>(const CIELab& lhs, const CIELab& rhs) { return lhs.L > rhs.L; }
    friend bool operator<=(const CIELab& lhs, const CIELab& rhs) { return !(lhs.L > rhs.L); }
    friend bool operator>=(const CIELab& lhs, const CIELab& rhs) { return !(rhs.L > lhs.L); }
};

// L* of a neutral reading of optical density D (CIE 1976, white point Y = 1); the exact inverse of logD.
double convertDensityToLab(double density);

// "[L*: … , L*: …]": each reading's debug text, separated by ", ".
std::string debugDescription(const std::vector<CIELab>& readings);

// Strict comparators for std::stable_sort: NaN lightness sorts last in both.
struct CIELabByLightness {  // dark to light (ascending L*)
    bool operator()(const CIELab& lhs, const CIELab& rhs) const;
};
struct CIELabLightToDark {  // light to dark (descending L*)
    bool operator()(const CIELab& lhs, const CIELab& rhs) const;
};

// JSON form {"L":…, "a":…, "b":…}: all three keys required and numeric; extra keys ignored.
platform::Json toJson(const CIELab& lab);
CIELab cielabFromJson(const platform::Json& json);  // throws platform::JsonError
platform::Json toJson(const std::vector<CIELab>& labs);
std::vector<CIELab> cielabListFromJson(const platform::Json& json);

}  // namespace documents
