// The quad curve graphs of the linearization screen: a .quad curve set's ink channels as a line chart, one
// line per channel in the channel's ink colour, values 0 to 65535 shown as 0 to 100 on both axes.
//
// Usage by the window: set the fields (QuadCurveGraphFields: quadCurve, inkList, ogQuadCurve, showOGCurves,
// totalInkLoad, showTotalInkLoad) and `gridColor`, then call updateChart(). Each rebuild replaces every series;
// a base graph without channels keeps what it shows. The chart data comes from quad_curve_chart.h. Main thread
// only.
#pragma once

#include "app/linearization_rules/quad_curve_chart.h"

#include <QChartView>
#include <QColor>

#include <string_view>

class QValueAxis;

namespace linearization_window {

class QuadCurveGraph : public QChartView, public linearization_rules::QuadCurveGraphFields {
    Q_OBJECT

public:
    explicit QuadCurveGraph(QWidget* parent = nullptr);

    QColor gridColor = Qt::white;  // plot-area background

    // Rebuilds the chart from the fields; the owner calls it after changing them.
    virtual void updateChart();
    // Axes 0 to 100 with 11 labels each (x, left and right y), no zooming, the plot area in gridColor.
    void configureAxes();
    // The opaque palette colour of a channel heading.
    static QColor curveColor(std::string_view channelName);

    QValueAxis* xAxis() const { return xAxis_; }
    QValueAxis* leftAxis() const { return leftAxis_; }
    QValueAxis* rightAxis() const { return rightAxis_; }

    QSize sizeHint() const override;

protected:
    // Replaces the chart's series with one QLineSeries per data set.
    void showDataSets(const std::vector<linearization_rules::QuadChartDataSet>& sets);

private:
    QValueAxis* xAxis_ = nullptr;
    QValueAxis* leftAxis_ = nullptr;
    QValueAxis* rightAxis_ = nullptr;
};

// The simpler variant: every channel (no originals, no total) and the chart's own legend left as it is.
class ACQuadCurveGraph : public QuadCurveGraph {
    Q_OBJECT

public:
    explicit ACQuadCurveGraph(QWidget* parent = nullptr);
    void updateChart() override;
};

}  // namespace linearization_window
