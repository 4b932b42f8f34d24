// SPDX-License-Identifier: GPL-3.0-or-later
// The temperature history as a chart, in a window of its own: sensor 1 and
// sensor 2 over time, the switch-on threshold (sensor 2 + difference − 1),
// the switch-off threshold where a switching band was in force, and the
// periods the fan was on, shaded; over the last 10 minutes, hour (at first),
// 6 hours or day, or from the first reading where the history is shorter.
// The time axis is labelled at round local times (TimeTicks), drawn as a
// category axis with its labels on the values, since a date-time axis
// spaces its ticks evenly from the range's ends. It follows the readings while it is shown, redrawn
// once per reading, and draws at most a few points per column of pixels, so a day of readings draws
// as fast as a few minutes. The history can be saved as CSV and the chart as a PNG picture. Escape
// and Ctrl+W close it; a screen reader finds the chart described by its latest reading.
#pragma once

#include <QWidget>
#include <cstdint>

class QCategoryAxis;
class QChart;
class QChartView;
class QComboBox;
class QPushButton;
class QThread;
class QLineSeries;
class QAreaSeries;
class QValueAxis;

namespace qm37
{

class History;
struct HistoryPoint;

class HistoryWindow : public QWidget
{
    Q_OBJECT
  public:
    explicit HistoryWindow(const History& history, QWidget* parent = nullptr);
    // Waits for a CSV export still being written.
    ~HistoryWindow() override;

    // Draws the history again for the span chosen, ending now.
    void refresh();

    // A reading was recorded: drawn at once while the chart can be seen,
    // else when it is shown or restored again.
    void readingAdded();

    // The spans offered, in minutes.
    static constexpr int kSpans[] = {10, 60, 360, 1440};

    QChart* chart() const { return m_chart; }

    // The whole history (the last 24 hours) as CSV, and the chart as a
    // picture; throw std::runtime_error, naming the file, when they cannot.
    void saveCsv(const QString& fileName) const;
    void savePng(const QString& fileName) const;

    // The CSV export of the button: the readings as they are now, written on
    // a thread of their own, so that a day's (a second's work) does not hold
    // the window; csvExported tells the end, and an error box what failed.
    // The button waits meanwhile.
    void exportCsvTo(const QString& fileName);

  signals:
    // An export by exportCsvTo ended: error is empty, or says what failed.
    void csvExported(const QString& error);

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    bool seen() const { return isVisible() && !isMinimized(); }
    void describeLatest(const HistoryPoint* latest);
    void exportCsv();
    void exportPng();

    const History& m_history;
    QChart* m_chart;
    QChartView* m_view;
    QComboBox* m_span;
    QLineSeries* m_sensor1;
    QLineSeries* m_sensor2;
    QLineSeries* m_onThreshold;
    QLineSeries* m_offThreshold;
    QLineSeries* m_fanUpper;
    QLineSeries* m_fanLower;
    QAreaSeries* m_fanOn;
    QPushButton* m_exportCsv;
    QThread* m_csvExport = nullptr;
    QCategoryAxis* m_time;
    QValueAxis* m_degrees;
    // Readings came while the chart could not be seen.
    bool m_stale = false;
};

} // namespace qm37
