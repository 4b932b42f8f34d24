// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HistoryWindow.h"

#include "app/TimeTicks.h"
#include "app/toolkit/Application.h"
#include "app/toolkit/FocusRing.h"
#include "core/platform/AtomicFile.h"
#include "core/reading/History.h"
#include "engine/reading/HistoryFile.h"

#include <QAreaSeries>
#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QShortcut>
#include <QThread>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace qm37
{

namespace
{

// Draws the readings of a History as a line chart, with the periods the fan ran hatched, and
// exports them as CSV or PNG. Showing or resizing the window and choosing another span all lead to
// refresh(), which rebuilds the series and both axes from the history. A new reading does so too
// while the window is seen; otherwise it only sets m_stale, and a later change of window state
// catches up. Exports replace the target file as a whole. The CSV export started from the button
// writes a copy of the readings on its own thread, while the PNG is made on the window's.
constexpr std::int64_t kMinute = 60 * 1000;
// The least time shown, for a history of one reading or a few.
constexpr std::int64_t kShortestShown = 10 * 1000;

// A series has to be in the chart before an axis can be attached to it, so it is added here, ahead
// of the constructor's attaching loop.
QLineSeries* lineSeries(QChart* chart, const QString& name, const QColor& color,
                        Qt::PenStyle style = Qt::SolidLine)
{
    auto* series = new QLineSeries(chart);
    series->setName(name);
    series->setPen(QPen(color, 1.5, style));
    chart->addSeries(series);
    return series;
}

} // namespace

HistoryWindow::HistoryWindow(const History& history, QWidget* parent)
    : QWidget(parent, Qt::Window), m_history(history), m_chart(new QChart),
      m_view(new QChartView(m_chart, this)), m_span(new QComboBox(this))
{
    setObjectName("HistoryWindow");
    // The window system adds the application's name to a title that does
    // not end with it already.
    setWindowTitle("Temperature history - QM37");
    resize(760, 440);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);

    // These two lines only bound the hatched area and are not added to the chart themselves. The
    // area series does not own them, so the chart is made their parent.
    m_fanUpper = new QLineSeries(m_chart);
    m_fanLower = new QLineSeries(m_chart);
    m_fanOn = new QAreaSeries(m_fanUpper, m_fanLower);
    m_fanOn->setName("Fan on");
    // Hatched at a contrast of 4.9:1 to the white plot, where a light fill
    // could not reach 3:1 and leave the lines over it to be seen.
    m_fanOn->setBrush(QBrush(QColor(160, 100, 0), Qt::BDiagPattern));
    m_fanOn->setBorderColor(Qt::transparent);
    // Added before the lines, so that they are drawn over the hatching.
    m_chart->addSeries(m_fanOn);
    m_sensor1 = lineSeries(m_chart, "Sensor 1", QColor(200, 40, 30));
    m_sensor2 = lineSeries(m_chart, "Sensor 2", QColor(30, 80, 200));
    m_onThreshold = lineSeries(m_chart, "Switch on above", QColor(40, 140, 60), Qt::DashLine);
    m_offThreshold =
        lineSeries(m_chart, "Switch off at or below", QColor(120, 120, 120), Qt::DotLine);

    m_time = new QCategoryAxis(m_chart);
    // Puts each label at its category's end value rather than in the middle of the category, so a
    // tick's text stands at its own time.
    m_time->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_degrees = new QValueAxis(m_chart);
    m_degrees->setTitleText("deg F");
    m_chart->addAxis(m_time, Qt::AlignBottom);
    m_chart->addAxis(m_degrees, Qt::AlignLeft);
    // One pair of axes for all the series: x is milliseconds since the epoch, y is degrees.
    for (QAbstractSeries* series : m_chart->series()) {
        series->attachAxis(m_time);
        series->attachAxis(m_degrees);
    }
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setAccessibleName("Temperature history chart");

    m_span->setObjectName("HistorySpan");
    // The entries have to stay in the order of kSpans, as refresh() uses the index of the chosen
    // one to look up its minutes.
    m_span->addItems({"Last 10 minutes", "Last hour", "Last 6 hours", "Last 24 hours"});
    // Set before the signal is connected, so building the window does not start a refresh.
    m_span->setCurrentIndex(1);
    connect(m_span, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    auto* saveCsvButton = new QPushButton("Export CSV...", this);
    m_exportCsv = saveCsvButton;
    saveCsvButton->setObjectName("ExportCsv");
    saveCsvButton->setAutoDefault(true); // Return presses it
    connect(saveCsvButton, &QPushButton::clicked, this, [this] { guard([this] { exportCsv(); }); });
    auto* savePngButton = new QPushButton("Export PNG...", this);
    savePngButton->setObjectName("ExportPng");
    savePngButton->setAutoDefault(true);
    connect(savePngButton, &QPushButton::clicked, this, [this] { guard([this] { exportPng(); }); });

    auto* show = new QLabel("Show:", this);
    show->setBuddy(m_span); // what a screen reader names it by
    auto* bar = new QHBoxLayout;
    bar->addWidget(show);
    bar->addWidget(m_span);
    bar->addStretch();
    bar->addWidget(saveCsvButton);
    bar->addWidget(savePngButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_view);
    new FocusRing(this);
}

// The thread object is a child of this window, and destroying a QThread that still runs ends the
// program. Closing down therefore waits until the file has been written.
HistoryWindow::~HistoryWindow()
{
    if (m_csvExport)
        m_csvExport->wait();
}

void HistoryWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

// The number of points drawn depends on the width of the plot, so a new size needs them picked
// again.
void HistoryWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (seen())
        refresh();
}

void HistoryWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A window brought back from being minimized is redrawn only if a reading came in meanwhile.
    if (event->type() == QEvent::WindowStateChange && m_stale && seen())
        refresh();
}

// Call it once the reading is in the history: refresh() takes everything from there.
void HistoryWindow::readingAdded()
{
    if (seen())
        refresh();
    else
        m_stale = true;
}

// The order of the steps matters: the span picks the readings, the readings set the degree axis,
// and the fan's area needs the final ends of that axis.
void HistoryWindow::refresh()
{
    m_stale = false;
    const auto& points = m_history.points();
    // The index is -1 when nothing is chosen, which counts as the first entry. Entry 1, an hour,
    // gives 60 * 60000 = 3600000 ms.
    const std::int64_t span = kSpans[std::max(0, m_span->currentIndex())] * kMinute;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    // When the clock has been set back, the newest reading may lie after the present; the chart
    // then ends at that reading.
    const std::int64_t end = points.empty() ? now : std::max(now, points.back().msecs);
    // A history shorter than the span is shown from its first reading.
    std::int64_t start = end - span;
    // With the first reading 4 s before the end, the lesser of end - 4 s and end - 10 s is taken,
    // so 10 s are shown.
    if (!points.empty() && points.front().msecs > start)
        start = std::min(points.front().msecs, end - kShortestShown);
    const std::size_t first = m_history.firstAtOrAfter(start);
    const std::size_t last = points.size();

    // A few points per column of the plot area: the line looks the same.
    const int columns = std::max(50, static_cast<int>(m_chart->plotArea().width()));
    QList<QPointF> sensor1, sensor2, on, off;
    // Beyond any temperature, so that the first point drawn sets both.
    double low = 1e300;
    double high = -1e300;
    for (const std::size_t i : pointsForColumns(points, first, last, columns)) {
        const HistoryPoint& p = points[i];
        const auto t = static_cast<qreal>(p.msecs);
        sensor1 << QPointF(t, p.sensor1);
        sensor2 << QPointF(t, p.sensor2);
        on << QPointF(t, p.onThreshold());
        // A threshold not in force is neither drawn nor counted in the scale below, so this list
        // may be shorter than the others.
        if (p.bandInForce)
            off << QPointF(t, p.offThreshold());
        for (double v : {double(p.sensor1), double(p.sensor2), p.onThreshold()}) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
        if (p.bandInForce)
            low = std::min(low, p.offThreshold());
    }
    // With no points, the starting values above must not reach the axis; 60 and 80 give a range of
    // 59 to 81 before rounding.
    if (sensor1.isEmpty()) {
        low = 60;
        high = 80;
    }
    // The axis first: the fan's periods are shaded over its whole height.
    m_degrees->setRange(std::floor(low - 1), std::ceil(high + 1));
    // Rounding may widen the range, so the ends are read back for the fan's area to reach the full
    // height.
    m_degrees->applyNiceNumbers();
    low = m_degrees->min();
    high = m_degrees->max();

    // The fan's periods from every reading, not only the ones drawn: a
    // short run still shows.
    QList<QPointF> fanUpper, fanLower;
    // Each change of state adds a vertical edge. For off, on, on, off at t1 to t4 the points are
    // (t2, low), (t2, high), (t4, high), (t4, low). A fan already on at the first reading shown
    // starts its period at that reading.
    bool running = false;
    for (std::size_t i = first; i < last; ++i) {
        const auto t = static_cast<qreal>(points[i].msecs);
        if (points[i].fanOn != running) {
            fanUpper << QPointF(t, running ? high : low) << QPointF(t, running ? low : high);
            running = points[i].fanOn;
        }
    }
    // A fan still on at the last reading is shown running up to the end of the chart.
    if (running)
        fanUpper << QPointF(static_cast<qreal>(end), high) << QPointF(static_cast<qreal>(end), low);
    // Brings the outline down to the base at both ends, so it covers the same times as the lower
    // line.
    if (!fanUpper.isEmpty()) {
        fanUpper.prepend(QPointF(static_cast<qreal>(start), low));
        fanUpper << QPointF(static_cast<qreal>(end), low);
    }
    fanLower << QPointF(static_cast<qreal>(start), low) << QPointF(static_cast<qreal>(end), low);

    // Each replace() swaps in a whole list at once, so a series is not redrawn for every point.
    m_sensor1->replace(sensor1);
    m_sensor2->replace(sensor2);
    m_onThreshold->replace(on);
    m_offThreshold->replace(off);
    m_offThreshold->setVisible(!off.isEmpty());
    m_fanUpper->replace(fanUpper);
    m_fanLower->replace(fanLower);
    for (const QString& label : m_time->categoriesLabels())
        m_time->remove(label);
    // The old labels have to be gone by now: the axis drops an appended category whose label it
    // already has, or whose value is not above that of the one before.
    m_time->setStartValue(static_cast<qreal>(start));
    for (const TimeTick& tick : timeTicks(start, end))
        m_time->append(tick.label, static_cast<qreal>(tick.msecs));
    m_time->setRange(static_cast<qreal>(start), static_cast<qreal>(end));
    // The last reading in view is at last - 1; null stands for a span without readings.
    describeLatest(first < last ? &points[last - 1] : nullptr);
}

