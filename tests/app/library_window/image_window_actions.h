// What a user does to the image windows in the window tests: drops a file on a view, clicks a segment.
#pragma once

#include "file_drops.h"
#include "platform/qt/segmented_control.h"

#include <QAbstractButton>
#include <QTest>

namespace image_test {

using library_test::dropFile;

inline void clickSegment(qt::SegmentedControl& control, int segment) {
    QTest::mouseClick(control.segmentButton(segment), Qt::LeftButton);
}

}  // namespace image_test
