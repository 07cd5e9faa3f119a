// What a user does to the image windows in the window tests: drops a file on a view, clicks a segment.
#pragma once

#include "platform/qt/segmented_control.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <filesystem>

namespace image_test {

inline void dropFile(QWidget& view, const std::filesystem::path& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &drop);
}

inline void clickSegment(platform::SegmentedControl& control, int segment) {
    QTest::mouseClick(control.segmentButton(segment), Qt::LeftButton);
}

}  // namespace image_test
