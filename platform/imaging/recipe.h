// A lazy image: a source plus point operations and an optional horizontal mirror, computed row by row when
// rendered. Recipes built on recipes are flattened into one (the source of the innermost one and every
// operation in order), so a chain is evaluated once per pixel without rounding between its steps.
//
// For integer sources whose pixels are gray (a gray image, or R = G = B in an RGB image with straight alpha),
// the whole chain is compiled once into an exact lookup table over the source's codes (65,536 entries for
// 16-bit), each entry computed in double and rounded once. Other pixels of such sources go through tables
// per channel as far as the chain allows (its leading per-channel operations and one colour matrix, computed
// in double for every code), and the rest of the chain in float over each row's coloured pixels at once.
// A table
// is kept for the next recipes that would build the same one (the same formats and operations), so a preview
// that renders a new recipe of an unchanged chain every frame builds its table once. Float sources are computed
// in float. When the source's pixels are as large as the output's, a lazy source
// renders straight into the destination and the chain runs there in place.
//
// A recipe's colour tag says what its output values mean. Operations that edit tones within an encoding keep the
// tag of what they were given; a chain that takes values into another encoding (γ2.2 gray to sRGB-encoded gray,
// say) names the encoding it ends in as `outputTag`, so no stage ever hands on converted values under the tag of
// the values it started from.
#pragma once

#include "platform/imaging/image.h"
#include "platform/imaging/point_operations.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace imaging {

class Recipe final : public BandSource {
public:
    // The source when the recipe would change nothing (no operations, no mirror, same format and tag); else a
    // recipe. The output tag defaults to the source's: give it whenever the operations change the encoding.
    static std::shared_ptr<const BandSource> make(std::shared_ptr<const BandSource> source,
                                                  std::vector<PointOperation> operations, bool mirrorHorizontal = false,
                                                  std::optional<PixelFormat> outputFormat = std::nullopt,
                                                  std::optional<ColorTag> outputTag = std::nullopt);

    // Prefer make(). `source` must not be null. The output format and tag default to the source's.
    Recipe(std::shared_ptr<const BandSource> source, std::vector<PointOperation> operations, bool mirrorHorizontal,
           std::optional<PixelFormat> outputFormat, std::optional<ColorTag> outputTag = std::nullopt);
    ~Recipe() override;

    int width() const override { return source_->width(); }
    int height() const override { return source_->height(); }
    PixelFormat format() const override { return format_; }
    ColorTag colorTag() const override { return tag_; }
    std::optional<Resolution> resolution() const override { return source_->resolution(); }
    ImagingStatus renderRows(int y0, int rowCount, const MutableImageView& destination) const override;

    const std::shared_ptr<const BandSource>& source() const { return source_; }
    const std::vector<PointOperation>& operations() const { return operations_; }
    bool mirrorsHorizontally() const { return mirror_; }

    // The compiled lookup table of gray pixels (internal).
    struct Table;

private:
    const Table* table() const;
    void buildColourTerms(Table& table, int codes, double maximum) const;
    // Both poll the render's cancellation token every few rows and then give the cancelled error.
    ImagingStatus renderWithTable(const Table& table, const ImageView& input, const MutableImageView& output,
                                  bool mirror) const;
    ImagingStatus renderInFloat(const ImageView& input, const MutableImageView& output, bool mirror) const;

    std::shared_ptr<const BandSource> source_;
    std::vector<PointOperation> operations_;
    bool mirror_ = false;
    PixelFormat format_;
    ColorTag tag_;  // of the output: fixed when made, before a recipe source is flattened away
    mutable std::once_flag tableOnce_;
    mutable std::shared_ptr<const Table> table_;  // shared with recipes that make the same table
};

}  // namespace imaging