void HistoryWindow::describeLatest(const HistoryPoint* latest)
{
    // What a screen reader says of the chart: the span, and the latest
    // reading in it.
    const QString span = m_span->currentText();
    if (!latest) {
        m_view->setAccessibleDescription(span + ": no readings.");
        return;
    }
    // One decimal, so 71.25 or 71.3 are both read out with a single digit after the point.
    auto degrees = [](double value) { return QString::number(value, 'f', 1) + " deg F"; };
    m_view->setAccessibleDescription(
        QStringLiteral("%1. At %2, sensor 1 %3, sensor 2 %4, switch on above %5, fan %6.")
            .arg(span, QDateTime::fromMSecsSinceEpoch(latest->msecs).toString("HH:mm:ss"),
                 degrees(latest->sensor1), degrees(latest->sensor2), degrees(latest->onThreshold()),
                 latest->fanOn ? "on" : "off"));
}

namespace
{

// An export replaces the file chosen whole, as the settings file is saved:
// written beside it and put in its place when whole, so a failed export
// leaves a file chosen again as it was; only ever a regular file (a link to
// one is written through), never a folder, a FIFO or a device in its place.
// What went wrong, or nothing.
QString exportError(const QString& fileName, std::string_view bytes, const char* what)
{
    AtomicFile file(fileName.toStdString());
    if (file.replace(bytes) == AtomicFile::Result::Replaced)
        return {};
    return QStringLiteral("Cannot save the %1 in %2: %3")
        .arg(QLatin1String(what), fileName, QString::fromStdString(file.reason()));
}

// Turns the error text into an exception. The view is given the array's size, so zero bytes inside
// a picture do not cut it short.
void exportTo(const QString& fileName, const QByteArray& bytes, const char* what)
{
    const QString error = exportError(
        fileName, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
        what);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

// Runs on the export's own thread: it takes the readings by value.
template <typename Points> QString writeCsv(const Points& points, const QString& fileName)
{
    std::string text = historyCsvHeader() + '\n';
    // Sets aside 64 bytes a reading, 64000 for 1000 of them, to spare repeated copying as the text
    // grows; longer lines still fit, as the string grows by itself.
    text.reserve(points.size() * 64);
    for (const HistoryPoint& point : points) {
        text += historyCsvLine(point, HistoryFile::isoTime(point.msecs).toStdString());
        text += '\n';
    }
    return exportError(fileName, text, "history");
}

} // namespace

// Writes on the caller's thread and returns when done, throwing on failure, where exportCsvTo
// returns at once and reports through csvExported.
void HistoryWindow::saveCsv(const QString& fileName) const
{
    const QString error = writeCsv(m_history.points(), fileName);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

// One export at a time: a call while another runs is dropped without a signal. The button is
// disabled for as long.
void HistoryWindow::exportCsvTo(const QString& fileName)
{
    if (m_csvExport)
        return;
    // Copied here, on the window's thread, so readings added during the export cannot disturb the
    // writer.
    std::vector<HistoryPoint> points(m_history.points().begin(), m_history.points().end());
    // Shared by the thread, which writes it, and the handler below, which reads it only after the
    // thread has finished.
    auto error = std::make_shared<QString>();
    m_csvExport = QThread::create(
        [points = std::move(points), fileName, error] { *error = writeCsv(points, fileName); });
    m_csvExport->setParent(this);
    m_exportCsv->setEnabled(false);
    // With this window as the receiver, the handler runs on the window's thread and may touch its
    // widgets.
    connect(m_csvExport, &QThread::finished, this, [this, error] {
        m_csvExport->deleteLater();
        // Cleared before the signal goes out, so whoever receives it can start the next export.
        m_csvExport = nullptr;
        m_exportCsv->setEnabled(true);
        emit csvExported(*error);
        if (!error->isEmpty())
            showError(*error);
    });
    m_csvExport->start();
}

// Takes the view as it looks at its present size. The picture is first made in memory, so a
// failure there leaves the chosen file alone.
void HistoryWindow::savePng(const QString& fileName) const
{
    QByteArray picture;
    QBuffer buffer(&picture);
    buffer.open(QIODevice::WriteOnly);
    if (!m_view->grab().save(&buffer, "PNG"))
        throw std::runtime_error(
            QStringLiteral("Cannot save the chart in %1: the picture could not be made")
                .arg(fileName)
                .toStdString());
    exportTo(fileName, picture, "chart");
}

void HistoryWindow::exportCsv()
{
    const QString name = QFileDialog::getSaveFileName(this, "Export the history as CSV",
                                                      "qm37-history.csv", "CSV files (*.csv)",
                                                      nullptr, QFileDialog::DontUseNativeDialog);
    // The name is empty when the dialog was cancelled.
    if (!name.isEmpty())
        exportCsvTo(name);
}

// The dialog runs its own event loop, so the chart can go on changing behind it; the picture shows
// the chart as it is once a name has been chosen.
void HistoryWindow::exportPng()
{
    const QString name = QFileDialog::getSaveFileName(this, "Export the chart as a picture",
                                                      "qm37-history.png", "PNG pictures (*.png)",
                                                      nullptr, QFileDialog::DontUseNativeDialog);
    if (!name.isEmpty())
        savePng(name);
}

} // namespace qm37
