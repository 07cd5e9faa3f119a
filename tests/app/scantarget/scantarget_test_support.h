// Shared pieces of the scanned-target reader's tests: a recorder of the canvas's notifications and small
// painted scans.
#pragma once

#include "platform/imaging/image.h"
#include "platform/notification_center.h"
#include "platform/notification_names.h"
#include "shared/target/scan/patch_sampler.h"
#include "shared/target/scan/scan_image.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace scantarget_test {

// Every notification the canvas posts, in order.
class NotificationRecorder {
public:
    // Both optionals stay empty when the notification lacks the key or carries another type under
    // it, so a test can tell a missing value from a posted one.
    struct Entry {
        std::string name;
        std::optional<scan::ColorSample> colorInfo;
        std::optional<scan::ScanPoint> point;
    };

    // Registers one observer per name with the shared default center. The callbacks capture this,
    // so a recorder must stay at its address while its tokens are held.
    NotificationRecorder() {
        namespace names = platform::notification_names;
        for (const char* name : {names::patchSampleUpdated, names::eyedropperLiveReadout, names::eyedropperSampleTaken,
                                 names::perspectiveCornerClicked, names::calibrationEscapePressed,
                                 names::deSkewEscapePressed}) {
            tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [this](const platform::Notification& n) {
                    Entry entry{n.name, std::nullopt, std::nullopt};
                    if (auto it = n.userInfo.find("colorInfo"); it != n.userInfo.end())
                        if (const auto* sample = std::any_cast<scan::ColorSample>(&it->second))
                            entry.colorInfo = *sample;
                    if (auto it = n.userInfo.find("point"); it != n.userInfo.end())
                        if (const auto* point = std::any_cast<scan::ScanPoint>(&it->second)) entry.point = *point;
                    entries.push_back(std::move(entry));
                }));
        }
    }

    // Reduces the record to its names, so a test can compare a whole sequence in one expectation.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : entries) out.push_back(entry.name);
        return out;
    }

    std::vector<Entry> entries;

private:
    // Declared after entries so that it is destroyed first: members go in reverse order, and the
    // tokens are released while the vector their callbacks write to still exists.
    std::vector<platform::ObserverToken> tokens_;
};

// A 16-bit RGB image whose pixel (x, y), counted from the top-left, has the gray value gray(x, y) (0 … 1).
inline imaging::Image paintedGray16(int width, int height, const std::function<double(int, int)>& gray,
                                    imaging::ColorTag tag = imaging::ColorTag::sRGB()) {
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::rgb16(), std::move(tag));
    for (int y = 0; y < height; ++y) {
        // Each row is fetched through the view, so the loop assumes nothing about how far apart
        // rows lie in memory.
        auto* row = image->mutableView().rowAs<std::uint16_t>(y);
        for (int x = 0; x < width; ++x) {
            // Clamping comes before the conversion, because a value above 1 would otherwise wrap
            // in 16 bits. A gray of 0.5 becomes 32767.5 and rounds to 32768; 1.2 becomes 65535.
            const auto v = static_cast<std::uint16_t>(std::lround(std::clamp(gray(x, y), 0.0, 1.0) * 65535.0));
            // The three channels lie side by side, so pixel 2 fills samples 6, 7 and 8.
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
    }
    // Moves the picture out of the holder that create returned; returning the dereferenced holder
    // alone would not move it.
    return std::move(*image);
}

}  // namespace scantarget_test
