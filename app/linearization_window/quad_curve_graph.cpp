/*
 * Shows ink channel curves as lines on a Qt chart with fixed axes. updateChart takes the data sets
 * computed from the graph's own fields, reapplies the axis settings and hands the sets to
 * showDataSets, which rebuilds the series. The derived graph shares the last two steps but uses
 * another data source.
 */
#include "app/linearization_window/quad_curve_graph.h"

#include <QChart>
#include <QLegend>
#include <QLineSeries>
#include <QValueAxis>

using namespace color;
using namespace linearization_rules;

namespace linearization_window {

namespace {

QColor toQColor(const InkCurveColor& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

QValueAxis* makeAxis(QChart* chart, Qt::Alignment alignment) {
    auto* axis = new QValueAxis(chart);
    // addAxis hands the axis to the chart, so the pointers kept by the graph don't own it.
    chart->addAxis(axis, alignment);
    return axis;
}

}  // namespace

QuadCurveGraph::QuadCurveGraph(QWidget* parent) : QChartView(new QChart(), parent) {
    setAccessibleName("Quad curves");
    setRenderHint(QPainter::Antialiasing);
    chart()->setBackgroundRoundness(0);
    xAxis_ = makeAxis(chart(), Qt::AlignBottom);
    leftAxis_ = makeAxis(chart(), Qt::AlignLeft);
    rightAxis_ = makeAxis(chart(), Qt::AlignRight);
    configureAxes();
}

QSize QuadCurveGraph::sizeHint() const {
    return {520, 400};
}

QColor QuadCurveGraph::curveColor(std::string_view channelName) {
    return toQColor(inkCurveColors()[quadCurveColorIndex(channelName)]);
}

void QuadCurveGraph::configureAxes() {
    for (QValueAxis* axis : {xAxis_, leftAxis_, rightAxis_}) {
        axis->setRange(0, 100);
        // Eleven ticks over 0 to 100 fall on 0, 10, 20 and so on, so whole-number labels are
        // exact.
        axis->setTickCount(11);
        axis->setLabelFormat("%d");
        // The numbers are short: drawn whole at any size the window allows, never as "…".
        axis->setTruncateLabels(false);
    }
    setRubberBand(QChartView::NoRubberBand);
    chart()->setPlotAreaBackgroundBrush(gridColor);
    chart()->setPlotAreaBackgroundVisible(true);
}

void QuadCurveGraph::updateChart() {
    const auto sets = quadCurveChartData(*this);
    // Leaves before anything is touched, so the previous lines stay visible.
    if (!sets) return;
    // Run on each rebuild so that a changed gridColor takes effect.
    configureAxes();
    showDataSets(*sets);
    chart()->legend()->setVisible(false);
    chart()->setTitle(QString());
}

void QuadCurveGraph::showDataSets(const std::vector<QuadChartDataSet>& sets) {
    // This also deletes the old series; pointers to them must not be kept across a rebuild.
    chart()->removeAllSeries();
    for (const QuadChartDataSet& set : sets) {
        auto* series = new QLineSeries();
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(set.entries.size()));
        for (const QuadChartPoint& entry : set.entries) points.append(QPointF(entry.x, entry.y));
        series->replace(points);
        series->setName(QString::fromStdString(set.label));
        QPen pen(toQColor(set.color), set.lineWidth);
        series->setPen(pen);
        series->setPointsVisible(false);
        series->setPointLabelsVisible(false);
        chart()->addSeries(series);
        // An axis can be attached only once the series is in the chart, so addSeries comes first.
        // No series uses the right axis; its equal fixed range makes it repeat the left scale.
        series->attachAxis(xAxis_);
        series->attachAxis(leftAxis_);
    }
}

ACQuadCurveGraph::ACQuadCurveGraph(QWidget* parent) : QuadCurveGraph(parent) {}

// There is no early exit here: an empty result clears the chart.
void ACQuadCurveGraph::updateChart() {
    const auto sets = acQuadCurveChartData(*this);
    configureAxes();
    showDataSets(sets);
    chart()->setTitle(QString());
}

}  // namespace linearization_window
