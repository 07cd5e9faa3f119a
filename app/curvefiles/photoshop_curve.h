// Photoshop curve files (".acv"): a list of big-endian 16-bit words, the version (4), the number of curve
// records, then each record as a point count followed by its points, each written output first, then input,
// on 0 … 255. A reader takes a user's file apart (its composite curve seeds the manual curve); a writer turns a
// correction curve, or the Lab ramp of a print for a soft-proof tint, into the file's words.
//
// Objects belong to the main thread: the reader shows its alert there and `save` shows a panel.
#pragma once

#include "shared/documents/cielab.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace curvefiles {

enum class acvType { correction, softproof };

class PhotoshopCurve_UInt16 {
public:
    // One curve point as the file stores it.
    struct Point {
        std::uint16_t output = 0;
        std::uint16_t input = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    using Points = std::vector<Point>;

    static Points identityCurve() { return {{0, 0}, {255, 255}}; }

    // Reads a file. Never fails: a file that cannot be read, or is not a curve file (first byte not 0, shorter
    // than 4 bytes, or a record running past the end), leaves every field at its default and shows the alert
    // "Can't process curve" / "not a valid acv file". A record count other than 2, 5 or 6 reads no points.
    explicit PhotoshopCurve_UInt16(const std::filesystem::path& acvURL);
    // A correction writer: the curve (at least 254 finite entries on 0 … 100, in input order); `isDN` chooses the
    // point form of two-channel files.
    PhotoshopCurve_UInt16(acvType type, std::optional<bool> isDN, std::optional<std::vector<double>> correctionCurve);
    // A soft-proof writer: the Lab ramp of the print, in measurement order.
    PhotoshopCurve_UInt16(acvType type, std::optional<std::vector<documents::CIELab>> labData);

    // The reader without the file or the alert: nothing when the bytes are not a curve file.
    static std::optional<PhotoshopCurve_UInt16> decode(std::string_view bytes);

    // The file's words for `nChannels` and `type`. A correction writer also keeps the points it builds in
    // `compCurvePoints`. A writer without its input, or with a curve outside its domain (fewer than 254 entries,
    // or a value that is no number), gives only the two header words.
    std::vector<std::uint16_t> acvBytes();
    // The words as the file's bytes, each high byte first.
    std::vector<std::uint8_t> fileBytes();

    // Offers the file in a save panel ("acv" files only) and writes it atomically; a failed write shows the
    // alert "Could not save curve file!" with the reason and leaves an old file intact.
    // Offers the curve in a save panel of type "acv" proposing `suggestedName`, and writes it there.
    void save(const std::string& suggestedName = {}, const std::string& panelTitle = {});

    // The correction points of the digital-negative form and of the positive (reversed, exchanged) form. A
    // correction outside 0 … 100 % is clamped to the file's levels 0 … 255 (−5 % gives 0, 120 % gives 255), not
    // turned into its magnitude and cut: −5 % read as 12 would darken where the curve asks for nothing, and 306
    // is no level a curve file can hold.
    static Points correctionPointsDN(const std::vector<double>& curve);
    static Points correctionPointsPositive(const std::vector<double>& curve);

    std::optional<std::vector<std::uint8_t>> loadedCurve;
    std::optional<std::vector<std::uint8_t>> exportCurve;
    std::optional<acvType> type;
    std::optional<bool> isDN;
    std::vector<std::uint16_t> acvData;
    std::optional<std::vector<documents::CIELab>> labData;
    std::optional<std::vector<double>> correctionCurve;
    std::uint16_t nChannels = 5;
    Points compCurvePoints = identityCurve();
    Points rCurvePoints = identityCurve();
    Points gCurvePoints = identityCurve();
    Points bCurvePoints = identityCurve();
    Points cmykCompCurvePoints = identityCurve();
    Points cCurvePoints = identityCurve();
    Points mCurvePoints = identityCurve();
    Points yCurvePoints = identityCurve();
    Points kCurvePoints = identityCurve();

private:
    PhotoshopCurve_UInt16() = default;
    std::vector<std::uint16_t> softProofRecords() const;
};

}  // namespace curvefiles
