// Photoshop curve files come from anywhere: any bytes decode to a curve or to nothing, never reading past the
// end, and every point read holds file levels (low bytes, 0 … 255).
#include "app/curvefiles/photoshop_curve.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace curvefiles;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto curve = PhotoshopCurve_UInt16::decode(bytes);
    if (!curve) return 0;
    if (curve->acvData.size() != size / 2 || curve->nChannels > 255) std::abort();
    for (const auto* points : {&curve->compCurvePoints, &curve->rCurvePoints, &curve->gCurvePoints,
                               &curve->bCurvePoints, &curve->cmykCompCurvePoints, &curve->cCurvePoints,
                               &curve->mCurvePoints, &curve->yCurvePoints, &curve->kCurvePoints}) {
        for (const auto& point : *points) {
            if (point.output > 255 || point.input > 255) std::abort();
        }
    }
    return 0;
}
